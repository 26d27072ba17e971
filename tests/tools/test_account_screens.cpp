// What every account screen of the tools shares: a guest sees the sign-in hint and nothing of an
// account is asked for, and a load overtaken by an account change shows nothing when it ends.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <functional>

#include "tools/screens/learning_commerce_page.h"
#include "tools/screens/learning_groups_page.h"
#include "tools/screens/learning_notes_page.h"
#include "tools/screens/learning_report_page.h"
#include "tools/screens/scenes_page.h"
#include "tools_fixture.h"

namespace {

const QString kPublicScenes = QStringLiteral("/api/v1/public/scenes");

struct AccountScreen {
  const char* name;
  std::function<QWidget*(ToolsFixture&)> open;
  QString refresh;          // its refresh button
  QStringList guestSees;    // texts a guest sees; the first one also after a sign-out
  QStringList guestMisses;  // texts a guest does not see
  QStringList guestHidden;  // widgets hidden from a guest
  // What else a guest may try on the screen; it must send nothing either.
  std::function<void(ToolsFixture&, QWidget*)> guestTries;
  QString loadPath;       // the load an account change overtakes
  QByteArray lateAnswer;  // its answer, arriving after the change
  QString lateWidget;     // what that answer would have shown
  QString progress;       // the bar shown while the load runs; none for a load shown without one
};

template <class Page>
std::function<QWidget*(ToolsFixture&)> opens() {
  return [](ToolsFixture& t) -> QWidget* { return t.open<Page>(); };
}

// The scenes' public list, which guests see too.
void seedScenes(ToolsFixture& t) {
  t.scenes.scenes = JsonArray{FakeScenes::scene("cafe", QStringLiteral(u"咖啡店点单"), "Hi, what can I get you?")};
}

const std::vector<AccountScreen>& accountScreens() {
  static const std::vector<AccountScreen> screens{
      {"membership", opens<LearningCommercePage>(), QStringLiteral("learning-commerce-refresh"),
       {QStringLiteral(u"请登录后查看自己的会员与订单。"),
        QStringLiteral(u"课程购买通过网页版进行；网页与 App 共用课程权益。已付款后刷新本页和课程即可继续。")},
       {QStringLiteral(u"尚未开通会员")},
       {QStringLiteral("learning-commerce-membership")},
       {},
       QStringLiteral("/api/v1/learning/commerce"),
       R"({"membership_expires_at":"x","channels":[],)"
       R"("orders":[{"title":"Old","amount_cents":100,"status":"paid","course_id":1}]})",
       QStringLiteral("learning-order-0"),
       QStringLiteral("learning-commerce-progress")},
      {"report", opens<LearningReportPage>(), QStringLiteral("learning-report-refresh"),
       {QStringLiteral(u"请登录后查看个人学习报告。")},
       {},
       {QStringLiteral("learning-report-goal")},
       {},
       QStringLiteral("/api/v1/learning/report"),
       toJson(JsonValue(FakeLearningTools::sampleReport())),
       QStringLiteral("learning-report-goal"),
       QStringLiteral("learning-report-progress")},
      {"notes", opens<LearningNotesPage>(), QStringLiteral("learning-notes-refresh"),
       {QStringLiteral(u"请登录后查看自己的学习笔记。"),
        QStringLiteral(u"还没有笔记，可以在课程逐句学习中记录自己的理解。")},
       {},
       {},
       [](ToolsFixture& t, QWidget* page) {
         auto* search = t.f.find<QLineEdit>(QStringLiteral("learning-notes-search"), page);
         typeInto(search, QStringLiteral("x"));
         QTest::keyClick(search, Qt::Key_Return);
         click(t.f.find<QAbstractButton>(QStringLiteral("learning-notes-search-button"), page));
       },
       QStringLiteral("/api/v1/learning/notes"),
       R"({"items":[{"id":9,"sentence":"old account"}]})",
       QStringLiteral("learning-note-0"),
       QStringLiteral("learning-notes-progress")},
      {"groups", opens<LearningGroupsPage>(), QStringLiteral("learning-groups-refresh"),
       {QStringLiteral(u"请登录后查看自己的小组和作业。")},
       {},
       {},
       [](ToolsFixture& t, QWidget* page) {
         for (const char* locked : {"learning-groups-create-button", "learning-groups-join"})
           EXPECT_FALSE(t.f.find<QAbstractButton>(QString::fromLatin1(locked), page)->isEnabled()) << locked;
       },
       QStringLiteral("/api/v1/learning/groups"),
       toJson(JsonValue(JsonArray{FakeLearningTools::group(8, QStringLiteral("Night"))})),
       QStringLiteral("learning-group-0"),
       QString()},
      {"scenes", opens<ScenesPage>(), QStringLiteral("scenes-refresh"),
       {QStringLiteral(u"咖啡店点单")},
       {},
       {QStringLiteral("scenes-sessions")},
       {},
       QStringLiteral("/api/v1/learning/scenes"),
       R"([{"id":1,"scene_key":"cafe","created_at":"old"}])",
       QStringLiteral("scenes-session-0"),
       QStringLiteral("scenes-progress")},
  };
  return screens;
}

bool visibleUnder(ToolsFixture& t, QWidget* page, const QString& name) {
  if (name.isEmpty()) return false;
  QCoreApplication::processEvents();
  QWidget* widget = t.f.find(name, page);
  return widget && widget->isVisibleTo(page);
}

// The screen's error line, named after its refresh button.
QString errorLineOf(const AccountScreen& screen) {
  return QString(screen.refresh).replace(QStringLiteral("-refresh"), QStringLiteral("-error"));
}

// Requests other than the public scene list: what a guest must never cause.
qsizetype sentForAnAccount(const ToolsFixture& t) {
  qsizetype sent = 0;
  for (const FakeRequest& request : t.f.service.requests()) sent += request.path != kPublicScenes;
  return sent;
}

}  // namespace

