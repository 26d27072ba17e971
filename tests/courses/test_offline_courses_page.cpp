// The offline courses screen over the real offline store in a temporary folder and the fake
// service's attempt route.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "courses/screens/course_detail_page.h"
#include "courses/screens/offline_courses_page.h"
#include "support/app_fixture.h"
#include "support/fake_offline_routes.h"
#include "courses/offline_fixture.h"
#include "ui/awaitable_dialog.h"

namespace {

using offline_fixture::answerBody;
using offline_fixture::course;

// Adds the fake attempt routes and the page under test to the app fixture; page stays null until
// open() has run, so every helper below needs open() first.
struct OfflinePageFixture : AppFixture {
  FakeAttemptRoutes attempts;
  OfflineCoursesPage* page = nullptr;

  // The routes are installed before any test opens the page, so each answer a sync posts reaches
  // attempts, whose sent list and statusBySubmission map the tests use to see and steer what the
  // service received and answered.
  OfflinePageFixture() { attempts.install(service); }

  void open() {
    // The page is created without a parent and pushed on top of whatever top() returns; the
    // fixture keeps only a raw pointer to it.
    page = new OfflineCoursesPage;
    Navigator::pushFrom(top(), page);
    // Waiting for visibility means later find() calls search a page that is already shown rather
    // than one still being pushed.
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }));
  }
  // Waits for the lists to show `courses` downloads and `queued` answers.
  bool shows(int courses, int queued) const {
    // Both counts are polled together until they match. Only children named offline-course- plus
    // digits count as download cards, so offline-course-open-4 or offline-course-state never
    // inflate the number. The queue count is read from the heading text, not from rows: shows(1,
    // 2) passes once one card exists and the heading reads "待同步练习 · 2 条".
    return waitUntil([&] {
      return page->findChildren<QWidget*>(QRegularExpression("^offline-course-\\d+$")).size() == courses &&
             queueHeading() == QStringLiteral("待同步练习 · %1 条").arg(queued);
    });
  }
  QString queueHeading() const { return find<QLabel>("offline-queue-heading", page)->text(); }
  QString label(const QString& name) const {
    auto* found = find<QLabel>(name, page);
    // A label that is missing or hidden reads as an empty string, so tests check notices, errors
    // and the sign-in hint by emptiness.
    return found && found->isVisible() ? found->text() : QString();
  }
  QStringList queueStates() const {
    QStringList states;
    // Collects the state text of each queued answer; tests compare the whole list, so both its
    // length and its order matter.
    for (QLabel* state : page->findChildren<QLabel*>("offline-queue-state")) states << state->text();
    return states;
  }
  QPushButton* syncButton() const { return find<QPushButton>("offline-sync", page); }
  MessageDialog* question() const {
    MessageDialog* dialog = nullptr;
    // The dialog is searched on the view, not the page, and polled; if none appears in time the
    // result is nullptr, which is why each caller asserts it before use.
    waitUntil([&] { return (dialog = view->findChild<MessageDialog*>()) != nullptr; });
    return dialog;
  }
};

TEST(OfflineCoursesPage, DownloadsExpireAtSevenDaysAndStillOpenTheirCourse) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  awaitTask(f.state->offline().saveCourse(3, course(4)));
  // The one-millisecond step makes the two saved_at stamps differ by exactly 1.
  f.clock.advance(1);
  awaitTask(f.state->offline().saveCourse(3, course(5)));
  // Course 4 is exactly seven days old, course 5 one millisecond younger.
  f.clock.advance(OfflineLearningStore::expiryMs - 1);
  f.open();
  ASSERT_TRUE(f.shows(2, 0));
  const auto stateOf = [&](int id) {
    return f.find<QLabel>("offline-course-state", f.find(QStringLiteral("offline-course-%1").arg(id), f.page))->text();
  };
  EXPECT_EQ(stateOf(4), "已过期，请联网重新保存");
  EXPECT_EQ(stateOf(5), "文字已保存，可离线练习");
  EXPECT_FALSE(f.syncButton()->isEnabled()) << "nothing queued";
  EXPECT_TRUE(f.label("offline-sign-in").isEmpty());

  // The keyboard opens a download as the mouse does.
  QWidget* row = f.find("offline-course-open-4", f.page);
  // Return on the focused open row must push the detail page just as a click does.
  row->setFocus();
  QTest::keyClick(row, Qt::Key_Return);
  CourseDetailPage* detail = nullptr;
  // The detail is found by polling top() until it becomes a CourseDetailPage.
  ASSERT_TRUE(waitUntil([&] { return (detail = qobject_cast<CourseDetailPage*>(f.top())) != nullptr; }));
  EXPECT_EQ(detail->courseId(), 4);
  // A download removed elsewhere meanwhile is gone once the detail closes.
  awaitTask(f.state->offline().removeCourse(3, 5));
  f.navigator().pop(detail);
  EXPECT_TRUE(f.shows(1, 0));
}

