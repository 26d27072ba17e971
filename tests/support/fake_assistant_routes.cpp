/*
 * Registers three routes on the fake service whose handlers capture this object, so it must
 * outlive the service's use of them. Explanations and notes are both keyed by "submission_id", so
 * repeating a request returns what the first one made. Each new note is also put in front of the
 * tools' notes list.
 */
#include "support/fake_assistant_routes.h"

#include "support/fake_route_helpers.h"

using fake_routes::bodyObject;
using fake_routes::error;
using fake_routes::hasBearer;
using fake_routes::json;

FakeAssistant::FakeAssistant(FakeService& service, FakeLearningTools& tools) : _tools(tools) {
  service.on("GET", QStringLiteral("/api/v1/learning/capabilities"), [this](const FakeRequest& r) {
    return hasBearer(r) ? json(200, capabilities) : error(401, "UNAUTHENTICATED");
  });
  service.on("POST", QStringLiteral("/api/v1/learning/unit-assistance"),
             [this](const FakeRequest& r) { return explain(r); });
  service.on("POST", QStringLiteral("/api/v1/learning/notes"),
             [this](const FakeRequest& r) { return createNote(r); });
}

FakeAnswer FakeAssistant::explain(const FakeRequest& request) {
  if (!hasBearer(request)) return error(401, "UNAUTHENTICATED");
  const JsonObject body = bodyObject(request);
  const QString id = body.value(QStringLiteral("submission_id")).toString();
  if (id.isEmpty() || body.value(QStringLiteral("question")).toString().trimmed().isEmpty())
    return error(422, "VALIDATION_FAILED");
  // Ids follow the count before insertion: the first new submission gets "ai-1", the next "ai-2".
  if (!explanations.contains(id)) {
    explanations.insert(id, JsonObject{{QStringLiteral("id"),
                                        QStringLiteral("ai-%1").arg(explanations.size() + 1)},
                                       {QStringLiteral("text"), explanation}});
  }
  return json(200, explanations.value(id));
}

FakeAnswer FakeAssistant::createNote(const FakeRequest& request) {
  if (!hasBearer(request)) return error(401, "UNAUTHENTICATED");
  const JsonObject body = bodyObject(request);
  const QString id = body.value(QStringLiteral("submission_id")).toString();
  const JsonValue& aiRequest = body.value(QStringLiteral("ai_request_id"));
  QString content = body.value(QStringLiteral("content")).toString().trimmed();
  // A note needs a submission id and either an "ai_request_id" or non-blank content; an AI note
  // with empty content passes.
  if (id.isEmpty() || (aiRequest.isNull() && content.isEmpty())) return error(422, "VALIDATION_FAILED");
  if (!created.contains(id)) {
    // The text of the explanation whose id equals "ai_request_id" replaces the sent content; with
    // no match the trimmed content sent stays.
    if (!aiRequest.isNull()) {
      for (const JsonObject& given : explanations)
        if (given.value(QStringLiteral("id")) == aiRequest)
          content = given.value(QStringLiteral("text")).toString();
    }
    // Note ids start at 9000 and rise by one per new note; course_id is always null.
    JsonObject note{{QStringLiteral("id"), _nextNote++},
                    {QStringLiteral("course_title"), courseTitle},
                    {QStringLiteral("source"), aiRequest.isNull() ? QStringLiteral("own")
                                                                  : QStringLiteral("ai")},
                    {QStringLiteral("sentence"), QString()},
                    {QStringLiteral("translation"), QString()},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("course_id"), nullptr},
                    {QStringLiteral("unit_id"), body.value(QStringLiteral("unit_id"))}};
    created.insert(id, note);
    // The list is rebuilt so the new note comes first and the older ones keep their order.
    JsonArray notes{note};  // newest first
    for (const JsonValue& older : _tools.notes) notes.append(older);
    _tools.notes = std::move(notes);
  }
  // A repeated submission still gets 201, with the id of the note made the first time.
  return json(201, JsonObject{{QStringLiteral("id"), created.value(id).value(QStringLiteral("id"))}});
}
