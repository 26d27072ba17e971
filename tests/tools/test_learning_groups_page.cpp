// The study groups against the fake service: create, join, open, renew, the leaderboard choice,
// the detail's texts, failures, account changes and ids placed in paths (a guest's view:
// test_account_screens.cpp).

#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "courses/screens/course_detail_page.h"
#include "tools/screens/learning_groups_page.h"
#include "tools_fixture.h"

namespace {

// Base path of the group endpoints; detail, visibility, invite and join paths are built from it.
const QString kGroups = QStringLiteral("/api/v1/learning/groups");

struct Groups : ScreenFixture<LearningGroupsPage> {
  // Looks up the page's text inputs by name, prefixing "learning-groups-" to the short name.
  QLineEdit* field(const char* name) const {
    return f.find<QLineEdit>(QStringLiteral("learning-groups-") + QLatin1String(name), page);
  }
};

}  // namespace

// The fake starts with no groups, so the list fetched on opening is empty.
TEST(LearningGroupsPage, CreatesAClassAndShowsItsDetailAndTheListAgain) {
  Groups g;
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.requestsTo("GET", kGroups) == 1; }));
  EXPECT_TRUE(g.page->groups().isEmpty());

  // The name has spaces on both sides; the POST body carries the trimmed title.
  typeInto(g.field("name"), QStringLiteral(u"  周末英语班 "));
  click(g.named(QStringLiteral("learning-groups-kind-class")));
  EXPECT_EQ(g.page->kind(), QStringLiteral("class"));
  click(g.named(QStringLiteral("learning-groups-create-button")));
  // Creating opens the new group's detail, and the page stays busy until that finishes.
  ASSERT_TRUE(waitUntil([&] { return g.page->detail() && !g.page->busy(); }));
  const QList<FakeRequest> created = g.f.service.requestsTo("POST", kGroups);
  ASSERT_EQ(created.size(), 1);
  // The body holds just the title and the kind selected by the class button.
  EXPECT_EQ(QString::fromUtf8(created.at(0).body), QStringLiteral(u"{\"title\":\"周末英语班\",\"kind\":\"class\"}"));
  EXPECT_EQ(g.requestsTo("GET", kGroups), 2) << "the list is fetched again after the action";
  ASSERT_EQ(g.page->groups().size(), 1);
  EXPECT_EQ(g.field("name")->text(), QStringLiteral(u"  周末英语班 ")) << "inputs are not emptied";

  // The detail's title, member count, invite code, expiry, assignment, member progress and
  // leaderboard texts all come from the group the fake returns for a creation.
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"周末英语班 · 1 人")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"我创建的")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"邀请码：NEW-100")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"有效期至 2026-12-31")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"作业可在网页版发布。本页可查看成员完成情况。")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"第一周作业")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"组句 · 独立答对 20 句")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"截止 2026-12-20")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"dora：7 / 20")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"li：20 / 20")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"最近7天榜单只展示自愿参加的成员，按独立答对的不同句子数排序。")));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"31 句")));
  // Leaderboard rows are named by their index, so row 0 is the first entry the service sent.
  QWidget* first = g.f.find<QWidget>(QStringLiteral("learning-leaderboard-0"), g.page);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(shows(first, QStringLiteral("li"))) << "the service's order";

  // The assignment's course button opens that course's page, course 7 here.
  click(g.named(QStringLiteral("learning-assignment-course-0")));
  auto* course = qobject_cast<CourseDetailPage*>(g.f.top());
  ASSERT_NE(course, nullptr);
  EXPECT_EQ(course->courseId(), 7);
}

// Builds a group whose first assignment has a course title containing '&', the character Qt
// buttons read as a shortcut marker.
TEST(LearningGroupsPage, AnAmpersandInTheAssignmentsCourseIsNoShortcut) {
  Groups g;
  // Starts from the fake's own detail for group 1 and replaces only the first assignment's
  // course_title.
  JsonObject detail = FakeLearningTools::group(1, QStringLiteral("Reading")).toObject();
  JsonArray assignments = detail.value(QStringLiteral("assignments")).toArray();
  JsonObject assignment = assignments[0].toObject();
  assignment.insert(QStringLiteral("course_title"), QStringLiteral("R&D"));
  assignments[0] = assignment;
  detail.insert(QStringLiteral("assignments"), assignments);
  g.tools.groups.append(detail);
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  click(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page));
  ASSERT_TRUE(waitUntil([&] { return g.page->detail() && !g.page->busy(); }));
  QAbstractButton* course = g.named(QStringLiteral("learning-assignment-course-0"));
  ASSERT_NE(course, nullptr);
  // "R&D" would show as an underlined "RD" and take Alt+D.
  EXPECT_TRUE(QKeySequence::mnemonic(course->text()).isEmpty()) << course->text().toStdString();
  // The button escapes '&' as "&&"; undoing that gives the plain title followed by the arrow.
  EXPECT_EQ(course->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
            QStringLiteral(u"R&D →"));
}