TEST(OfflineCoursesPage, ADownloadsFileThatCannotBeReadShowsTheScreensOwnText) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  // A folder where the account's file goes: reading it fails as a broken disk does.
  ASSERT_TRUE(QDir().mkpath(f.support.filePath("tovrin-learning-3.json/x")));
  f.open();
  ASSERT_TRUE(waitUntil([&] { return !f.label("offline-error").isEmpty(); }));
  EXPECT_EQ(f.label("offline-error"), "无法读取本机下载，请检查存储空间");
  EXPECT_EQ(f.queueHeading(), "待同步练习 · 0 条");
}

TEST(OfflineCoursesPage, SyncReportsSavedAndBlockedAnswers) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  f.writeQueue(3, 3);
  // Only s2 gets 409; the others fall back to the route's default reply, so two answers leave the
  // queue and s2 stays with a state line.
  f.attempts.statusBySubmission["s2"] = 409;
  f.open();
  ASSERT_TRUE(f.shows(0, 3));
  EXPECT_EQ(f.queueStates(), QStringList({"等待同步", "等待同步", "等待同步"}));
  ASSERT_TRUE(f.syncButton()->isEnabled());

  click(f.syncButton());
  ASSERT_TRUE(f.shows(0, 1));
  ASSERT_TRUE(waitUntil([&] { return f.syncButton()->isEnabled(); }));
  EXPECT_EQ(f.label("offline-notice"), "已同步 2 条练习，1 条需要处理");
  EXPECT_EQ(f.queueStates(), QStringList({"句子已更新，请回课程重新练习"}));
  // All three were posted in order, so a 409 marks its entry without stopping the run.
  EXPECT_EQ(f.attempts.sent, QStringList({"s1", "s2", "s3"}));

  // The marked entry is not sent again; a 403 marks the next one unavailable.
  f.writeQueue(3, 3);  // s1..s3 pending again
  // The rewritten file has s1 to s3 pending again; s2 now succeeds and s3 gets 403.
  f.attempts.statusBySubmission["s2"] = 200;
  f.attempts.statusBySubmission["s3"] = 403;
  f.attempts.sent.clear();
  // Refresh makes the page read the rewritten queue; without it the one-entry list from the first
  // run would remain and shows(0, 3) would time out.
  click(f.find("offline-refresh", f.page));
  ASSERT_TRUE(f.shows(0, 3));
  click(f.syncButton());
  ASSERT_TRUE(f.shows(0, 1));
  // The notice text is the same as after the first run, so the remaining state line is what tells
  // the runs apart: this time the blocked entry is the 403 one.
  ASSERT_TRUE(waitUntil([&] { return f.label("offline-notice") == "已同步 2 条练习，1 条需要处理"; }));
  EXPECT_EQ(f.queueStates(), QStringList({"课程已下架或权限不足，请联网确认"}));
}

TEST(OfflineCoursesPage, AnAcceptedAnswerWhoseResultCannotBeReadIsSyncedAndSaidSo) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  awaitTask(f.state->offline().saveCourse(3, course(1)));
  awaitTask(f.state->offline().enqueue(3, 1, 101, answerBody("s1", "a")));
  awaitTask(f.state->offline().enqueue(3, 1, 102, answerBody("s2", "b")));
  // The service takes both answers; the first one's verdict says "yes" where a flag belongs.
  f.service.onPrefix("POST", QStringLiteral("/api/v1/courses/"), [&](const FakeRequest& request) {
    f.attempts.sent << parseJson(request.body)["submission_id"].toString();
    return f.attempts.sent.size() == 1 ? FakeAnswer(200, R"({"mode_completed":"yes","needs_review":false})")
                                       : FakeAnswer(200, R"({"mode_completed":true,"needs_review":false})");
  });
  f.open();
  ASSERT_TRUE(f.shows(1, 2));
  click(f.syncButton());
  // Both answers must leave the queue even though one result cannot be read; on failure the error
  // text is printed to help diagnosis.
  ASSERT_TRUE(f.shows(1, 0)) << f.label("offline-error").toStdString();
  EXPECT_EQ(f.attempts.sent, QStringList({"s1", "s2"}));
  EXPECT_EQ(f.label("offline-notice"),
            "已同步 2 条练习，0 条需要处理；其中 1 条的结果无法读取，完成情况请联网打开课程查看");
  EXPECT_TRUE(f.label("offline-error").isEmpty());
}

TEST(OfflineCoursesPage, ANetworkFailureStopsTheRunAndKeepsTheQueue) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  f.writeQueue(3, 2);
  // Status 0 for s1 makes the page report that it cannot reach the service.
  f.attempts.statusBySubmission["s1"] = 0;
  f.open();
  ASSERT_TRUE(f.shows(0, 2));
  click(f.syncButton());
  ASSERT_TRUE(waitUntil([&] { return !f.label("offline-error").isEmpty() && f.syncButton()->isEnabled(); }));
  EXPECT_EQ(f.label("offline-error"), "无法连接服务，请检查网络和服务器地址");
  EXPECT_TRUE(f.label("offline-notice").isEmpty());
  EXPECT_EQ(f.queueHeading(), "待同步练习 · 2 条");
  // The run stops at the first network failure, so s2 is never posted and both answers stay
  // queued.
  EXPECT_FALSE(f.attempts.sent.contains("s2"));
}

