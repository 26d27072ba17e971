// The home shell inside the root: navigation by width, destinations for guests and accounts,
// the top bar, the offline banner, the profile and the sign-out question.

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "home_screens_fixture.h"
#include "support/app_fixture.h"
#include "support/fake_statistics_routes.h"
#include "shell/home_shell.h"
#include "shell/login_page.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "ui/avatar_badge.h"
#include "ui/awaitable_dialog.h"
#include "ui/navigation.h"
#include "ui/style.h"

namespace {

// Casts the navigator's top page to HomeShell. It yields null when another page is on top, such as
// the login page, so tests use it both as a check and as a wait condition.
HomeShell* shellOf(const AppFixture& f) { return qobject_cast<HomeShell*>(f.top()); }

// One row of the width table: the layout, the window width, whether the rail rather than the
// bottom bar should show, and whether the rail should be extended.
struct WidthCase {
  const char* name;
  LocalMediaLayout layout;
  int width;
  bool rail;
  bool extended;
};

class ShellWidthTable : public testing::TestWithParam<WidthCase> {};

}  // namespace

// For each row, starts signed in at the row's width and finds both navigation widgets, which both
// exist in the shell. It checks which one is visible, the rail's extension and its first item's
// shape, and the dark rail with its brand badge that only the cards layout has.
TEST_P(ShellWidthTable, DecidesRailExtendedRailOrBottomBar) {
  const WidthCase& c = GetParam();
  AppFixture f(c.layout);
  // Account 3 at a height of 760. The width is the value under test, and the shell's own width is
  // asserted before anything depends on it.
  f.startSignedIn(3, {c.width, 760});
  HomeShell* shell = shellOf(f);
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->width(), c.width);
  auto* rail = f.find<NavigationRail>(QStringLiteral("home-navigation-rail"), shell);
  auto* bar = f.find<BottomNavigationBar>(QStringLiteral("home-bottom-bar"), shell);
  ASSERT_NE(rail, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(rail->isVisible(), c.rail);
  // The bar is visible exactly when the rail is not, so no width shows both or neither.
  EXPECT_EQ(bar->isVisible(), !c.rail);
  EXPECT_EQ(rail->isExtended(), c.extended);
  EXPECT_EQ(rail->item(0)->shape(), c.extended ? NavigationItem::Shape::railExtended
                                               : NavigationItem::Shape::railCompact);
  // The cards layout's rail is the dark one with the brand initial.
  EXPECT_EQ(rail->isDark(), c.layout == LocalMediaLayout::cards);
  auto* brand = f.find<AvatarBadge>(QStringLiteral("home-rail-brand"), rail);
  // The brand badge exists only in the cards layout. In classic the find returns null, so the
  // colour checks below are skipped.
  EXPECT_EQ(brand != nullptr, c.layout == LocalMediaLayout::cards);
  if (brand) {
    EXPECT_EQ(brand->letter(), "M");
    EXPECT_EQ(brand->background(), QColor(0x18, 0x23, 0x1E));
    EXPECT_EQ(brand->foreground(), QColor(0xDA, 0xF3, 0x6F));
  }
}

