#pragma once

// The learning tools' part of the fake learning service: notes, groups, the report with the daily
// goal, and the commerce record, kept in plain JSON that a test reads and changes directly.
//
//   FakeLearningTools tools(f.service);
//   tools.notes.append(FakeLearningTools::note(1, "Keep going"));
//   ... the screen pages, searches and deletes against it ...
//   EXPECT_EQ(tools.notes.size(), 0);
//
// Routes are installed once by the constructor; a test's own route added later overrides one
// (the fake service's last route wins), e.g. to hold an answer or to fail it.

#include <QString>

#include "base/json.h"
#include "support/fake_service.h"

class FakeLearningTools {
 public:
  explicit FakeLearningTools(FakeService& service);

  // Notes in the service's order; a page holds `notesPageSize` of them.
  JsonArray notes;
  int notesPageSize = 20;

  // Groups as details: {"group": {...}, "assignments": [...], "leaderboard": [...]}, with the
  // summary's "member_count" kept in "group".
  JsonArray groups;
  int nextGroupId = 100;

  // The report without "goal"; the goal is kept apart so a PATCH shows in the next report.
  JsonObject report;
  JsonObject goal;
  JsonValue lastGoalPatch;  // the last PATCH body received

  JsonObject commerce;

  static JsonValue note(qint64 id, const QString& sentence, const QString& source = QStringLiteral("own"),
                        JsonValue courseId = 7);
  // A group detail; `id` may be a number or a text.
  static JsonValue group(JsonValue id, const QString& title, bool owner = true,
                         JsonValue joinCode = QStringLiteral("JOIN-1"));
  // A report of today's figures with the given history.
  static JsonObject sampleReport();

 private:
  FakeAnswer notesPage(const FakeRequest& request) const;
  FakeAnswer groupAnswer(qsizetype index) const;
  qsizetype groupIndex(const QString& encodedId) const;

};

// The JSON text of `value` as bytes, for answers.
QByteArray jsonBytes(const JsonValue& value);