TEST(AccountScreens, AGuestSeesTheHintAndNothingOfAnAccountIsRequested) {
  for (const AccountScreen& screen : accountScreens()) {
    SCOPED_TRACE(screen.name);
    ToolsFixture t;
    seedScenes(t);
    t.f.startSignedOut();
    const qsizetype before = sentForAnAccount(t);
    QWidget* page = screen.open(t);
    // The scenes' public list loads for guests too.
    ASSERT_TRUE(waitUntil([&] { return !visibleUnder(t, page, screen.progress); }));
    for (const QString& text : screen.guestSees) EXPECT_TRUE(shows(page, text)) << text.toStdString();
    for (const QString& text : screen.guestMisses) EXPECT_FALSE(shows(page, text)) << text.toStdString();
    for (const QString& name : screen.guestHidden)
      EXPECT_FALSE(visibleUnder(t, page, name)) << name.toStdString();
    click(t.f.find<QAbstractButton>(screen.refresh, page));
    if (screen.guestTries) screen.guestTries(t, page);
    // Only the scenes' public list may load again: a request for an account would reach the
    // service's log within this time (not every screen shows a load's progress).
    EXPECT_TRUE(waitUntil([&] { return !visibleUnder(t, page, screen.progress); }));
    EXPECT_FALSE(waitUntil([&] { return sentForAnAccount(t) != before; }, 400));
    EXPECT_EQ(sentForAnAccount(t), before);
    EXPECT_FALSE(visibleUnder(t, page, errorLineOf(screen))) << "nothing failed either";
  }
}

TEST(AccountScreens, AnAccountChangeDropsTheLateAnswerOfALoad) {
  for (const AccountScreen& screen : accountScreens()) {
    SCOPED_TRACE(screen.name);
    ToolsFixture t;
    seedScenes(t);
    t.f.service.on("GET", screen.loadPath, FakeAnswer::hold());
    t.f.startSignedIn(3);
    QWidget* page = screen.open(t);
    ASSERT_TRUE(t.f.service.waitForHeld(1));
    if (!screen.progress.isEmpty())
      EXPECT_TRUE(visibleUnder(t, page, screen.progress)) << "the load runs";

    awaitTask(t.f.state->logout());
    EXPECT_TRUE(waitUntil([&] { return shows(page, screen.guestSees.first()); }));
    EXPECT_FALSE(visibleUnder(t, page, screen.progress)) << "the reset ends the load";
    t.f.service.releaseOldest(FakeAnswer(200, screen.lateAnswer));
    ASSERT_TRUE(waitUntil([&] { return t.f.service.held().isEmpty(); }));
    QTest::qWait(50);  // room for the late answer, which must change nothing
    EXPECT_FALSE(visibleUnder(t, page, screen.lateWidget)) << "the earlier account's answer shows";
    EXPECT_FALSE(visibleUnder(t, page, screen.progress));
    EXPECT_FALSE(visibleUnder(t, page, errorLineOf(screen)));
    EXPECT_TRUE(shows(page, screen.guestSees.first()));
  }
}

// Every account screen shows a failed load as the service text errorMessage gives, a state error
// of the binding included: here the renewal finds the stored tokens belong to another account
// while the screen's binding is still current.
TEST(AccountScreens, AFailedLoadShowsTheServiceTextOnEveryScreen) {
  for (const AccountScreen& screen : accountScreens()) {
    SCOPED_TRACE(screen.name);
    ToolsFixture t;
    seedScenes(t);
    t.f.startSignedIn(3);
    t.f.secrets.entries().remove(kAccessTokenKey);
    t.f.service.on("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"A4","refresh_token":"R4"})");
    t.f.service.on("GET", "/api/v1/me", 200, R"({"id":4,"username":"eve"})");
    QWidget* page = screen.open(t);
    ASSERT_TRUE(waitUntil([&] { return visibleUnder(t, page, errorLineOf(screen)); }));
    EXPECT_EQ(t.f.find<QLabel>(errorLineOf(screen), page)->text(), QStringLiteral(u"无法连接服务，请检查网络和服务器地址"));
    EXPECT_TRUE(t.f.service.requestsTo("GET", screen.loadPath).isEmpty()) << "nothing sent for the other account";
  }
}
