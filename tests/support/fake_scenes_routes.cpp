/*
 * Implements FakeScenes: the constructor installs the routes, and their handlers read and change
 * the public `scenes`, `capabilities` and `sessions` JSON. The capabilities, the session list and
 * session creation answer 401 without a bearer token. Session ids in paths are percent-decoded and
 * compared with each session's id as text, so numeric and text ids both resolve. takeTurn applies
 * the submission-id and revision rules for turns, with `failingTurns` consuming one failure per
 * attempt.
 */
#include "support/fake_scenes_routes.h"

#include <QRegularExpression>
#include <QUrl>

#include "support/fake_route_helpers.h"

using namespace fake_routes;

namespace {

const QString kSessions = QStringLiteral("/api/v1/learning/scenes");

// Text ids stay as they are, other values become their JSON text; for example the number 3 becomes
// "3", so ".../scenes/3" finds it.
QString idText(const JsonValue& id) {
  return id.isString() ? id.toString() : QString::fromUtf8(toJson(id));
}

// Requires a detail with a "session" object, as addSession builds; the reference lets changes land
// in `sessions` itself.
JsonObject& sessionOf(JsonValue& detail) {
  return *(*detail.mutableObject()->find(QStringLiteral("session"))).mutableObject();
}

JsonArray& turnsOf(JsonValue& detail) {
  return *(*detail.mutableObject()->find(QStringLiteral("turns"))).mutableArray();
}

}  // namespace

JsonValue FakeScenes::scene(JsonValue key, const QString& title, JsonValue opening,
                            QStringList suggestions, const QString& description) {
  JsonArray texts;
  for (const QString& text : suggestions) texts.append(text);
  // An empty description is replaced by a fixed prefix followed by the title.
  return JsonObject{{QStringLiteral("key"), std::move(key)},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("description"),
                     description.isEmpty() ? QStringLiteral(u"场景说明 ") + title : description},
                    {QStringLiteral("opening"), std::move(opening)},
                    {QStringLiteral("suggestions"), std::move(texts)}};
}

JsonValue FakeScenes::turn(const QString& learner, const QString& assistant, qint64 revision,
                           const QString& submissionId, const QString& status) {
  return JsonObject{{QStringLiteral("status"), status},
                    {QStringLiteral("learner"), learner},
                    {QStringLiteral("assistant"), assistant},
                    {QStringLiteral("submission_id"), submissionId},
                    {QStringLiteral("revision"), revision}};
}

qsizetype FakeScenes::addSession(JsonValue id, JsonValue sceneKey, qint64 revision, JsonArray turns) {
  // The index is taken before appending, so it is the new session's position; created_at is built
  // from it, so sessions added in turn get different texts.
  const qsizetype index = sessions.size();
  sessions.append(JsonObject{
      {QStringLiteral("session"),
       JsonObject{{QStringLiteral("id"), std::move(id)},
                  {QStringLiteral("revision"), revision},
                  {QStringLiteral("scene_key"), std::move(sceneKey)},
                  {QStringLiteral("created_at"), QStringLiteral("2026-12-%1 09:30").arg(10 + index)}}},
      {QStringLiteral("turns"), std::move(turns)}});
  return index;
}

FakeScenes::FakeScenes(FakeService& service) {
  service.on("GET", QStringLiteral("/api/v1/public/scenes"),
             [this](const FakeRequest&) { return json(200, scenes); });
  service.on("GET", QStringLiteral("/api/v1/learning/capabilities"), [this](const FakeRequest& r) {
    return hasBearer(r) ? json(200, capabilities) : error(401, "UNAUTHENTICATED");
  });
  service.on("GET", kSessions, [this](const FakeRequest& r) {
    if (!hasBearer(r)) return error(401, "UNAUTHENTICATED");
    JsonArray summaries;
    // Walks backwards so the list answers newest first; each summary carries only id, scene_key
    // and created_at.
    for (qsizetype i = sessions.size() - 1; i >= 0; --i) {
      const JsonValue& s = sessions.at(i)["session"];
      summaries.append(JsonObject{{QStringLiteral("id"), s["id"]},
                                  {QStringLiteral("scene_key"), s["scene_key"]},
                                  {QStringLiteral("created_at"), s["created_at"]}});
    }
    return json(200, summaries);
  });
  service.on("POST", kSessions, [this](const FakeRequest& r) {
    if (!hasBearer(r)) return error(401, "UNAUTHENTICATED");
    const JsonValue key = bodyObject(r).value(QStringLiteral("scene_key"));
    bool known = false;
    for (const JsonValue& s : scenes) known = known || s["key"] == key;
    // An unknown or missing scene_key answers 404 before an id is used up.
    if (!known) return error(404, "LEARNING_NOT_FOUND");
    // Post-increment: the first created session gets id 1, then 2, and each starts at revision 0
    // with no turns.
    const qsizetype index = addSession(nextSessionId++, key, 0);
    return json(201, sessions.at(index));
  });
  service.onMatch("GET", QRegularExpression(kSessions + QStringLiteral("/[^/]+")),
                  [this](const FakeRequest& r) {
                    // The last path section is the still-encoded session id.
                    const qsizetype index = sessionIndex(r.path.section(u'/', -1));
                    return index < 0 ? error(404, "LEARNING_NOT_FOUND") : json(200, sessions.at(index));
                  });
  service.onMatch("POST", QRegularExpression(kSessions + QStringLiteral("/[^/]+/turns")),
                  [this](const FakeRequest& r) {
                    const JsonObject body = bodyObject(r);
                    // Every body is recorded, including invalid ones and those for unknown
                    // sessions.
                    turnBodies.append(body);
                    // Section -2 is the id just before the trailing "turns".
                    const qsizetype index = sessionIndex(r.path.section(u'/', -2, -2));
                    return index < 0 ? error(404, "LEARNING_NOT_FOUND") : takeTurn(index, body);
                  });
  service.onMatch("POST", QRegularExpression(kSessions + QStringLiteral("/[^/]+/feedback")),
                  [this](const FakeRequest& r) {
                    const JsonObject body = bodyObject(r);
                    feedbackBodies.append(body);
                    const qsizetype index = sessionIndex(r.path.section(u'/', -2, -2));
                    if (index < 0) return error(404, "LEARNING_NOT_FOUND");
                    const JsonValue& detail = sessions.at(index);
                    // Feedback needs the session's current revision; any other or missing value
                    // answers 409.
                    if (!(body.value(QStringLiteral("revision")) == detail["session"]["revision"]))
                      return error(409, "SCENE_REVISION_CONFLICT");
                    qsizetype done = 0;
                    // Only completed turns count: two completed and one failed turn give "Feedback
                    // on 2 turns".
                    for (const JsonValue& t : detail["turns"].toArray())
                      done += t["status"].toString() == u"completed";
                    return json(200, JsonObject{{QStringLiteral("text"),
                                                 QStringLiteral("Feedback on %1 turns").arg(done)}});
                  });
}