// Each threshold is bracketed by one pixel. Classic moves from bar to rail between 599 and 600,
// and to the extended rail between 1199 and 1200. Cards moves to the rail between 899 and 900 and
// stays compact even at 1400. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Widths, ShellWidthTable,
    testing::Values(WidthCase{"Classic599", LocalMediaLayout::classic, 599, false, false},
                    WidthCase{"Classic600", LocalMediaLayout::classic, 600, true, false},
                    WidthCase{"Classic1199", LocalMediaLayout::classic, 1199, true, false},
                    WidthCase{"Classic1200", LocalMediaLayout::classic, 1200, true, true},
                    WidthCase{"Cards899", LocalMediaLayout::cards, 899, false, false},
                    WidthCase{"Cards900", LocalMediaLayout::cards, 900, true, false},
                    WidthCase{"Cards1400", LocalMediaLayout::cards, 1400, true, false}),
    [](const testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// At 1000 wide the default layout shows the rail. Destination 2 is opened and its page is marked
// with a dynamic property. After each resize the same page object must still be current, with the
// property intact, while the checked item moves between the rail and the bar.
TEST(HomeShell, TheOpenDestinationKeepsItsStateAcrossTheRailThreshold) {
  AppFixture f;
  f.startSignedIn(3, {1000, 760});
  HomeShell* shell = shellOf(f);
  auto* rail = f.find<NavigationRail>(QStringLiteral("home-navigation-rail"), shell);
  auto* bar = f.find<BottomNavigationBar>(QStringLiteral("home-bottom-bar"), shell);
  click(rail->item(2));
  ASSERT_EQ(shell->selectedIndex(), 2);
  // A QPointer turns null when its page is deleted, so a rebuilt page shows up as null rather than
  // as a dangling pointer.
  QPointer<QWidget> page = shell->currentPage();
  ASSERT_EQ(page->objectName(), "dictionary-page");
  page->setProperty("typedQuery", QStringLiteral("serendipity"));

  // 500 drops below 600 to the bar, 1300 goes to the extended rail and 640 returns to the compact
  // rail, so each kind of navigation holds the selection once.
  for (const int width : {500, 1300, 640}) {
    f.resize(width, 760);
    ASSERT_TRUE(page) << width << ": the page was rebuilt";
    EXPECT_EQ(shell->currentPage(), page.data()) << width;
    EXPECT_TRUE(page->isVisible()) << width;
    EXPECT_EQ(page->property("typedQuery").toString(), "serendipity");
    // Below 600 the bottom bar carries the checked item; from 600 up the rail does.
    EXPECT_TRUE((width < 600 ? bar->item(2) : rail->item(2))->isChecked()) << width;
  }
  // Going through the bottom bar is the same selection.
  f.resize(500, 760);
  // Picking item 5 through the bar is the same selection the rail would make. The dictionary page
  // is then replaced, and the QPointer becoming null shows it was deleted.
  click(bar->item(5));
  EXPECT_EQ(shell->selectedIndex(), 5);
  EXPECT_EQ(shell->currentPage()->objectName(), "sentences-page");
  EXPECT_TRUE(waitUntil([&] { return !page; })) << "another destination replaces the page";
}

// Guest path: skipping the login pushes a shell, where destination 4 shows a sign-in prompt
// instead of its page. The prompt opens a login page, and a successful login returns to a shell
// with destination 4 showing the review page.
TEST(HomeShell, AGuestSignsInFromTheReviewPromptAndSeesTheReviewPage) {
  AppFixture f;
  f.startSignedOut({1000, 760});
  click(f.find(QStringLiteral("login-skip")));
  HomeShell* shell = shellOf(f);
  ASSERT_NE(shell, nullptr);
  // The guest shell is pushed above the root, so exactly one page sits on the navigator.
  ASSERT_EQ(f.navigator().pushedCount(), 1);

  click(f.find<NavigationRail>(QStringLiteral("home-navigation-rail"), shell)->item(4));
  QWidget* prompt = shell->currentPage();
  ASSERT_EQ(prompt->objectName(), "sign-in-prompt");
  EXPECT_EQ(f.find<QLabel>(QStringLiteral("sign-in-prompt-label"), prompt)->text(), "复习");

  click(f.find(QStringLiteral("sign-in-prompt-login"), prompt));
  auto* login = qobject_cast<LoginPage*>(f.top());
  ASSERT_NE(login, nullptr);
  // A login opened from inside the app can go back and offers no skip, unlike the start-up login.
  EXPECT_TRUE(f.find(QStringLiteral("app-bar-back"), login)->isVisible());
  EXPECT_EQ(f.find(QStringLiteral("login-skip"), login), nullptr);

  // Routes the fake service for account 3 before submitting, so the login is answered
  // successfully.
  f.routeAccount(3);
  typeInto(f.find<QLineEdit>(QStringLiteral("login-identifier"), login), QStringLiteral("dora"));
  typeInto(f.find<QLineEdit>(QStringLiteral("login-password"), login), QStringLiteral("secret"));
  click(f.find(QStringLiteral("login-submit"), login));
  ASSERT_TRUE(waitUntil([&] { return f.top() == shell; }));
  EXPECT_EQ(shell->selectedIndex(), 4);
  EXPECT_EQ(shell->currentPage()->objectName(), "review-page");
  // After the login the root is a new home shell, distinct from the pushed guest shell this test
  // still holds.
  EXPECT_EQ(f.navigator().rootPage()->objectName(), "home-shell");
  EXPECT_NE(f.navigator().rootPage(), shell);
}

// The guest sees the guest letter and the sign-in label, and the button pushes the login page.
// After a login made directly through the state, the same avatar and label widgets update in
// place.
TEST(HomeShell, TheAccountButtonShowsTheGuestOrTheAccount) {
  AppFixture f;
  f.startSignedOut();
  click(f.find(QStringLiteral("login-skip")));
  HomeShell* shell = shellOf(f);
  auto* avatar = f.find<AvatarBadge>(QStringLiteral("home-account-avatar"), shell);
  auto* label = f.find<QLabel>(QStringLiteral("home-account-label"), shell);
  EXPECT_EQ(avatar->letter(), "游");
  EXPECT_EQ(label->text(), "登录");

  click(f.find(QStringLiteral("home-account"), shell));
  ASSERT_NE(qobject_cast<LoginPage*>(f.top()), nullptr) << "a guest's account button signs in";
  f.navigator().pop(f.top());

  f.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"A1","refresh_token":"R1"})");
  f.service.on("GET", "/api/v1/me", 200, R"({"id":3,"username":"émile"})");
  awaitTask(f.state->login(QStringLiteral("émile"), QStringLiteral("pw")));
  // The username starts with a lower-case accented letter. The badge shows it upper-cased with the
  // accent kept.
  EXPECT_EQ(avatar->letter(), "É");
  EXPECT_EQ(label->text(), "émile");
}

