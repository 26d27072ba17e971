#pragma once

// The unit assistant's part of the fake learning service: the capabilities, AI explanations of a
// sentence unit and the creation of learning notes. Created notes join the notes list of
// FakeLearningTools, newest first, so the notes screen lists what the assistant saved.
//
//   FakeLearningTools tools(f.service);
//   FakeAssistant assistant(f.service, tools);
//   assistant.explanation = "It greets someone.";
//   ... the practice asks and saves ...
//   EXPECT_EQ(tools.notes.size(), 1);
//
// Routes, all refusing a request without a Bearer token with 401 "UNAUTHENTICATED":
//   GET  /api/v1/learning/capabilities   `capabilities`
//   POST /api/v1/learning/unit-assistance  {"id": "ai-<n>", "text": `explanation`}; a repeated
//        "submission_id" gets the answer it got the first time
//   POST /api/v1/learning/notes           201 {"id": n}; a repeated "submission_id" makes no second
//        note. A blank own note (no "ai_request_id") gives 422 "VALIDATION_FAILED".
// A test's own route added later overrides one (the fake service's last route wins).

#include <QMap>
#include <QString>

#include "base/json.h"
#include "support/fake_learning_tools_routes.h"
#include "support/fake_service.h"

class FakeAssistant {
 public:
  FakeAssistant(FakeService& service, FakeLearningTools& tools);
  FakeAssistant(const FakeAssistant&) = delete;  // the routes hold this object
  FakeAssistant& operator=(const FakeAssistant&) = delete;

  JsonObject capabilities{{QStringLiteral("ai_available"), true}};
  QString explanation = QStringLiteral("An explanation.");
  // The course a created note names.
  QString courseTitle = QStringLiteral("日常口语");

  // Explanations given, by "submission_id".
  QMap<QString, JsonObject> explanations;
  // Notes made, by "submission_id": the note as the notes list holds it.
  QMap<QString, JsonObject> created;

 private:
  FakeAnswer explain(const FakeRequest& request);
  FakeAnswer createNote(const FakeRequest& request);

  FakeLearningTools& _tools;
  qint64 _nextNote = 9000;
};
