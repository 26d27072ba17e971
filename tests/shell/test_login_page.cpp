// The sign-in screen over the fake service: checking on submit, failures, busy, the split view,
// the registration return and the secure store's message.

#include <QAccessible>
#include <QApplication>
#include <QAction>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/announcements.h"
#include "support/app_fixture.h"
#include "base/json.h"
#include "shell/login_page.h"
#include "ui/busy_button.h"
#include "ui/snack_bar.h"
#include "ui/theme_colors.h"

namespace {

// The secure store's failure message, shared by the failure table's keyring row and the restore
// test so both compare against the same text.
const QString kKeyringText = QStringLiteral("无法访问系统密钥环，请确认密钥环服务已启动并已解锁");

// A signed-out app whose top page is the sign-in page. The accessors look each widget up by object
// name on every call. `page` is null when the top page is not a LoginPage, which is why tests
// assert on it first.
struct LoginScreen {
  AppFixture f;
  LoginPage* page = nullptr;

  // The default 1000×760 classic window never splits; the split table shows that only the cards
  // layout at 850 px or wider does.
  explicit LoginScreen(LocalMediaLayout layout = LocalMediaLayout::classic,
                       QSize size = {1000, 760})
      : f(layout) {
    f.startSignedOut(size);
    // Only valid after startSignedOut, which is what puts a page on top.
    page = qobject_cast<LoginPage*>(f.top());
  }
  QLineEdit* identifier() const { return f.find<QLineEdit>(QStringLiteral("login-identifier")); }
  QLineEdit* password() const { return f.find<QLineEdit>(QStringLiteral("login-password")); }
  QLabel* label(const char* name) const { return f.find<QLabel>(QString::fromLatin1(name)); }
  QWidget* widget(const char* name) const { return f.find(QString::fromLatin1(name)); }
  // The text under a field, empty when it shows none.
  QString fieldError(const char* field) const {
    // Returns empty both when the label is missing and when it is hidden, so an expected empty
    // error passes in either case.
    QLabel* error = label(field);
    return error && error->isVisible() ? error->text() : QString();
  }
  // Text only while the box is visible, so matching an expected message also proves the box is
  // shown.
  QString errorBox() const {
    QLabel* box = label("login-error");
    return box->isVisible() ? box->text() : QString();
  }
  void submit(const QString& id, const QString& pw) {
    typeInto(identifier(), id);
    typeInto(password(), pw);
    click(widget("login-submit"));
  }
};

// One row of the form table. An empty error means that field shows none; a null `sentIdentifier`
// means the submit must reach no request at all.
struct FormCase {
  const char* name;
  const char* identifier;
  const char* password;
  const char* identifierError;
  const char* passwordError;
  const char* sentIdentifier;  // null: nothing sent
};

class LoginFormTable : public testing::TestWithParam<FormCase> {};

}  // namespace