// Tab from the settings button onto the account button: it wears the layout's focus ring (its
// 8 % tint alone was lost on the bar), and none while the focus is elsewhere.
TEST(HomeShell, TheAccountButtonReachedByTabShowsTheFocusRingInBothLayouts) {
  // Both layouts are checked, each against its own focus-ring constant from the style.
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(int(layout));
    AppFixture f(layout);
    f.startSignedIn(3, {1280, 720});
    HomeShell* shell = shellOf(f);
    QWidget* settings = f.find(QStringLiteral("open-settings"), shell);
    QWidget* account = f.find(QStringLiteral("home-account"), shell);
    const QColor ring = layout == LocalMediaLayout::classic ? style::kClassicFocusRing : style::kCardsFocusRing;
    // One pixel in from the left edge at half height is where the ring is drawn. grab renders the
    // widget itself, so the sample does not depend on what else is on screen.
    const QPoint edge(1, account->height() / 2);
    auto at = [&] { return account->grab().toImage().pixelColor(edge); };
    settings->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->hasFocus(); }));
    // With the focus on the settings button, the account button's edge must not have the ring
    // colour.
    EXPECT_NE(at(), ring);
    // A real Tab key, so the focus chain from settings to the account button is tested rather than
    // a direct setFocus.
    QTest::keyClick(settings, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), account);
    EXPECT_EQ(at(), ring) << at().name().toStdString();
  }
}

// A guest's dashboard offers only the courses link, which selects destination 1. After a login
// whose overview reports no vocabulary items, reopening the dashboard drops the courses link and
// shows the vocabulary link, which selects destination 3.
TEST(HomeShell, TheDashboardGetsTheOneCallbackOfTheSession) {
  AppFixture f;
  f.startSignedOut();
  click(f.find(QStringLiteral("login-skip")));
  HomeShell* shell = shellOf(f);
  EXPECT_EQ(f.find(QStringLiteral("dashboard-open-vocabulary"), shell), nullptr);
  click(f.find(QStringLiteral("dashboard-open-courses"), shell));
  EXPECT_EQ(shell->selectedIndex(), 1);
  EXPECT_EQ(shell->currentPage()->objectName(), "courses-page");

  // Signed in, the way to the notebooks is on the card of an empty vocabulary.
  FakeStatistics statistics(f.service);
  JsonObject vocabulary = statistics.overview.value(QStringLiteral("vocabulary")).toObject();
  vocabulary.insert(QStringLiteral("total_items"), 0);
  statistics.overview.insert(QStringLiteral("vocabulary"), vocabulary);
  f.routeAccount(3);
  awaitTask(f.state->login(QStringLiteral("dora"), QStringLiteral("pw")));
  shell->selectDestination(0);
  EXPECT_EQ(f.find(QStringLiteral("dashboard-open-courses"), shell), nullptr);
  // The vocabulary link appears only once the overview has answered, so it is polled.
  ASSERT_TRUE(waitUntil([&] {
    QWidget* open = f.find(QStringLiteral("dashboard-open-vocabulary"), shell);
    return open && open->isVisible();
  }));
  click(f.find(QStringLiteral("dashboard-open-vocabulary"), shell));
  EXPECT_EQ(shell->selectedIndex(), 3);
  EXPECT_EQ(shell->currentPage()->objectName(), "vocabulary-page");
}