// The id "g/1 x" holds a slash and a space; each request must keep it as a single encoded path
// segment.
TEST(LearningGroupsPage, OpensRenewsAndTogglesTheLeaderboardWithTheIdAsOneSegment) {
  Groups g;
  // With false as the last argument, the detail shows neither the creator label nor the note about
  // publishing assignments on the web.
  g.tools.groups.append(FakeLearningTools::group(QStringLiteral("g/1 x"), QStringLiteral("Reading"), false));
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  EXPECT_FALSE(shows(g.page, QStringLiteral(u"我创建的")));

  click(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page));
  // The slash becomes %2F and the space %20, so the id cannot split the path into further
  // segments.
  const QString path = kGroups + QStringLiteral("/g%2F1%20x");
  ASSERT_TRUE(waitUntil([&] { return g.page->detail() && !g.page->busy(); }));
  EXPECT_EQ(g.f.service.count("GET", path), 1);
  // Opening a group fetches its detail and also refetches the list, which makes two list GETs in
  // total.
  EXPECT_EQ(g.requestsTo("GET", kGroups), 2) << "opening also fetches the list";
  EXPECT_FALSE(shows(g.page, QStringLiteral(u"作业可在网页版发布。本页可查看成员完成情况。")));

  // The leaderboard button toggles: each click sends a PATCH with the opposite "visible" value,
  // and the label switches after the answer.
  ASSERT_EQ(g.named(QStringLiteral("learning-group-leaderboard"))->text(), QStringLiteral(u"自愿参加榜单"));
  click(g.named(QStringLiteral("learning-group-leaderboard")));
  ASSERT_TRUE(waitUntil([&] { return g.f.service.count("PATCH", path + QStringLiteral("/visibility")) == 1 && !g.page->busy(); }));
  EXPECT_EQ(g.f.service.requestsTo("PATCH", path + QStringLiteral("/visibility")).at(0).body, R"({"visible":true})");
  ASSERT_EQ(g.named(QStringLiteral("learning-group-leaderboard"))->text(), QStringLiteral(u"退出榜单"));
  click(g.named(QStringLiteral("learning-group-leaderboard")));
  ASSERT_TRUE(waitUntil([&] { return g.f.service.count("PATCH", path + QStringLiteral("/visibility")) == 2 && !g.page->busy(); }));
  EXPECT_EQ(g.f.service.requestsTo("PATCH", path + QStringLiteral("/visibility")).at(1).body, R"({"visible":false})");
  EXPECT_EQ(g.named(QStringLiteral("learning-group-leaderboard"))->text(), QStringLiteral(u"自愿参加榜单"));

  // Renewing the invite sends a POST with no body and no content-type; the page then shows the
  // code the fake returns.
  click(g.named(QStringLiteral("learning-group-renew")));
  ASSERT_TRUE(waitUntil([&] { return g.f.service.count("POST", path + QStringLiteral("/invite")) == 1 && !g.page->busy(); }));
  EXPECT_TRUE(g.f.service.requestsTo("POST", path + QStringLiteral("/invite")).at(0).body.isEmpty());
  EXPECT_FALSE(g.f.service.requestsTo("POST", path + QStringLiteral("/invite")).at(0).hasHeader("content-type"));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"邀请码：JOIN-1-R")));
}