// Errors must appear only after the submit click, never while typing. Only the row with a valid
// form goes on to sign in.
TEST_P(LoginFormTable, ChecksTheFieldsOnlyOnSubmit) {
  const FormCase& c = GetParam();
  LoginScreen s;
  ASSERT_NE(s.page, nullptr);
  // Prepares the fake service for account 3 so the one sending row can reach the signed-in phase
  // checked below.
  s.f.routeAccount(3);
  // Created before any typing, so a count of exactly one is the sign-in itself.
  QSignalSpy notified(s.f.state.get(), &AppState::changed);
  AnnouncementLog log;
  typeInto(s.identifier(), QString::fromUtf8(c.identifier));
  typeInto(s.password(), QString::fromUtf8(c.password));
  EXPECT_EQ(s.fieldError("login-identifier-error"), "") << "no checking while typing";
  click(s.widget("login-submit"));
  EXPECT_EQ(s.fieldError("login-identifier-error"), QString::fromUtf8(c.identifierError));
  EXPECT_EQ(s.fieldError("login-password-error"), QString::fromUtf8(c.passwordError));
  // The errors are announced once, together, and again when Enter in the password asks again.
  QStringList errors;
  // Builds the single expected announcement. For BothEmpty the two messages are joined by a space
  // into one entry; EmptyPassword yields only the password message; the trimmed row yields an
  // empty list, so nothing may be announced.
  for (const char* error : {c.identifierError, c.passwordError})
    if (*error) errors << QString::fromUtf8(error);
  if (!errors.isEmpty()) errors = QStringList{errors.join(u' ')};
  EXPECT_EQ(log.said(), errors);
  // Rows that send nothing also check that Enter in the password repeats the same announcement,
  // and that after a short wait the service has still seen no request.
  if (!c.sentIdentifier) {
    log.clear();
    QTest::keyClick(s.password(), Qt::Key_Return);
    EXPECT_EQ(log.said(), errors);
    QTest::qWait(20);
    EXPECT_EQ(s.f.service.requests().size(), 0);
    return;
  }
  ASSERT_TRUE(waitUntil([&] { return notified.count() == 1; }));
  EXPECT_EQ(s.f.state->phase(), SessionPhase::signedIn);
  // The first login request's JSON body. "  dora " arrives as "dora", but the spaces-only password
  // arrives unchanged, so the password is neither trimmed nor rejected for being blank.
  const JsonValue body = parseJson(s.f.service.requestsTo("POST", "/api/v1/auth/login")[0].body);
  EXPECT_EQ(body["identifier"].toString(), QString::fromUtf8(c.sentIdentifier));
  EXPECT_EQ(body["password"].toString(), QString::fromUtf8(c.password)) << "sent as typed";
}

