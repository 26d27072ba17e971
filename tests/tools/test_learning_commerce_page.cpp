// Membership and orders against the fake service: the record's texts, the orders that open their
// course, and failures (guests and account changes: test_account_screens.cpp).

#include <QProgressBar>

#include <gtest/gtest.h>

#include "courses/screens/course_detail_page.h"
#include "tools/screens/learning_commerce_page.h"
#include "tools_fixture.h"

namespace {

// The one path the page fetches; the tests count GET requests to it and inspect their headers.
const QString kCommerce = QStringLiteral("/api/v1/learning/commerce");
// Expected when the record lists a purchase channel, as in the first test; the empty record shows
// the "purchase not open" text instead.
const QString kPurchaseNote =
    QStringLiteral(u"课程购买通过网页版进行；网页与 App 共用课程权益。已付款后刷新本页和课程即可继续。");

// cents and course are JsonValue so that a test can pass nullptr for an order with no course.
JsonValue order(const char* title, JsonValue cents, const char* status, JsonValue course) {
  return JsonObject{{QStringLiteral("title"), QString::fromUtf8(title)},
                    {QStringLiteral("amount_cents"), std::move(cents)},
                    {QStringLiteral("status"), QString::fromUtf8(status)},
                    {QStringLiteral("course_id"), std::move(course)}};
}

// Order rows and their open buttons are found by object name with the index in the orders array,
// so row i matches order i.
struct Commerce : ScreenFixture<LearningCommercePage> {
  QWidget* orderCard(int i) const {
    return f.find<QWidget>(QStringLiteral("learning-order-%1").arg(i), page);
  }
  QAbstractButton* openButton(int i) const {
    return f.find<QAbstractButton>(QStringLiteral("learning-order-open-%1").arg(i), page);
  }
};

}  // namespace

// Of the six orders, only the first is both paid and tied to a course; the second is paid but its
// course is null, and the others are not paid.
TEST(LearningCommercePage, ShowsTheMembershipAndOpensOnlyPaidOrdersWithACourse) {
  Commerce c;
  c.tools.commerce = JsonObject{
      {QStringLiteral("membership_expires_at"), QStringLiteral("2027-01-31T00:00:00Z")},
      {QStringLiteral("channels"), JsonArray{QStringLiteral("web")}},
      {QStringLiteral("orders"),
       JsonArray{order("Course A", 1990, "paid", 12), order("Course B", 500, "paid", nullptr),
                 order("Course C", 800, "pending", 13), order("Course D", 100, "refunded", 14),
                 order("Course E", 0, "creating", 15), order("Course F", 5, "failed", 16)}}};
  c.openSignedIn();
  // The fetch is asynchronous, so the test waits until a record is present and loading has ended
  // before reading the screen.
  ASSERT_TRUE(waitUntil([&] { return c.page->commerce() && !c.page->loading(); }));
  // The expiry string is shown exactly as the service sent it.
  EXPECT_TRUE(shows(c.page, QStringLiteral(u"会员有效期至 2027-01-31T00:00:00Z")));
  EXPECT_FALSE(shows(c.page, QStringLiteral(u"购买暂未开放，可以继续学习免费或试学内容。")));
  EXPECT_TRUE(shows(c.page, kPurchaseNote));

  // Amounts are cents shown with two decimals, so 1990 reads ¥19.90 and 5 reads ¥0.05; the status
  // "refunded" gets no translation and is shown as is.
  struct Row { const char* line; bool opens; };
  const Row rows[] = {{"¥19.90 · 已付款", true},  {"¥5.00 · 已付款", false},
                      {"¥8.00 · 等待付款", false}, {"¥1.00 · refunded", false},
                      {"¥0.00 · 正在创建", false}, {"¥0.05 · 创建失败", false}};
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(c.orderCard(i), nullptr) << i;
    EXPECT_TRUE(shows(c.orderCard(i), QString::fromUtf8(rows[i].line))) << i;
    EXPECT_EQ(c.openButton(i) != nullptr, rows[i].opens) << i;
  }
  // Opening order 0 puts a course page for course_id 12 on top of the stack.
  click(c.openButton(0));
  auto* course = qobject_cast<CourseDetailPage*>(c.f.top());
  ASSERT_NE(course, nullptr);
  EXPECT_EQ(course->courseId(), 12);
}

// With nothing set on the fake's commerce record, the page shows neither a membership nor a
// purchase channel.
TEST(LearningCommercePage, AnEmptyRecordSaysThereIsNoMembershipAndNoPurchase) {
  Commerce c;
  c.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return c.page->commerce() && !c.page->loading(); }));
  EXPECT_TRUE(shows(c.page, QStringLiteral(u"尚未开通会员")));
  EXPECT_TRUE(shows(c.page, QStringLiteral(u"购买暂未开放，可以继续学习免费或试学内容。")));
  EXPECT_FALSE(c.orderCard(0));
  // Opening signed in makes exactly one GET, and it carries the signed-in account's bearer token.
  EXPECT_EQ(c.f.service.requestsTo("GET", kCommerce).size(), 1);
  EXPECT_EQ(c.f.service.requestsTo("GET", kCommerce).at(0).header("authorization"), "Bearer A1");
}

TEST(LearningCommercePage, AFailureKeepsTheRecordAndTheNextLoadClearsIt) {
  Commerce c;
  c.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return c.page->commerce() && !c.page->loading(); }));
  // From here on the fake answers 503, which the page turns into its "service unavailable"
  // message.
  c.f.service.on("GET", kCommerce, 503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  click(c.f.find<QAbstractButton>(QStringLiteral("learning-commerce-refresh"), c.page));
  ASSERT_TRUE(waitUntil([&] { return c.page->error().has_value() && !c.page->loading(); }));
  EXPECT_EQ(*c.page->error(), QStringLiteral(u"服务暂时不可用，请稍后重试"));
  EXPECT_TRUE(shows(c.page, QStringLiteral(u"尚未开通会员"))) << "the record stays on screen";

  // The next answer is held so that the page can be checked while the load is still in flight.
  c.f.service.on("GET", kCommerce, FakeAnswer::hold());
  click(c.f.find<QAbstractButton>(QStringLiteral("learning-commerce-refresh"), c.page));
  ASSERT_TRUE(c.f.service.waitForHeld(1));
  // Starting a load clears the previous error and shows the progress bar.
  EXPECT_FALSE(c.page->error());
  EXPECT_TRUE(c.f.find<QProgressBar>(QStringLiteral("learning-commerce-progress"), c.page)->isVisible());
  // The answer has no orders and no channels; its expiry "x" is shown as is, so the text is not
  // parsed as a date.
  c.f.service.releaseOldest(FakeAnswer(200, R"({"membership_expires_at":"x","channels":[],"orders":[]})"));
  ASSERT_TRUE(waitUntil([&] { return !c.page->loading(); }));
  EXPECT_FALSE(c.page->error());
  EXPECT_TRUE(shows(c.page, QStringLiteral(u"会员有效期至 x")));
}
