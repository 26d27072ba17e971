/*
 * Checks how readActiveAccountReviewPlan finds an account's active plan through a fake HTTP
 * service. The fixture seeds a memory secure store with access and refresh tokens and builds an
 * ApiClient on it, so each request should carry the access token. servePages answers GET requests
 * on the plans path by their offset, and offsetsAsked reads back which offsets were requested. The
 * tests trace paging in steps of 100, the stop at a short page, the cap of 100 pages, the checks
 * on review progress, and which exception type each kind of bad answer raises.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "base/errors.h"
#include "base/json.h"
#include "review_ai/local_review_settings.h"
#include "session/token_store.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/qt_printers.h"

using namespace std::chrono_literals;

namespace {

const QString kPlansPath = QStringLiteral("/api/v1/review/plans");
constexpr qint64 kAccount = 42;

// One entry of a plan's interval list as the service sends it: the stage number and its delay in
// seconds.
JsonObject interval(qint64 progress, qint64 seconds) {
  return JsonObject{{QStringLiteral("review_progress"), progress},
                    {QStringLiteral("review_time_seconds"), seconds}};
}

JsonObject item(qint64 id, JsonValue isActive, JsonValue status, JsonArray intervals = {}) {
  // An empty list means the caller gave none, so a valid two-stage list (stage 1 at 60 s, stage 2
  // at 3600 s) is used instead. A test that needs no intervals must overwrite the key afterwards,
  // as NoIntervalsFailsTheCountRule does.
  if (intervals.isEmpty()) intervals = {interval(1, 60), interval(2, 3600)};
  return JsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), QStringLiteral("plan %1").arg(id)},
                    {QStringLiteral("is_active"), std::move(isActive)},
                    {QStringLiteral("status"), std::move(status)},
                    {QStringLiteral("intervals"), std::move(intervals)}};
}

// `count` plans, none of them active and enabled: some are only one of the two, or say so with
// a value that is not the JSON true.
JsonArray inactiveItems(int firstId, int count) {
  // Six pairs of is_active and status. The reader takes a plan only when both are the JSON true,
  // so it must skip a boolean false, the string "true", the number 1 or null in either place.
  static const JsonValue lookAlikes[][2] = {{false, true}, {true, false},   {"true", true},
                                            {true, 1},     {nullptr, true}, {true, nullptr}};
  JsonArray items;
  for (int i = 0; i < count; ++i) {
    // The index wraps every six items, so item firstId+6 gets the same pair as item firstId.
    const auto& [isActive, status] = lookAlikes[i % std::size(lookAlikes)];
    items.append(item(firstId + i, isActive, status));
  }
  return items;
}

FakeAnswer pageAnswer(JsonArray items) {
  return FakeAnswer(200, toJson(JsonObject{{QStringLiteral("items"), std::move(items)}}));
}

class AccountReviewPlanTest : public ::testing::Test {
 protected:
  AccountReviewPlanTest() {
    // Seeded before the client is built so the token store finds them; the first test expects the
    // access token in the bearer header.
    secure.entries()[SecureTokenStore::accessTokenKey] = QStringLiteral("access-1");
    secure.entries()[SecureTokenStore::refreshTokenKey] = QStringLiteral("refresh-1");
    client =
        std::make_unique<ApiClient>(service.baseUrl(), std::make_unique<SecureTokenStore>(&secure));
  }

  // Answers each page by its offset.
  void servePages(std::function<FakeAnswer(int offset)> page) {
    // The route reads the offset query item; a missing one reads as 0.
    service.on("GET", kPlansPath, [page = std::move(page)](const FakeRequest& request) {
      return page(request.queryItem(QStringLiteral("offset")).toInt());
    });
  }

  std::optional<LocalReviewPlan> read() {
    return awaitTask(readActiveAccountReviewPlan(*client, kAccount));
  }

  QList<int> offsetsAsked() const {
    QList<int> offsets;
    for (const FakeRequest& request : service.requestsTo("GET", kPlansPath))
      offsets << request.queryItem(QStringLiteral("offset")).toInt();
    return offsets;
  }

  FakeService service;
  MemorySecureStore secure;
  std::unique_ptr<ApiClient> client;
};

// Only FormatException is caught, so a std::invalid_argument or ApiException still escapes, and
// the tests check the failure's type as well as its text.
QString formatFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatException& error) {
    return error.message();
  }
  return QStringLiteral("<accepted>");
}

}  // namespace

TEST_F(AccountReviewPlanTest, FoundOnTheThirdPageAfterThreeRequests) {
  servePages([](int offset) {
    // Offsets 0 and 100 each return a full page of 100 inactive plans (ids 1–100 and 101–200), so
    // the reader must ask again; offset 200 gives a page of 7.
    if (offset < 200) return pageAnswer(inactiveItems(offset + 1, 100));
    JsonArray items = inactiveItems(201, 5);
    // Progresses listed out of order are taken in progress order.
    items.append(item(777, true, true, {interval(3, 86400), interval(1, 300), interval(2, 3600)}));
    items.append(item(778, true, true));  // only the first match counts
    return pageAnswer(std::move(items));
  });

  const std::optional<LocalReviewPlan> plan = read();
  ASSERT_TRUE(plan);
  // The plan gets a fixed id and keeps the account and plan ids only as its source fields.
  EXPECT_EQ(plan->id(), QStringLiteral("account-snapshot"));
  EXPECT_EQ(plan->name(), QStringLiteral("plan 777"));
  // Sorted by progress, the seconds are 300, 3600 and 86400, that is 5 min, 1 h and 24 h.
  EXPECT_EQ(plan->intervals(), (LocalReviewIntervals{5min, 1h, 24h}));
  EXPECT_EQ(plan->sourceAccountId(), kAccount);
  EXPECT_EQ(plan->sourcePlanId(), 777);

  EXPECT_EQ(service.requests().size(), 3);
  EXPECT_EQ(offsetsAsked(), (QList<int>{0, 100, 200}));
  for (const FakeRequest& request : service.requests()) {
    // The query must be exactly limit, then offset, with nothing else added.
    EXPECT_EQ(request.query,
              QByteArray("limit=100&offset=") + request.queryItem("offset").toUtf8());
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer access-1"));
  }
}

TEST_F(AccountReviewPlanTest, NoActivePlanEndsAtTheFirstShortPage) {
  struct Case {
    const char* label;
    int fullPages;
    int lastPageSize;
  };
  const Case cases[] = {{"99 on the first page", 0, 99},
                        {"nothing at all", 0, 0},
                        {"a full page, then an empty one", 1, 0},
                        {"two full pages, then one", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service.clearRoutes();
    // Requests pile up across cases while only the routes are cleared, so this case's count is
    // taken as a difference.
    const qsizetype before = service.requests().size();
    servePages([c](int offset) {
      // For example, with fullPages 2 and lastPageSize 1, offsets 0 and 100 give 100 items each
      // and offset 200 gives 1, so 3 requests are made.
      const int page = offset / 100;
      return pageAnswer(inactiveItems(offset + 1, page < c.fullPages ? 100 : c.lastPageSize));
    });
    EXPECT_FALSE(read());
    // Each full page forces one more request, and the first short page, even an empty one, ends
    // the search.
    EXPECT_EQ(service.requests().size() - before, c.fullPages + 1);
  }
}

TEST_F(AccountReviewPlanTest, GivesUpAtTenThousandPlans) {
  // Every page is full and inactive, so only the reader's limit stops it: 100 pages of 100 plans,
  // at offsets 0 to 9900. Offset 10000 is never asked.
  servePages([](int offset) { return pageAnswer(inactiveItems(offset + 1, 100)); });
  EXPECT_EQ(formatFailure([&] { read(); }),
            QStringLiteral(u"账号计划数量过多，请先在账号中整理后重试"));
  const QList<int> offsets = offsetsAsked();
  ASSERT_EQ(offsets.size(), 100);
  EXPECT_EQ(offsets.first(), 0);
  EXPECT_EQ(offsets.last(), 9900);
}

TEST_F(AccountReviewPlanTest, ProgressMustCountFromOneWithoutGaps) {
  const QString gap = QStringLiteral(u"账号计划的复习阶段不连续");
  struct Case {
    const char* label;
    JsonArray intervals;
    QString failure;
  };
  // Progress values must be 1..n, each once, in any order. A gap, a start other than 1 or a repeat
  // gives the gap message before the times themselves are checked. The last value still fits in a
  // signed 64-bit integer, so it reaches the range rule.
  const Case cases[] = {
      {"1, 2, 4", {interval(1, 60), interval(2, 120), interval(4, 180)}, gap},
      {"starts at 0", {interval(0, 60), interval(1, 120), interval(2, 180)}, gap},
      {"starts at 2", {interval(2, 60), interval(3, 120)}, gap},
      {"repeated", {interval(1, 60), interval(1, 120), interval(2, 180)}, gap},
      {"3, 1, 2", {interval(3, 180), interval(1, 60), interval(2, 120)}, "<accepted>"},
      // The plan's own rules, after the progress check.
      {"times not increasing",
       {interval(1, 120), interval(2, 60)},
       QStringLiteral(u"复习间隔必须从小到大排列，不能重复")},
      {"below a minute",
       {interval(1, 30)},
       QStringLiteral(u"每项间隔需为 1 分钟到 3650 天之间的整秒")},
      {"far beyond the range",
       {interval(1, 60), interval(2, 9'000'000'000'000'000'000)},
       QStringLiteral(u"每项间隔需为 1 分钟到 3650 天之间的整秒")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    service.clearRoutes();
    // A non-const copy, so it can be moved into the item.
    JsonArray intervals = c.intervals;
    service.on("GET", kPlansPath, pageAnswer({item(5, true, true, std::move(intervals))}));
    EXPECT_EQ(formatFailure([&] { read(); }), c.failure);
  }
}

TEST_F(AccountReviewPlanTest, NoIntervalsFailsTheCountRule) {
  // item() would fill an empty list with defaults, so the empty list is inserted afterwards. The
  // failure comes from the plan's count rule, not the gap message.
  JsonObject empty = item(5, true, true);
  empty.insert(QStringLiteral("intervals"), JsonArray{});
  service.on("GET", kPlansPath, pageAnswer({empty}));
  EXPECT_EQ(formatFailure([&] { read(); }), QStringLiteral(u"复习间隔需有 1–64 项"));
}

TEST_F(AccountReviewPlanTest, AnswersOfAnotherShapeAreTypeErrors) {
  JsonObject noName = item(5, true, true);
  noName.remove(QStringLiteral("name"));
  JsonObject textId = item(5, true, true);
  textId.insert(QStringLiteral("id"), "5");
  // A body that is not an object, items that is an object or is missing, an item that is not an
  // object, a missing name, a text id, and an interval without review_time_seconds must each throw
  // std::invalid_argument, not the FormatException used for bad values.
  const QByteArray bodies[] = {
      "[]",
      R"({"items":{}})",
      R"({"total":0})",
      R"({"items":[1]})",
      toJson(JsonObject{{QStringLiteral("items"), JsonArray{noName}}}),
      toJson(JsonObject{{QStringLiteral("items"), JsonArray{textId}}}),
      toJson(JsonObject{{QStringLiteral("items"),
                         JsonArray{item(5, true, true, {JsonObject{{"review_progress", 1}}})}}}),
  };
  for (const QByteArray& body : bodies) {
    SCOPED_TRACE(body.toStdString());
    service.clearRoutes();
    service.on("GET", kPlansPath, 200, body);
    EXPECT_THROW(read(), std::invalid_argument);
  }
}

TEST_F(AccountReviewPlanTest, ServiceFailuresPassThrough) {
  servePages([](int offset) {
    // The first page is full, so a second request at offset 100 is made and answered with 503.
    if (offset == 0) return pageAnswer(inactiveItems(1, 100));
    return FakeAnswer(503, R"({"code":"MAINTENANCE"})");
  });
  try {
    read();
    FAIL() << "no failure";
  } catch (const ApiException& error) {
    // The service's status and JSON code reach the caller unchanged in the ApiException.
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_EQ(error.code(), QStringLiteral("MAINTENANCE"));
  }
  // No request follows the failure.
  EXPECT_EQ(offsetsAsked(), (QList<int>{0, 100}));
}