// A stored access token and an offline profile file, with /me closing the connection, leave the
// app restored offline from the stored profile. The banner stays even on the local-media library,
// where the top bar is hidden. Reconnecting while the service still fails keeps the banner; once
// /me answers, the banner hides and the same shell stays.
TEST(HomeShell, TheOfflineBannerStaysOnLocalMediaWhereTheTopBarIsGone) {
  AppFixture f;
  f.secrets.entries()[kAccessTokenKey] = QStringLiteral("A1");
  f.support.writeFile(QStringLiteral("tovrin-offline-profile.json"),
                      R"({"id":3,"username":"dora","role":"user"})");
  // With /me closed, the start-up has only the stored profile to go on, which the offlineRestored
  // assertion confirms.
  f.service.on("GET", "/api/v1/me", FakeAnswer::close());
  f.startSignedOut({1000, 760});
  ASSERT_TRUE(f.state->offlineRestored());
  HomeShell* shell = shellOf(f);
  QWidget* topBar = f.find(QStringLiteral("home-top-bar"), shell);
  QWidget* banner = f.find(QStringLiteral("offline-banner"), shell);
  EXPECT_TRUE(topBar->isVisible());
  EXPECT_TRUE(banner->isVisible());

  shell->selectDestination(6);
  EXPECT_EQ(shell->currentPage()->objectName(), "local-media-library-page");
  EXPECT_FALSE(topBar->isVisible());
  EXPECT_TRUE(banner->isVisible());

  // The banner's courses button pushes an offline courses page, which is popped so the reconnect
  // clicks act on the shell again.
  click(f.find(QStringLiteral("offline-open-courses"), shell));
  EXPECT_EQ(f.top()->objectName(), "offline-courses-page");
  f.navigator().pop(f.top());

  // Still unreachable: the banner stays; reachable: it goes.
  QSignalSpy restored(f.state.get(), &AppState::changed);
  click(f.find(QStringLiteral("offline-reconnect"), shell));
  ASSERT_TRUE(waitUntil([&] { return restored.count() == 1; }));
  EXPECT_TRUE(f.state->offlineRestored());
  EXPECT_TRUE(banner->isVisible());
  f.service.on("GET", "/api/v1/me", 200, R"({"id":3,"username":"dora"})");
  click(f.find(QStringLiteral("offline-reconnect"), shell));
  ASSERT_TRUE(waitUntil([&] { return restored.count() == 2; }));
  EXPECT_FALSE(f.state->offlineRestored());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(shellOf(f), shell) << "the shell stays; only the banner goes";
}

// The dashboard built offline had its overview request fail. After reconnecting, the shell must
// replace that dashboard with a new one, which asks for the overview again.
TEST(HomeShell, ThePageThatCouldNotReachTheServiceLoadsAgainOnceOnline) {
  AppFixture f;
  FakeStatistics statistics(f.service);
  f.secrets.entries()[kAccessTokenKey] = QStringLiteral("A1");
  f.support.writeFile(QStringLiteral("tovrin-offline-profile.json"),
                      R"({"id":3,"username":"dora","role":"user"})");
  f.service.on("GET", "/api/v1/me", FakeAnswer::close());
  f.service.on("GET", "/api/v1/statistics/overview", FakeAnswer::close());
  f.startSignedOut({1000, 760});
  ASSERT_TRUE(f.state->offlineRestored());
  HomeShell* shell = shellOf(f);
  QPointer<QWidget> before = shell->currentPage();
  ASSERT_EQ(before->objectName(), "dashboard-page");

  // The service is back.
  f.service.clearRoutes();
  FakeStatistics online(f.service);
  f.service.on("GET", "/api/v1/me", 200, R"({"id":3,"username":"dora"})");
  // The request count before reconnecting, so the final wait passes only on a new overview
  // request.
  const int asked = f.service.count("GET", "/api/v1/statistics/overview");
  click(f.find(QStringLiteral("offline-reconnect"), shell));
  ASSERT_TRUE(waitUntil([&] { return !f.state->offlineRestored(); }));
  ASSERT_TRUE(waitUntil([&] { return !before; })) << "the dashboard is made anew";
  EXPECT_EQ(shell->currentPage()->objectName(), "dashboard-page");
  EXPECT_TRUE(waitUntil([&] { return f.service.count("GET", "/api/v1/statistics/overview") > asked; }));
}

// Cards layout at 1000 wide: the top bar shows its eyebrow and the dashboard's title. Each opener
// pushes its page, and the page is popped before the next click so every click starts from the
// shell. The rail carries its own settings button beside the top bar's.
TEST(HomeShell, TheTopBarAndTheRailOpenToolsAndSettings) {
  AppFixture f(LocalMediaLayout::cards);
  f.startSignedIn(3, {1000, 760});
  HomeShell* shell = shellOf(f);
  EXPECT_TRUE(f.find(QStringLiteral("home-top-bar-eyebrow"), shell)->isVisible());
  EXPECT_EQ(f.find<QLabel>(QStringLiteral("home-top-bar-title"), shell)->text(), "概览");
  const std::pair<const char*, const char*> openers[] = {
      {"open-learning-tools", "learning-tools-page"},
      {"open-settings", "settings-page"},
      {"open-settings-rail", "settings-page"},
  };
  for (const auto& [button, page] : openers) {
    click(f.find(QString::fromLatin1(button), shell));
    EXPECT_EQ(f.top()->objectName(), page) << button;
    // pop must report that it removed the pushed page, or the next opener would start from the
    // wrong top.
    EXPECT_TRUE(f.navigator().pop(f.top())) << button;
  }
}

