/*
 * Installs the review routes over the JSON in FakeReviewRoutes. The handlers read and change
 * `plans` and `due` directly, so a test sees each request's effect in those arrays. Lists are
 * answered as {"items": [...]}. Creation deactivates every plan before appending the new active
 * one. Activation marks only the plans whose id equals the path's, and an accepted answer removes
 * every due entry with that item id.
 */
#include "support/fake_review_routes.h"

#include <QRegularExpression>

#include "support/fake_service.h"

namespace {

QByteArray items(const JsonArray& list) { return toJson(JsonObject{{"items", list}}); }

// Ids may be integer or floating JSON numbers; both compare as qint64, with the double truncated,
// so 4.0 and 4 match.
qint64 idOf(const JsonValue& value) {
  return value.isInteger() ? value.toInt64() : qint64(value.toDouble());
}

}  // namespace

// Stage n waits 300·n seconds: with stages 3 the intervals are 300, 600 and 900; with stages 0 or
// less there are none.
JsonObject FakeReviewRoutes::plan(qint64 id, const QString& name, bool active, int stages) {
  JsonArray intervals;
  for (int stage = 1; stage <= stages; ++stage)
    intervals.append(JsonObject{{"review_progress", stage}, {"review_time_seconds", 300 * stage}});
  return JsonObject{{"id", id},         {"name", name},           {"is_active", active},
                    {"status", true},   {"plan_type", 1},         {"intervals", intervals}};
}

JsonObject FakeReviewRoutes::dueEntry(const JsonValue& id, const QString& word,
                                      const QString& reason, std::optional<qint64> progress) {
  JsonObject item{{"id", id}, {"word", word}};
  // review_progress is left out, not set to null, when no progress is given.
  if (progress) item.insert(QStringLiteral("review_progress"), *progress);
  return JsonObject{{"item", item}, {"due_reason", reason}};
}

void FakeReviewRoutes::install(FakeService& service) {
  service.on("GET", "/api/v1/review/plans", [this](const FakeRequest&) {
    // Any status other than 200 answers an empty object instead of the list.
    return plansStatus == 200 ? FakeAnswer(200, items(plans)) : FakeAnswer(plansStatus, "{}");
  });
  service.on("GET", "/api/v1/review/vocabulary/due", [this](const FakeRequest&) {
    return dueStatus == 200 ? FakeAnswer(200, items(due)) : FakeAnswer(dueStatus, "{}");
  });
  service.on("POST", "/api/v1/review/plans", [this](const FakeRequest& request) {
    const JsonObject body = parseJson(request.body).toObject();
    // Every existing plan is switched off first, so the created plan is the only one this request
    // marks active.
    for (JsonValue& existing : plans)
      if (JsonObject* object = existing.mutableObject())
        object->insert(QStringLiteral("is_active"), false);
    JsonObject created = body;
    // The new id is the count after insertion; with two plans already present it is 3.
    created.insert(QStringLiteral("id"), qint64(plans.size() + 1));
    created.insert(QStringLiteral("is_active"), true);
    created.insert(QStringLiteral("status"), true);
    plans.append(created);
    return FakeAnswer(201, toJson(created));
  });
  service.onMatch("POST", QRegularExpression(QStringLiteral("/api/v1/review/plans/(\\d+)/activate")),
                  [this](const FakeRequest& request) {
                    // Splitting "/api/v1/review/plans/<id>/activate" on '/' gives an empty section
                    // 0 before the leading slash, so the id is section 5.
                    const qint64 id = request.path.section(u'/', 5, 5).toLongLong();
                    for (JsonValue& existing : plans)
                      if (JsonObject* object = existing.mutableObject())
                        object->insert(QStringLiteral("is_active"), idOf(object->value("id")) == id);
                    return FakeAnswer(200, "{}");
                  });
  service.onMatch(
      "POST", QRegularExpression(QStringLiteral("/api/v1/review/vocabulary/items/(\\d+)/answers")),
      [this](const FakeRequest& request) {
        // A refused answer leaves `due` untouched.
        if (answerStatus != 200)
          return FakeAnswer(answerStatus, R"({"code":"REVIEW_FAILED","message":"复习记录保存失败"})");
        // Section 6 of ".../review/vocabulary/items/<id>/answers" is the item id.
        const qint64 id = request.path.section(u'/', 6, 6).toLongLong();
        JsonArray left;
        // The list is rebuilt, dropping every entry whose item id matches, not just the first.
        for (const JsonValue& entry : due)
          if (idOf(entry["item"]["id"]) != id) left.append(entry);
        due = left;
        return FakeAnswer(200, toJson(JsonObject{{"review_progress", answerProgress}}));
      });
}
