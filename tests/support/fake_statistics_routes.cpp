/*
 * Serves the statistics overview from a FakeStatistics object. The constructor registers one GET
 * route whose handler records the request's offset, checks the Bearer token through the shared
 * route helpers and answers with whatever `overview` holds at that moment. sampleOverview supplies
 * the default figures.
 */
#include "support/fake_statistics_routes.h"

#include "support/fake_route_helpers.h"

FakeStatistics::FakeStatistics(FakeService& service) {
  service.on("GET", QStringLiteral("/api/v1/statistics/overview"), [this](const FakeRequest& r) {
    // This runs before the token check, so refused requests appear in `offsets` too. A request
    // without the item adds an empty text.
    offsets.append(r.queryItem(QStringLiteral("utc_offset_minutes")));
    if (!fake_routes::hasBearer(r)) return fake_routes::error(401, "UNAUTHENTICATED");
    return fake_routes::json(200, overview);
  });
}

JsonObject FakeStatistics::sampleOverview() {
  return JsonObject{
      {QStringLiteral("study_days"), 12},
      {QStringLiteral("date"), QStringLiteral("2026-12-16")},
      {QStringLiteral("vocabulary"), JsonObject{{QStringLiteral("total_items"), 240},
                                                {QStringLiteral("resolved_items"), 231},
                                                {QStringLiteral("due_items"), 18},
                                                {QStringLiteral("mastered_items"), 97}}},
      {QStringLiteral("activity"), JsonObject{{QStringLiteral("review_answers"), 35},
                                              {QStringLiteral("correct_answers"), 29},
                                              {QStringLiteral("wrong_answers"), 6}}},
      {QStringLiteral("cumulative"),
       JsonObject{{QStringLiteral("total_study_time_seconds"), 3720},
                  {QStringLiteral("total_learned_words"), 410},
                  {QStringLiteral("total_mastered_words"), 120},
                  {QStringLiteral("total_learned_sentences"), 88}}},
  };
}