// The account button of a signed-in user opens the profile dialog rather than the login. Its four
// lines show the restored account's values, with the phone shown as unbound. Closing the dialog
// leaves the session signed in.
TEST(HomeShell, TheProfileShowsTheAccountAndCloses) {
  AppFixture f;
  f.startSignedIn(3);
  HomeShell* shell = shellOf(f);
  click(f.find(QStringLiteral("home-account"), shell));
  auto* dialog = f.find<QDialog>(QStringLiteral("profile-dialog"), shell);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  const std::pair<const char*, const char*> lines[] = {
      {"profile-account", "账号：dora"},
      {"profile-email", "邮箱：dora@example.com"},
      {"profile-phone", "手机：未绑定"},
      {"profile-role", "角色：user"},
  };
  for (const auto& [name, text] : lines)
    EXPECT_EQ(f.find<QLabel>(QString::fromLatin1(name), dialog)->text(), QString::fromUtf8(text));
  click(f.find(QStringLiteral("profile-close"), dialog));
  // A short wait lets anything triggered by the close run before the phase is checked.
  QTest::qWait(50);
  EXPECT_EQ(f.state->phase(), SessionPhase::signedIn);
}

// An empty phone, a blank phone and a null phone all show the same unbound text. Only a real
// number is shown as given.
TEST(HomeShell, AnEmptyPhoneIsShownAsUnbound) {
  const std::pair<const char*, const char*> phones[] = {
      {R"("phone":"")", "手机：未绑定"},
      {R"("phone":"  ")", "手机：未绑定"},
      {R"("phone":null)", "手机：未绑定"},
      {R"("phone":"13800000000")", "手机：13800000000"},
  };
  for (const auto& [field, shown] : phones) {
    SCOPED_TRACE(field);
    // A fresh fixture per row. The /me answer is built by splicing the row's phone field into the
    // JSON object before its closing brace.
    AppFixture f;
    f.routeAccount(3);
    f.service.on("GET", "/api/v1/me", 200,
                 QByteArray(R"({"id":3,"username":"dora","role":"user",)") + field + "}");
    f.secrets.entries()[kAccessTokenKey] = QStringLiteral("A1");
    f.secrets.entries()[kRefreshTokenKey] = QStringLiteral("R1");
    // Mounting with both tokens stored, then restoring, fetches the account through /me rather
    // than logging in. The profile therefore shows the row's phone field.
    f.mount();
    awaitTask(f.state->restore());
    HomeShell* shell = shellOf(f);
    ASSERT_NE(shell, nullptr);
    click(f.find(QStringLiteral("home-account"), shell));
    auto* dialog = f.find<QDialog>(QStringLiteral("profile-dialog"), shell);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("profile-phone"), dialog)->text(),
              QString::fromUtf8(shown));
    click(f.find(QStringLiteral("profile-close"), dialog));
  }
}

namespace {

// The account file before sign-out: absent, holding two queued answers, or not valid JSON.
enum class Queue { none, twoAnswers, unreadable };

// asked says whether the confirmation question should appear; signedOut gives the expected end
// state.
struct SignOutCase {
  const char* name;
  Queue queue;
  bool confirm;  // the answer to the question, when it is asked
  bool asked;
  bool signedOut;
};

class SignOutTable : public testing::TestWithParam<SignOutCase> {};

}  // namespace

// Sign-out from the profile happens at once with no queue. With queued or unreadable data a
// question comes first, and nothing is removed until it is answered. Rejecting keeps the session
// and the file byte for byte, and sends no logout request. Accepting signs out and deletes the
// account file.
TEST_P(SignOutTable, AsksBeforeQueuedAnswersAreRemoved) {
  const SignOutCase& c = GetParam();
  AppFixture f;
  f.startSignedIn(3);
  if (c.queue == Queue::twoAnswers) f.writeQueue(3, 2);
  if (c.queue == Queue::unreadable) f.support.writeFile(AppFixture::accountFile(3), "{not json");
  // The file's bytes before the sign-out, compared afterwards to show the kept queue was not
  // rewritten.
  const QByteArray before =
      c.queue == Queue::none ? QByteArray() : f.support.readFile(AppFixture::accountFile(3));
  HomeShell* shell = shellOf(f);

  click(f.find(QStringLiteral("home-account"), shell));
  auto* profile = f.find<QDialog>(QStringLiteral("profile-dialog"), shell);
  ASSERT_NE(profile, nullptr);
  click(f.find(QStringLiteral("profile-sign-out"), profile));

  MessageDialog* question = nullptr;
  // Either outcome ends the wait: the question appearing, or an immediate sign-out with no
  // question.
  const bool settled = waitUntil([&] {
    question = f.view->findChild<MessageDialog*>();
    return question || f.state->phase() == SessionPhase::signedOut;
  });
  ASSERT_TRUE(settled);
  EXPECT_EQ(question != nullptr, c.asked);
  if (question) {
    EXPECT_EQ(question->windowTitle(), "还有待同步练习");
    EXPECT_EQ(question->textLabel()->text(), "退出将清理当前账号的本机下载与尚未同步的作答，是否退出？");
    EXPECT_EQ(question->acceptButton()->text(), "退出并清理");
    EXPECT_EQ(question->rejectButton()->text(), "保留记录");
    EXPECT_TRUE(f.support.exists(AppFixture::accountFile(3))) << "nothing removed before the answer";
    click(c.confirm ? question->acceptButton() : question->rejectButton());
  }
  if (c.signedOut) {
    ASSERT_TRUE(waitUntil([&] {
      return f.state->phase() == SessionPhase::signedOut &&
             !f.support.exists(AppFixture::accountFile(3));
    }));
  } else {
    // Nothing is expected to change here, so a fixed wait gives any wrongly started sign-out time
    // to show.
    QTest::qWait(100);
    EXPECT_EQ(f.state->phase(), SessionPhase::signedIn);
    EXPECT_EQ(f.support.readFile(AppFixture::accountFile(3)), before) << "the queue is kept";
    EXPECT_EQ(f.service.count("POST", "/api/v1/auth/logout"), 0);
  }
}