// SpacesOnlyIdentifier shows that an identifier of blanks counts as empty, while the last row
// shows that a blank password does not.
INSTANTIATE_TEST_SUITE_P(
    Fields, LoginFormTable,
    testing::Values(FormCase{"SpacesOnlyIdentifier", "   ", "pw", "请输入账号", "", nullptr},
                    FormCase{"EmptyPassword", "dora", "", "", "请输入密码", nullptr},
                    FormCase{"BothEmpty", "", "", "请输入账号", "请输入密码", nullptr},
                    FormCase{"TrimmedIdentifierSpacesPassword", "  dora ", "   ", "", "", "dora"}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

namespace {

// `answer` is what the fake service replies to the login. `keyringFails` makes every secure-store
// write fail. `shown` is the text expected in the error box and in the single announcement.
struct FailureCase {
  const char* name;
  FakeAnswer answer;
  bool keyringFails;
  QString shown;
};

class LoginFailureTable : public testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(LoginFailureTable, ShowsTheFailureInTheErrorBoxAndStaysIdle) {
  const FailureCase& c = GetParam();
  LoginScreen s;
  s.f.service.on("POST", "/api/v1/auth/login", c.answer);
  // With writes refused, even a 200 answer carrying tokens must leave the session signed out.
  if (c.keyringFails) s.f.secrets.failAll(MemorySecureStore::Operation::Write);
  AnnouncementLog log;
  s.submit(QStringLiteral("dora"), QStringLiteral("secret"));
  // Waits for the busy state to end, since each failure arrives asynchronously.
  ASSERT_TRUE(waitUntil([&] { return !s.page->isBusy(); }));
  EXPECT_EQ(s.errorBox(), c.shown);
  EXPECT_EQ(log.said(), QStringList{c.shown});
  EXPECT_EQ(s.f.state->phase(), SessionPhase::signedOut);
  EXPECT_TRUE(s.widget("login-submit")->isEnabled());
  EXPECT_EQ(s.password()->text(), "secret") << "the form keeps its input";
}

// Covers a 401, a 429, a closed connection, and a successful answer whose tokens cannot be stored;
// every row ends signed out.
INSTANTIATE_TEST_SUITE_P(
    Failures, LoginFailureTable,
    testing::Values(
        FailureCase{"WrongCredentials", FakeAnswer(401, R"({"code":"INVALID_CREDENTIALS"})"),
                    false, QStringLiteral("账号或密码错误")},
        FailureCase{"RateLimited", FakeAnswer(429, R"({"code":"RATE_LIMITED"})"), false,
                    QStringLiteral("请求过于频繁，请稍后再试")},
        FailureCase{"Unreachable", FakeAnswer::close(), false,
                    QStringLiteral("无法连接服务，请检查网络和服务器地址")},
        FailureCase{"KeyringRefusesTheTokens",
                    FakeAnswer(200, R"({"access_token":"A1","refresh_token":"R1"})"), true,
                    kKeyringText}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The login request is held open, so the page stays busy while a second Enter and a click are
// tried.
TEST(LoginPage, ASecondEnterWhileBusySendsNothing) {
  LoginScreen s;
  s.f.service.on("POST", "/api/v1/auth/login", FakeAnswer::hold());
  // Answers the account lookup that follows a successful login, so the released request can
  // complete the sign-in.
  s.f.service.on("GET", "/api/v1/me", 200, R"({"id":3,"username":"dora"})");
  typeInto(s.identifier(), QStringLiteral("dora"));
  typeInto(s.password(), QStringLiteral("secret"));
  QTest::keyClick(s.password(), Qt::Key_Return);
  // Waiting until the first request is held makes the later count of one mean the extra presses
  // were ignored, not merely not yet sent.
  ASSERT_TRUE(s.f.service.waitForHeld(1));
  QTest::keyClick(s.password(), Qt::Key_Return);
  click(s.widget("login-submit"));
  QTest::qWait(50);
  EXPECT_EQ(s.f.service.count("POST", "/api/v1/auth/login"), 1);

  // Busy: signing in, the guest entry and the registration wait; the rest stays usable.
  auto* submit = s.f.find<BusyButton>(QStringLiteral("login-submit"));
  EXPECT_TRUE(submit->isBusy());
  EXPECT_TRUE(submit->text().isEmpty()) << "the spinner replaces the label";
  // The three actions that would start or replace a session are disabled while busy.
  for (const char* name : {"login-submit", "login-skip", "login-register"})
    EXPECT_FALSE(s.widget(name)->isEnabled()) << name;
  // Navigation to other screens and the two fields stay usable during the wait.
  for (const char* name :
       {"login-local-media", "login-forgot-password", "open-settings", "login-identifier",
        "login-password"})
    EXPECT_TRUE(s.widget(name)->isEnabled()) << name;

  // Created after the busy checks, so only the completion of the sign-in is counted.
  QSignalSpy notified(s.f.state.get(), &AppState::changed);
  s.f.service.releaseOldest(FakeAnswer(200, R"({"access_token":"A1","refresh_token":"R1"})"));
  ASSERT_TRUE(waitUntil([&] { return notified.count() == 1; }));
  EXPECT_EQ(s.f.state->phase(), SessionPhase::signedIn);
  // Still one request after completion: nothing queued up behind the busy state.
  EXPECT_EQ(s.f.service.count("POST", "/api/v1/auth/login"), 1);
}

// On the root, the guest entry and settings are shown, the back arrow is hidden, and the
// identifier has focus. Each opened screen is popped so the next click acts on the sign-in page
// again.
TEST(LoginPage, TheRootsScreenHasTheGuestEntryAndNoBackArrow) {
  LoginScreen s;
  EXPECT_TRUE(s.widget("login-skip")->isVisible());
  EXPECT_FALSE(s.widget("app-bar-back")->isVisible());
  EXPECT_TRUE(s.widget("open-settings")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), s.identifier()) << "the identifier is focused";
  click(s.widget("open-settings"));
  EXPECT_EQ(s.f.top()->objectName(), "settings-page");
  s.f.navigator().pop(s.f.top());
  click(s.widget("login-local-media"));
  EXPECT_EQ(s.f.top()->objectName(), "local-media-library-page");
  s.f.navigator().pop(s.f.top());
  click(s.widget("login-forgot-password"));
  EXPECT_EQ(s.f.top()->objectName(), "password-reset-page");
}

// "显示密码" is the Tab stop after the password, a check box by name and role, pressed by Space
// or Enter, with the theme's ring while it has the focus; Tab goes on from it.
TEST(LoginPage, ThePasswordIsShownByKeyboardThroughItsCheckBox) {
  // Repeated in both layouts because each arranges the form differently.
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(layout == LocalMediaLayout::classic ? "classic" : "cards");
    LoginScreen s(layout);
    // Keyboard events and focus changes need an active window; without it Tab would not move the
    // focus.
    QApplication::setActiveWindow(s.f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.f.view.get()));
    s.password()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.password(), Qt::Key_Tab);
    QWidget* toggle = QApplication::focusWidget();
    ASSERT_NE(toggle, nullptr);
    ASSERT_EQ(toggle->objectName(), "login-password-toggle-button") << toggle->metaObject()->className();
    // The toggle sits inside the password field, which is why the final check uses isAncestorOf
    // rather than plain equality.
    ASSERT_EQ(toggle->parentWidget(), s.password());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("显示密码"));
    EXPECT_EQ(read->role(), QAccessible::CheckBox);
    EXPECT_TRUE(read->state().checkable);
    EXPECT_FALSE(read->state().checked);

    // The grabbed image's top-middle pixel must be the theme's focus-ring colour while the toggle
    // holds focus.
    const QImage ring = toggle->grab().toImage();
    const QColor color = focusRingOf(toggle);
    EXPECT_EQ(ring.pixelColor(ring.width() / 2, 0), color) << "the ring along the top edge";

    // Space shows the text and marks the check box checked; Return then hides it again. Focus
    // stays on the toggle throughout.
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_EQ(s.password()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().checked);
    EXPECT_EQ(QApplication::focusWidget(), toggle);
    QTest::keyClick(toggle, Qt::Key_Return);
    EXPECT_EQ(s.password()->echoMode(), QLineEdit::Password);
    QTest::keyClick(toggle, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), s.password());
    EXPECT_FALSE(s.password()->isAncestorOf(QApplication::focusWidget())) << "Tab goes on";
  }
}