TEST(OfflineCoursesPage, ASyncWithAnotherAccountsTokenIsRefused) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  f.writeQueue(3, 1);
  // The profile now names account 9 while the queue belongs to account 3, so the sync is refused
  // before any answer is posted and the queue keeps its entry.
  f.service.on("GET", "/api/v1/me", 200, R"({"id":9,"username":"eve"})");
  f.open();
  ASSERT_TRUE(f.shows(0, 1));
  click(f.syncButton());
  ASSERT_TRUE(waitUntil([&] { return f.label("offline-error") == "请使用原账号登录后同步"; }));
  EXPECT_TRUE(f.attempts.sent.isEmpty());
  EXPECT_TRUE(f.shows(0, 1));
}

TEST(OfflineCoursesPage, DiscardAsksAndRemovalKeepsQueuedAnswers) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  awaitTask(f.state->offline().saveCourse(3, course(3)));
  // The two answers sit under course 3, so removing that course later checks that queued answers
  // outlive their download.
  awaitTask(f.state->offline().enqueue(3, 3, 101, answerBody("a1", "It's unit 101 — well done.")));
  awaitTask(f.state->offline().enqueue(3, 3, 102, answerBody("a2", "wrong", "order")));
  f.open();
  ASSERT_TRUE(f.shows(1, 2));

  // "保留" changes nothing.
  click(f.find("offline-queue-discard", f.find("offline-queue-a1", f.page)));
  MessageDialog* ask = f.question();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "丢弃尚未同步的练习？");
  EXPECT_EQ(ask->textLabel()->text(), "丢弃后，这次作答不会同步到账号。");
  click(ask->rejectButton());
  // The short wait gives a wrongly accepted discard time to happen before the counts are checked.
  QTest::qWait(50);
  EXPECT_TRUE(f.shows(1, 2));

  click(f.find("offline-queue-discard", f.find("offline-queue-a1", f.page)));
  ask = f.question();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->acceptButton()->text(), "丢弃");
  click(ask->acceptButton());
  ASSERT_TRUE(f.shows(1, 1));
  EXPECT_NE(f.find("offline-queue-a2", f.page), nullptr);

  // Removing the course asks again; accepting leaves no downloads yet keeps a2, which the sync
  // button can still send and is the only submission posted.
  click(f.find("offline-course-remove-3", f.page));
  ask = f.question();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "清理课程下载？");
  EXPECT_EQ(ask->textLabel()->text(), "待同步的作答记录会保留。");
  EXPECT_EQ(ask->rejectButton()->text(), "保留");
  click(ask->acceptButton());
  ASSERT_TRUE(f.shows(0, 1));
  EXPECT_FALSE(f.label("offline-no-downloads").isEmpty());
  EXPECT_TRUE(f.syncButton()->isEnabled()) << "the kept answer can still be synchronised";
  click(f.syncButton());
  ASSERT_TRUE(f.shows(0, 0));
  EXPECT_EQ(f.attempts.sent, QStringList({"a2"}));
}

TEST(OfflineCoursesPage, AnAccountChangeEmptiesTheScreen) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  f.writeQueue(3, 2);
  f.open();
  ASSERT_TRUE(f.shows(0, 2));
  // Signing out must empty both lists and disable sync without the page being reopened.
  awaitTask(f.state->logout());
  ASSERT_TRUE(f.shows(0, 0));
  EXPECT_EQ(f.label("offline-sign-in"), "请登录后查看当前账号的下载。");
  EXPECT_FALSE(f.syncButton()->isEnabled());
}

}  // namespace

// Tab reads the page down: the download's card and its clean-up before "联网同步练习" and the
// queued answers below it, though the cards are made after the page.
TEST(OfflineCoursesPage, TabWalksTheDownloadsBeforeTheQueue) {
  OfflinePageFixture f;
  f.startSignedIn(3);
  f.writeQueue(3, 1);
  awaitTask(f.state->offline().saveCourse(3, course(4)));
  f.open();
  ASSERT_TRUE(f.shows(1, 1));
  // The view window is activated and processed so that Tab presses move keyboard focus inside it.
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  QCoreApplication::processEvents();
  QWidget* refresh = f.find("offline-refresh", f.page);
  // The walk starts from the refresh button; the loop records at most eight stops and ends early
  // when focus wraps back to refresh or leaves the page.
  refresh->setFocus(Qt::TabFocusReason);
  QStringList walk;
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    if (now == refresh || !f.page->isAncestorOf(now)) break;
    walk.append(now->objectName());
  }
  // Only the first four stops are checked: the card's open and remove buttons, then sync, then the
  // queued answer's discard.
  EXPECT_EQ(walk.mid(0, 4), QStringList({"offline-course-open-4", "offline-course-remove-4", "offline-sync",
                                         "offline-queue-discard"}));
}