// No queue signs out without asking. Two queued answers ask, and the answer decides. An unreadable
// queue is treated like a non-empty one and asks; here the question is rejected.
INSTANTIATE_TEST_SUITE_P(
    Queues, SignOutTable,
    testing::Values(SignOutCase{"EmptyQueueSignsOutAtOnce", Queue::none, false, false, true},
                    SignOutCase{"TwoQueuedKeepRecords", Queue::twoAnswers, false, true, false},
                    SignOutCase{"TwoQueuedLeaveAndClear", Queue::twoAnswers, true, true, true},
                    SignOutCase{"UnreadableQueueAsksToo", Queue::unreadable, false, true, false}),
    [](const testing::TestParamInfo<SignOutCase>& info) { return std::string(info.param.name); });

namespace {

// QApplication::focusWidget reports a widget only for the active window, so keyboard tests
// activate the view before pressing keys.
void activate(AppFixture& f) {
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
}

// A key to whatever has the focus, as the keyboard sends it.
void press(AppFixture& f, Qt::Key key) {
  QWidget* focused = QApplication::focusWidget();
  // Falls back to the top page when no widget has the focus.
  QTest::keyClick(focused ? focused : f.top(), key);
}

struct LibraryBackCase {
  const char* name;
  LocalMediaLayout layout;
  bool guest;  // the shell pushed by the guest entry, else the root's
};

class LibraryBackTable : public testing::TestWithParam<LibraryBackCase> {};

}  // namespace