// Triggers the action directly, without the keyboard. After showing, the tooltip switches to the
// hide wording.
TEST(LoginPage, ThePasswordToggleShowsAndHidesTheText) {
  LoginScreen s;
  auto* toggle = s.f.find<QAction>(QStringLiteral("login-password-toggle"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(s.password()->echoMode(), QLineEdit::Password);
  toggle->trigger();
  EXPECT_EQ(s.password()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(toggle->toolTip(), "隐藏密码");
  toggle->trigger();
  EXPECT_EQ(s.password()->echoMode(), QLineEdit::Password);
}

namespace {

struct SplitCase {
  const char* name;
  LocalMediaLayout layout;
  int width;
  bool split;
};

class LoginSplitTable : public testing::TestWithParam<SplitCase> {};

}  // namespace

// Checks both the page's split flag and the panel's visibility. When split, the form and the panel
// must be equal halves.
TEST_P(LoginSplitTable, ShowsTheVisualPanelOnlyInTheWideCardsLayout) {
  const SplitCase& c = GetParam();
  LoginScreen s(c.layout, {c.width, 760});
  QWidget* visual = s.widget("login-visual");
  EXPECT_EQ(s.page->isSplit(), c.split);
  EXPECT_EQ(visual->isVisible(), c.split);
  if (c.split) {
    QWidget* form = s.widget("login-form-area");
    // The wait's result is ignored; the one-pixel tolerance below allows for an odd width that
    // cannot be halved evenly.
    waitUntil([&] { return visual->width() == form->width(); }, 500);
    EXPECT_LE(std::abs(visual->width() - form->width()), 1)
        << "two equal halves: " << visual->width() << " and " << form->width();
    const QImage shot = visual->grab().toImage();
    // The bottom-left pixel of the panel must be its fixed dark colour.
    EXPECT_EQ(shot.pixelColor(4, shot.height() - 4), QColor(0x18, 0x23, 0x1E)) << "the dark panel";
  }
}

// 849 and 850 bracket the split threshold in the cards layout; classic stays unsplit even at 1400.
INSTANTIATE_TEST_SUITE_P(
    Widths, LoginSplitTable,
    testing::Values(SplitCase{"Cards849", LocalMediaLayout::cards, 849, false},
                    SplitCase{"Cards850", LocalMediaLayout::cards, 850, true},
                    SplitCase{"Classic1400", LocalMediaLayout::classic, 1400, false}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The open page rearranges itself when the setting changes, without being reopened.
TEST(LoginPage, SwitchingTheLayoutRearrangesTheOpenScreen) {
  LoginScreen s(LocalMediaLayout::classic, {1000, 760});
  EXPECT_FALSE(s.page->isSplit());
  awaitTask(s.f.state->appearance().selectLayout(LocalMediaLayout::cards));
  EXPECT_TRUE(s.page->isSplit());
}

// A layout change shows the old look fading into the new one: a cover that takes no input, a
// picture between the two colours on the way, and the new colours once it has gone.
TEST(LoginPage, ALayoutChangeFadesFromTheOldLookIntoTheNew) {
  LoginScreen s(LocalMediaLayout::classic, {1000, 760});
  QWidget* root = s.f.find(QStringLiteral("mirevale-root"));
  ASSERT_NE(root, nullptr);
  // A sampled point 4 px inside the bottom-left corner, read before, during and after the fade.
  const QPoint corner(4, root->height() - 4);
  const QColor before = root->grab().toImage().pixelColor(corner);
  QElapsedTimer since;
  QPointer<QWidget> cover;
  bool takesNoInput = false;
  // Reacts only to the first change signal. It starts the timer, captures the cover, and records
  // whether the cover ignores the mouse and spans the whole root.
  QObject::connect(&s.f.state->appearance(), &AppearanceSettings::changed, root, [&] {
    if (since.isValid()) return;
    since.start();
    cover = root->findChild<QWidget*>(QStringLiteral("theme-transition"));
    takesNoInput = cover && cover->testAttribute(Qt::WA_TransparentForMouseEvents) &&
                   cover->geometry() == root->rect();
  });
  // The task is kept rather than awaited, so the fade can be sampled while it runs.
  QCoro::Task<bool> selecting = s.f.state->appearance().selectLayout(LocalMediaLayout::cards);
  ASSERT_TRUE(waitUntil([&] { return since.isValid(); }));
  ASSERT_TRUE(cover) << "the change is shown at once, without a fade";
  EXPECT_TRUE(takesNoInput);
  QList<QColor> onTheWay;
  // Samples every 20 ms until the QPointer goes null when the cover is destroyed, or until 3 s
  // have passed.
  while (cover && since.elapsed() < 3000) {
    onTheWay << root->grab().toImage().pixelColor(corner);
    QTest::qWait(20);
  }
  EXPECT_FALSE(cover) << "the cover stays";
  // The fade must last at least 180 ms, and at least one sample must differ from both the start
  // and end colours.
  EXPECT_GE(since.elapsed(), 180);
  const QColor after = root->grab().toImage().pixelColor(corner);
  EXPECT_NE(after, before);
  EXPECT_TRUE(std::any_of(onTheWay.begin(), onTheWay.end(),
                          [&](const QColor& c) { return c != before && c != after; }))
      << "no picture between the two looks";
  EXPECT_TRUE(awaitTask(std::move(selecting)));
}

// Typed at once, the first keys land in the account field.
TEST(LoginPage, TheAccountFieldHasTheFocusWhenTheScreenOpens) {
  // The window must be active for typed keys to reach the focused field.
  LoginScreen s;
  QApplication::setActiveWindow(s.f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.f.view.get()));
  EXPECT_TRUE(s.identifier()->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dora"));
  EXPECT_EQ(s.identifier()->text(), "dora");
}

// First the user returns from registration without registering; then a registration succeeds and
// fills the identifier.
TEST(LoginPage, ARegistrationReturnFillsTheIdentifierAndSaysSo) {
  LoginScreen s;
  QApplication::setActiveWindow(s.f.view.get());
  typeInto(s.identifier(), QStringLiteral("old"));
  typeInto(s.password(), QStringLiteral("typed"));
  click(s.widget("login-register"));
  ASSERT_EQ(s.f.top()->objectName(), "register-page");
  click(s.f.find(QStringLiteral("register-to-login"), s.f.top()));
  ASSERT_TRUE(waitUntil([&] { return s.f.top() == s.page; }));
  // Lets pending events run, so the unchanged fields prove that nothing was applied late.
  QTest::qWait(20);
  EXPECT_EQ(s.identifier()->text(), "old") << "returning without a name changes nothing";
  EXPECT_EQ(s.password()->text(), "typed");

  s.f.service.on("POST", "/api/v1/auth/register", 201, R"({"id":9})");
  click(s.widget("login-register"));
  QWidget* registration = s.f.top();
  // The padded name comes back trimmed as "newbie".
  typeInto(s.f.find<QLineEdit>(QStringLiteral("register-username"), registration),
           QStringLiteral(" newbie "));
  typeInto(s.f.find<QLineEdit>(QStringLiteral("register-password"), registration),
           QStringLiteral("long enough"));
  typeInto(s.f.find<QLineEdit>(QStringLiteral("register-confirmation"), registration),
           QStringLiteral("long enough"));
  click(s.f.find(QStringLiteral("register-submit"), registration));
  // Waits for both the return to the sign-in page and the filled identifier, since they need not
  // happen in the same event.
  ASSERT_TRUE(waitUntil([&] { return s.f.top() == s.page && s.identifier()->text() == "newbie"; }));
  EXPECT_TRUE(s.password()->text().isEmpty());
  // The password is what comes next.
  EXPECT_TRUE(s.password()->hasFocus());
  SnackBar* bar = SnackBar::find(s.page);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->text(), "账号已创建，请登录");
}

// A stored token whose reads fail makes the restore end signed out, with the keyring message
// already shown on the sign-in page.
TEST(LoginPage, AKeyringFailureDuringTheRestoreIsShownOnTheSignInScreen) {
  AppFixture f;
  f.secrets.entries()[kAccessTokenKey] = QStringLiteral("A1");
  f.secrets.failAll(MemorySecureStore::Operation::Read);
  f.startSignedOut();
  ASSERT_EQ(f.state->phase(), SessionPhase::signedOut);
  auto* box = f.find<QLabel>(QStringLiteral("login-error"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), kKeyringText);

  // A failure of the sign-in itself takes its place.
  f.secrets.recover();
  f.service.on("POST", "/api/v1/auth/login", 401, R"({"code":"INVALID_CREDENTIALS"})");
  typeInto(f.find<QLineEdit>(QStringLiteral("login-identifier")), QStringLiteral("dora"));
  typeInto(f.find<QLineEdit>(QStringLiteral("login-password")), QStringLiteral("x"));
  click(f.find(QStringLiteral("login-submit")));
  ASSERT_TRUE(waitUntil([&] { return box->text() == "账号或密码错误"; }));
}

// Tab from the account field goes round every control of the screen, the settings button at the
// top right included, in both layouts and with the visual panel beside the form.
TEST(LoginPage, TabGoesRoundEveryControlTheSettingsButtonIncluded) {
  // Classic at 1000 px, cards at 1280 px (split beside the visual panel), and cards at 800 px (not
  // split).
  const std::pair<LocalMediaLayout, int> screens[] = {{LocalMediaLayout::classic, 1000},
                                                      {LocalMediaLayout::cards, 1280},
                                                      {LocalMediaLayout::cards, 800}};
  for (const auto& [layout, width] : screens) {
    SCOPED_TRACE(width);
    LoginScreen s(layout, {width, 720});
    QApplication::setActiveWindow(s.f.view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.f.view.get()));
    ASSERT_TRUE(s.identifier()->hasFocus());
    QStringList walk;
    // Twenty Tabs are more than the eight expected stops. The loop ends when the focus returns to
    // the identifier; a chain that never returns leaves extra names and fails the comparison.
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      ASSERT_NE(now, nullptr);
      if (now == s.identifier()) break;
      walk << now->objectName();
    }
    EXPECT_EQ(walk, (QStringList{"login-password", "login-password-toggle-button", "login-submit", "login-skip",
                                 "login-local-media", "login-forgot-password", "login-register", "open-settings"}));
  }
}