// Group 8 has no invite code (nullptr), while group 9 can be joined with "ABC".
TEST(LearningGroupsPage, JoinsByCodeAndAFailedJoinKeepsTheDetail) {
  Groups g;
  g.tools.groups.append(FakeLearningTools::group(8, QStringLiteral("Night"), false, nullptr));
  JsonValue joinable = FakeLearningTools::group(9, QStringLiteral("Morning"), false, QStringLiteral("ABC"));
  g.tools.groups.append(joinable);
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 2; }));
  click(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page));
  ASSERT_TRUE(waitUntil([&] { return g.page->detail() && !g.page->busy(); }));
  // With no invite code, neither the renew button nor the code label is created.
  EXPECT_FALSE(g.named(QStringLiteral("learning-group-renew"))) << "no invite code, no invite block";
  EXPECT_FALSE(g.f.find<QLabel>(QStringLiteral("learning-group-code"), g.page));

  // The code is trimmed before it is sent; the fake knows no "nope", so the join fails with a
  // not-found message.
  typeInto(g.field("code"), QStringLiteral(" nope "));
  click(g.named(QStringLiteral("learning-groups-join")));
  ASSERT_TRUE(waitUntil([&] { return g.page->error().has_value() && !g.page->busy(); }));
  EXPECT_EQ(g.f.service.requestsTo("POST", kGroups + QStringLiteral("/join")).at(0).body, R"({"code":"nope"})");
  EXPECT_EQ(*g.page->error(), QStringLiteral(u"记录不存在或已不可访问"));
  // A failed join leaves the open detail and the list as they were.
  EXPECT_EQ((*g.page->detail())["group"]["title"].toString(), QStringLiteral("Night"));
  EXPECT_EQ(g.page->groups().size(), 2);

  typeInto(g.field("code"), QStringLiteral("ABC"));
  click(g.named(QStringLiteral("learning-groups-join")));
  // The right code replaces the detail with the joined group and clears the earlier error.
  ASSERT_TRUE(waitUntil([&] { return !g.page->error() && !g.page->busy() &&
                                     (*g.page->detail())["group"]["title"].toString() == u"Morning"; }));
}

// A slow list shows that it loads, never an empty list that reads as "no groups"; a refresh by
// keyboard shows it again over the rows it keeps, and the focus stays on the refresh.
TEST(LearningGroupsPage, WhileTheListLoadsASpinnerStandsInItsPlace) {
  Groups g;
  g.tools.groups.append(FakeLearningTools::group(8, QStringLiteral("Night")));
  g.f.service.on("GET", kGroups, FakeAnswer::hold());
  g.openSignedIn();
  // The window must be active for the focus checks below to mean anything.
  QApplication::setActiveWindow(g.f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(g.f.view.get()));
  ASSERT_TRUE(g.f.service.waitForHeld(1));
  // Lets the layout run after the request goes out, so the spinner is really shown.
  QCoreApplication::processEvents();
  QWidget* spinner = g.child(QStringLiteral("learning-groups-loading"));
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_EQ(g.child(QStringLiteral("learning-group-0")), nullptr);
  // Maps the spinner to page coordinates and requires the whole rectangle to fit inside the page.
  const QRect shown(spinner->mapTo(g.page, QPoint()), spinner->size());
  EXPECT_TRUE(g.page->rect().contains(shown)) << "the spinner is in view";
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);

  // The list answer is built by hand, so the row reads "Night · 2 人".
  const QByteArray list = jsonBytes(JsonArray{JsonObject{{QStringLiteral("id"), 8},
                                                         {QStringLiteral("title"), QStringLiteral("Night")},
                                                         {QStringLiteral("member_count"), 2}}});
  g.f.service.releaseAll(FakeAnswer(200, list));
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"Night · 2 人")));
  EXPECT_EQ(QApplication::focusWidget(), focus) << "the answer moves no focus";

  // Gives the refresh button keyboard focus and presses Space to refresh the way a keyboard user
  // would.
  QWidget* refresh = g.named(QStringLiteral("learning-groups-refresh"));
  refresh->setFocus(Qt::TabFocusReason);
  QTest::keyClick(refresh, Qt::Key_Space);
  // The second list request is held, so the check runs while it is still loading.
  ASSERT_TRUE(g.f.service.waitForHeld(1));
  QCoreApplication::processEvents();
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"Night · 2 人"))) << "the rows stay meanwhile";
  EXPECT_EQ(QApplication::focusWidget(), refresh);
  g.f.service.releaseAll(FakeAnswer(200, list));
  ASSERT_TRUE(waitUntil([&] { return !spinner->isVisible(); }));
  EXPECT_EQ(QApplication::focusWidget(), refresh);
}

