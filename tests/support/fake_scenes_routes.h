#pragma once

// The speaking scenes' part of the fake learning service: the public scenes, the capabilities and
// the account's scene sessions with their turns and feedback, kept in plain JSON that a test reads
// and changes directly.
//
//   FakeScenes scenes(f.service);
//   scenes.scenes.append(FakeScenes::scene("cafe", "咖啡店点单", "Hi, what can I get you?"));
//   ... the screen opens a session and sends turns ...
//   EXPECT_EQ(scenes.turnBodies.size(), 3);
//
// The partner answers each turn with "Reply to: <text>". A turn is idempotent by its
// "submission_id": the same id with the same body answers the session as it is; a new turn must
// carry the session's current "revision" (else 409 "SCENE_REVISION_CONFLICT") and moves the
// session one revision on. With `failingTurns` above 0 the next turns are recorded unfinished
// (status "failed") and answered 503, as when the AI partner is unavailable; their retry completes
// them. Routes are installed once by the constructor; a test's own route added later overrides one.

#include <QList>
#include <QMap>
#include <QStringList>
#include <QString>

#include "base/json.h"
#include "support/fake_service.h"

class FakeScenes {
 public:
  explicit FakeScenes(FakeService& service);

  JsonArray scenes;
  JsonObject capabilities{{QStringLiteral("ai_available"), true}};
  // Session details: {"session": {"id", "revision", "scene_key", "created_at"}, "turns": [...]},
  // newest last; the list answers newest first.
  JsonArray sessions;
  int nextSessionId = 1;
  int failingTurns = 0;
  // The partner's lines by scene key, one per completed turn of a session in order; past the last
  // line, and for a scene without a script, the partner answers "Reply to: <text>".
  QMap<QString, QStringList> scripts;
  // Bodies received, in order.
  QList<JsonObject> turnBodies;
  QList<JsonObject> feedbackBodies;

  static JsonValue scene(JsonValue key, const QString& title, JsonValue opening,
                         QStringList suggestions = {}, const QString& description = {});
  // A turn as the service records it.
  static JsonValue turn(const QString& learner, const QString& assistant, qint64 revision,
                        const QString& submissionId, const QString& status = QStringLiteral("completed"));
  // Adds a session of `sceneKey` and returns its index; `id` may be a number or a text.
  qsizetype addSession(JsonValue id, JsonValue sceneKey, qint64 revision, JsonArray turns = {});

 private:
  qsizetype sessionIndex(const QString& encodedId) const;
  FakeAnswer takeTurn(qsizetype index, const JsonObject& body);
};