// The shared library home gets one file in the album "Shows", and destination 6 is opened by
// keyboard. The album is entered through the overview's row in classic, or its chip in cards. The
// first Esc must only leave the album, keeping the shell, the page and the focus. The second Esc
// at the albums pops a guest's pushed shell back to the login, but leaves the root's shell in
// place.
TEST_P(LibraryBackTable, EscInAnAlbumOfTheShellsLibraryGoesBackToTheAlbums) {
  const LibraryBackCase& c = GetParam();
  SharedLibraryHome home;
  home.import(QStringLiteral("Shows"), QStringLiteral("Friends.mp3"));
  AppFixture f(c.layout);
  if (c.guest) f.startSignedOut({1280, 720});
  else f.startSignedIn(3, {1280, 720});
  activate(f);
  if (c.guest) {
    f.find(QStringLiteral("login-skip"))->setFocus(Qt::TabFocusReason);
    // Return on the focused skip button pushes the guest shell, as a keyboard user would.
    press(f, Qt::Key_Return);
  }
  HomeShell* shell = shellOf(f);
  ASSERT_NE(shell, nullptr);
  // Navigator depth with the shell in place, so the first Esc can be shown to pop nothing.
  const int depth = f.navigator().pushedCount();
  f.find(QStringLiteral("navigation-rail-item-6"), shell)->setFocus(Qt::TabFocusReason);
  press(f, Qt::Key_Return);
  auto* library = qobject_cast<LocalMediaLibraryPage*>(shell->currentPage());
  ASSERT_NE(library, nullptr);
  // Waits until the library has loaded and lists the imported item.
  ASSERT_TRUE(waitUntil([&] { return !library->loading() && !library->items().isEmpty(); }));
  QTest::qWait(20);  // new rows and chips show on the next turn

  // Into the album by keyboard: its row of the overview, or its chip.
  if (c.layout == LocalMediaLayout::classic) {
    // The overview holds only the one album, so Return on the list view enters "Shows".
    library->listView()->setFocus(Qt::TabFocusReason);
  } else {
    f.find(QStringLiteral("chip-Shows"), library)->setFocus(Qt::TabFocusReason);
  }
  press(f, Qt::Key_Return);
  ASSERT_EQ(library->album(), QStringLiteral("Shows"));

  press(f, Qt::Key_Escape);
  QTest::qWait(50);
  ASSERT_EQ(f.navigator().pushedCount(), depth) << "the shell stays";
  ASSERT_EQ(shellOf(f), shell);
  // album() is optional, and nullopt means the overview of albums is shown.
  EXPECT_EQ(library->album(), std::nullopt) << "back at the albums";
  EXPECT_EQ(shell->currentPage(), library);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(library->isAncestorOf(QApplication::focusWidget())) << "the focus stays in the library";

  // At the albums, Esc leaves a pushed shell; the root's stays.
  press(f, Qt::Key_Escape);
  QTest::qWait(50);
  if (c.guest) {
    EXPECT_EQ(f.top()->objectName(), "login-page");
  } else {
    EXPECT_EQ(shellOf(f), shell);
    EXPECT_EQ(shell->currentPage(), library);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shells, LibraryBackTable,
    testing::Values(LibraryBackCase{"GuestClassic", LocalMediaLayout::classic, true},
                    LibraryBackCase{"GuestCards", LocalMediaLayout::cards, true},
                    LibraryBackCase{"SignedInClassic", LocalMediaLayout::classic, false},
                    LibraryBackCase{"SignedInCards", LocalMediaLayout::cards, false}),
    [](const testing::TestParamInfo<LibraryBackCase>& info) { return std::string(info.param.name); });

// The logout request is held on the fake service so the waiting state can be inspected. The
// account button swaps its avatar for a waiting sign, shows a waiting label and is disabled, while
// the phase is still signedIn. Releasing a 200 answer lands on the login page, whose identifier
// field has the focus and takes typed text.
TEST(HomeShell, ASlowSignOutShowsItsWaitAndTheSignInScreenTakesTheKeyboard) {
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(localMediaLayoutName(layout).toStdString());
    AppFixture f(layout);
    f.startSignedIn(3, {1280, 720});
    f.service.on("POST", "/api/v1/auth/logout", FakeAnswer::hold());
    activate(f);
    HomeShell* shell = shellOf(f);
    auto* account = f.find<QAbstractButton>(QStringLiteral("home-account"), shell);
    account->setFocus(Qt::TabFocusReason);
    press(f, Qt::Key_Return);
    auto* profile = f.find<QDialog>(QStringLiteral("profile-dialog"), shell);
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(profile));
    f.find(QStringLiteral("profile-sign-out"), profile)->setFocus(Qt::TabFocusReason);
    press(f, Qt::Key_Return);

    // Returns once the held logout request has reached the service. No question comes first
    // because no queue was written, so the sign-out goes straight on.
    ASSERT_TRUE(f.service.waitForHeld(1));
    auto* waiting = f.find(QStringLiteral("home-account-waiting"), shell);
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->isVisible()) << "a waiting sign while the service is told";
    EXPECT_FALSE(f.find(QStringLiteral("home-account-avatar"), shell)->isVisible());
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("home-account-label"), shell)->text(), "正在退出…");
    EXPECT_FALSE(account->isEnabled()) << "no second sign-out meanwhile";
    // The phase changes only once the service has answered the logout.
    EXPECT_EQ(f.state->phase(), SessionPhase::signedIn);

    f.service.releaseOldest(FakeAnswer(200, "{}"));
    ASSERT_TRUE(waitUntil([&] { return f.top() && f.top()->objectName() == "login-page"; }));
    QTest::qWait(50);
    auto* identifier = f.find<QLineEdit>(QStringLiteral("login-identifier"));
    EXPECT_EQ(QApplication::focusWidget(), identifier) << "the first field takes the keyboard";
    EXPECT_TRUE(identifier->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dora"));
    EXPECT_EQ(identifier->text(), "dora");
  }
}

// At start-up and after signing in the keys start on a named control a screen reader reads (the
// screen's field, else the chosen destination), never on an unnamed container.
TEST(HomeShell, StartUpAndSignInLeaveTheFocusOnANamedControl) {
  // Two starts: already signed in at start-up, or signing in by keyboard from the login page.
  // Either way the focus must land inside the shell on a widget whose accessible role is not
  // Client and whose accessible name is not empty.
  for (const bool signIn : {false, true}) {
    SCOPED_TRACE(signIn ? "after signing in" : "at start-up");
    AppFixture f;
    if (signIn) {
      f.routeAccount(3);
      f.startSignedOut({1280, 720});
    } else {
      f.startSignedIn(3, {1280, 720});
    }
    activate(f);
    if (signIn) {
      auto* identifier = f.find<QLineEdit>(QStringLiteral("login-identifier"));
      QTest::keyClicks(identifier, QStringLiteral("dora"));
      auto* password = f.find<QLineEdit>(QStringLiteral("login-password"));
      password->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(password, QStringLiteral("secret"));
      // Return in the password field submits the form. The account was routed before start, so the
      // login succeeds.
      QTest::keyClick(password, Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return shellOf(f) != nullptr; }));
    QTest::qWait(50);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(shellOf(f)->isAncestorOf(focused));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(iface->role(), QAccessible::Client) << focused->metaObject()->className() << " "
                                                  << focused->objectName().toStdString();
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << focused->objectName().toStdString();
  }
}