// The list fails first; the page shows the error instead of an empty list.
TEST(LearningGroupsPage, OneActionAtATimeAndAFailedListIsRetried) {
  Groups g;
  g.tools.groups.append(FakeLearningTools::group(8, QStringLiteral("Night")));
  g.f.service.on("GET", kGroups, 503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->error().has_value(); }));
  EXPECT_TRUE(shows(g.page, QStringLiteral(u"服务暂时不可用，请稍后重试")));

  // A handler replaces the 503 rule, so every later list GET gets one group.
  g.f.service.on("GET", kGroups, [&](const FakeRequest&) {
    return FakeAnswer(200, jsonBytes(JsonArray{JsonObject{{QStringLiteral("id"), 8},
                                                          {QStringLiteral("title"), QStringLiteral("Night")},
                                                          {QStringLiteral("member_count"), 2}}}));
  });
  click(g.named(QStringLiteral("learning-groups-refresh")));
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  EXPECT_TRUE(g.page->error()) << "the list load leaves an earlier error";

  // The detail is held so that the busy state can be inspected.
  g.f.service.on("GET", kGroups + QStringLiteral("/8"), FakeAnswer::hold());
  click(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page));
  ASSERT_TRUE(g.f.service.waitForHeld(1));
  EXPECT_TRUE(g.page->busy());
  EXPECT_FALSE(g.page->error()) << "an action clears the error";
  // While an action runs, every control that could start another one is disabled.
  EXPECT_FALSE(g.named(QStringLiteral("learning-groups-refresh"))->isEnabled());
  EXPECT_FALSE(g.named(QStringLiteral("learning-groups-create-button"))->isEnabled());
  EXPECT_FALSE(g.named(QStringLiteral("learning-groups-join"))->isEnabled());
  EXPECT_FALSE(g.named(QStringLiteral("learning-groups-kind-class"))->isEnabled());
  EXPECT_FALSE(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page)->isEnabled());
  (void)g.page->sendAction(kGroups + QStringLiteral("/join"));
  // Lets a request that sendAction might queue go out; none must reach the join path.
  QCoreApplication::processEvents();
  EXPECT_EQ(g.f.service.count("POST", kGroups + QStringLiteral("/join")), 0) << "ignored while busy";
  // Releasing the held detail ends the action and shows the group.
  g.f.service.releaseOldest(FakeAnswer(200, jsonBytes(FakeLearningTools::group(8, QStringLiteral("Night")))));
  ASSERT_TRUE(waitUntil([&] { return g.page->detail() && !g.page->busy(); }));
}

// Two refreshes answered out of order: the later one's list stays.
TEST(LearningGroupsPage, AnEarlierListAnsweredLateLeavesTheLaterOne) {
  Groups g;
  g.tools.groups.append(FakeLearningTools::group(8, QStringLiteral("Night")));
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  int asked = 0;
  // Delays only the first list GET after this point, by 600 ms; the counter is captured by
  // reference.
  g.f.service.shapeAnswers([&](const FakeRequest& request, FakeAnswer& answer) {
    if (request.method == "GET" && request.path == kGroups && ++asked == 1) answer.delayMs = 600;
  });
  click(g.named(QStringLiteral("learning-groups-refresh")));
  ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
  // Adds a second group, so only the later refresh's answer contains two.
  g.tools.groups.append(FakeLearningTools::group(9, QStringLiteral("Morning")));
  click(g.named(QStringLiteral("learning-groups-refresh")));
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 2; }));
  // Waits longer than the 600 ms delay so that the earlier answer has arrived by the check.
  QTest::qWait(900);
  EXPECT_EQ(g.page->groups().size(), 2) << "the earlier answer replaced the later list";
}

TEST(LearningGroupsPage, AnAccountChangeDuringAnActionDropsItsAnswer) {
  Groups g;
  g.tools.groups.append(FakeLearningTools::group(8, QStringLiteral("Night")));
  g.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return g.page->groups().size() == 1; }));
  // A join code and the class kind are set so that the test can see which inputs the reset clears.
  typeInto(g.field("code"), QStringLiteral("CODE"));
  click(g.named(QStringLiteral("learning-groups-kind-class")));
  g.f.service.on("GET", kGroups + QStringLiteral("/8"), FakeAnswer::hold());
  click(g.f.find<QAbstractButton>(QStringLiteral("learning-group-0"), g.page));
  ASSERT_TRUE(g.f.service.waitForHeld(1));

  // Empties the fake's groups so that the new account's list comes back empty.
  g.tools.groups.clear();
  awaitTask(g.f.state->logout());
  g.signInAs(4);
  // The sign-in reset fetches the list again, which is the second list GET.
  ASSERT_TRUE(waitUntil([&] { return g.requestsTo("GET", kGroups) == 2; }));
  EXPECT_FALSE(g.page->busy()) << "the reset ends the action";
  EXPECT_TRUE(g.field("code")->text().isEmpty());
  EXPECT_EQ(g.page->kind(), QStringLiteral("class")) << "the chosen kind stays";
  // Releases the first account's held detail after the switch.
  g.f.service.releaseOldest(FakeAnswer(200, jsonBytes(FakeLearningTools::group(8, QStringLiteral("Night")))));
  QTest::qWait(50);  // room for the late answer, which must change nothing
  EXPECT_FALSE(g.page->detail());
  EXPECT_TRUE(g.page->groups().isEmpty());
  EXPECT_EQ(g.requestsTo("GET", kGroups), 2) << "the dropped action fetches no list";
}