// Validates the body, then either replays a turn already known by its submission id or appends a
// new turn at the current revision. A stored turn keeps the request's revision plus one, which
// becomes the session's revision once it completes.
FakeAnswer FakeScenes::takeTurn(qsizetype index, const JsonObject& body) {
  JsonValue& detail = sessions[index];
  JsonObject& session = sessionOf(detail);
  JsonArray& turns = turnsOf(detail);
  const JsonValue& id = body.value(QStringLiteral("submission_id"));
  const QString text = body.value(QStringLiteral("text")).toString();
  // A missing revision reads as -1, so a new turn without one conflicts unless the session's
  // revision is -1.
  const qint64 revision = body.value(QStringLiteral("revision")).toInt64(-1);
  // The submission id must be JSON text and the text non-empty; otherwise 422 is answered before
  // anything is stored.
  if (!id.isString() || text.isEmpty()) return error(422, "VALIDATION_FAILED");
  // The reply is the script line at the count of turns already completed: with script [A, B] and
  // one completed turn the reply is B, and the third reply is "Reply to: <text>".
  const auto complete = [&](JsonValue& turn) {
    qsizetype answered = 0;
    for (const JsonValue& t : turns) answered += t["status"].toString() == u"completed";
    const QStringList script = scripts.value(idText(session.value(QStringLiteral("scene_key"))));
    JsonObject& t = *turn.mutableObject();
    t.insert(QStringLiteral("status"), QStringLiteral("completed"));
    t.insert(QStringLiteral("assistant"), answered < script.size()
                                              ? script.at(answered)
                                              : QStringLiteral("Reply to: ") + text);
  };
  // A known submission id is checked before the revision, so a retry of a completed turn answers
  // 200 with the session as it is even after later turns.
  for (JsonValue& earlier : turns) {
    if (!(earlier["submission_id"] == id)) continue;
    // The same id: the same turn again, or a conflict when its body differs.
    if (earlier["learner"].toString() != text || earlier["revision"].toInt64() != revision + 1)
      return error(409, "SUBMISSION_CONFLICT");
    // Only an unfinished turn is completed on retry, and it fails again while `failingTurns`
    // remains; the session revision moves only on completion.
    if (earlier["status"].toString() != u"completed") {
      if (failingTurns > 0) {
        --failingTurns;
        return error(503, "DEPENDENCY_UNAVAILABLE");
      }
      complete(earlier);
      // The session revision is set from the request, not incremented.
      session.insert(QStringLiteral("revision"), revision + 1);
    }
    return json(200, detail);
  }
  // A new turn must carry the current revision: a session at 4 accepts revision 4 and moves to 5.
  if (revision != session.value(QStringLiteral("revision")).toInt64())
    return error(409, "SCENE_REVISION_CONFLICT");
  // Recorded as failed before the failure check, so a 503 leaves an unfinished turn that a retry
  // with the same id can finish.
  turns.append(turn(text, QString(), revision + 1, id.toString(), QStringLiteral("failed")));
  if (failingTurns > 0) {
    --failingTurns;
    return error(503, "DEPENDENCY_UNAVAILABLE");
  }
  // The just-appended turn is the last one; `turns` is a reference, so completing it changes
  // `sessions` in place.
  complete(turns[turns.size() - 1]);
  session.insert(QStringLiteral("revision"), revision + 1);
  return json(200, detail);
}

qsizetype FakeScenes::sessionIndex(const QString& encodedId) const {
  // Decoding lets a text id with spaces or non-ASCII letters match; the first session with a
  // matching id wins, and none gives -1.
  const QString id = QUrl::fromPercentEncoding(encodedId.toUtf8());
  for (qsizetype i = 0; i < sessions.size(); ++i)
    if (idText(sessions.at(i)["session"]["id"]) == id) return i;
  return -1;
}