// Esc, Esc in a destination's field leaves the focus on the destination itself: the top bar rings
// its title then, in the layout's colour, around the title's text, and Tab takes the ring away.
TEST(HomeShell, ADestinationHoldingTheFocusRingsTheTopBarsTitle) {
  // Opens courses by keyboard and types into its search field, then presses Esc twice. The focus
  // must end on a widget Tab cannot reach. The top bar then shows its title-focus widget over the
  // title, in the layout's ring colour, and a Tab hides it again.
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(int(layout));
    AppFixture f(layout);
    f.startSignedIn(3, {1280, 720});
    activate(f);
    HomeShell* shell = shellOf(f);
    f.find(QStringLiteral("navigation-rail-item-1"), shell)->setFocus(Qt::TabFocusReason);
    press(f, Qt::Key_Return);
    auto* search = f.find<QLineEdit>(QStringLiteral("courses-search"), shell);
    ASSERT_TRUE(waitUntil([&] { return search->isVisible(); }));
    search->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(search, QStringLiteral("abc"));
    press(f, Qt::Key_Escape);
    press(f, Qt::Key_Escape);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    // A focus policy without TabFocus marks the destination itself rather than one of its
    // controls.
    ASSERT_FALSE(focused->focusPolicy() & Qt::TabFocus) << "a control has the focus: " << focused->objectName().toStdString();
    QWidget* bar = f.find(QStringLiteral("home-top-bar"), shell);
    auto* title = f.find<QLabel>(QStringLiteral("home-top-bar-title"), bar);
    QWidget* ring = bar->findChild<QWidget*>(QStringLiteral("app-bar-title-focus"));
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ring->isVisible(); })) << "the destination holds the focus unseen";
    // The ring covers the title's top-left corner, so it surrounds the title's text rather than
    // sitting elsewhere on the bar.
    EXPECT_TRUE(ring->geometry().contains(title->geometry().topLeft()));
    const QColor colour = layout == LocalMediaLayout::classic ? style::kClassicFocusRing : style::kCardsFocusRing;
    const QImage shot = bar->grab().toImage();
    // Samples the ring's left edge at its vertical centre in the rendered bar.
    EXPECT_EQ(shot.pixelColor(ring->geometry().left(), ring->geometry().center().y()), colour);
    press(f, Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return ring->isHidden(); }));
  }
}

// The bottom bar is made with the shell, before any page: Tab still reaches it after everything a
// page shows (also what the page adds once its load has answered), as it is drawn below them.
TEST(HomeShell, TabWalksTheTopBarThePageAndTheBottomBarInTheOrderTheyAreDrawn) {
  // At 800 wide the cards layout shows the bottom bar, since this is below 900. Each of
  // destinations 1 to 3 is opened by Return on the bar and settled so the page's loaded content
  // exists. Tab is then walked from the learning-tools button until the focus returns to it.
  AppFixture f(LocalMediaLayout::cards);
  f.startSignedIn(3, {800, 600});
  activate(f);
  HomeShell* shell = shellOf(f);
  auto* bar = f.find<BottomNavigationBar>(QStringLiteral("home-bottom-bar"), shell);
  QWidget* topBar = f.find(QStringLiteral("home-top-bar"), shell);
  ASSERT_TRUE(bar->isVisible());
  for (const int destination : {1, 2, 3}) {
    SCOPED_TRACE(destination);
    bar->item(destination)->setFocus(Qt::TabFocusReason);
    press(f, Qt::Key_Return);
    ASSERT_EQ(shell->selectedIndex(), destination);
    f.settle();
    QWidget* page = shell->currentPage();
    QWidget* start = f.find(QStringLiteral("open-learning-tools"), topBar);
    start->setFocus(Qt::TabFocusReason);
    // The parts in the order Tab reaches them: T top bar, P page, B bottom bar.
    QString parts = QStringLiteral("T");
    QStringList names;
    // 150 presses bound the walk in case the chain never returns to the start.
    for (int i = 0; i < 150; ++i) {
      press(f, Qt::Key_Tab);
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      if (focused == start) break;
      names << focused->objectName();
      const QChar part = topBar->isAncestorOf(focused) ? 'T'
                         : page->isAncestorOf(focused) ? 'P'
                         : bar->isAncestorOf(focused)  ? 'B'
                                                       : '?';
      if (parts.back() != part) parts += part;
    }
    // The joined object names show the whole chain when the order is wrong.
    EXPECT_EQ(parts, "TPB") << names.join(' ').toStdString();
  }
}
