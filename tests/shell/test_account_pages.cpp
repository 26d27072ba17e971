// The registration and password reset screens pushed over the sign-in screen.

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "base/json.h"
#include "shell/password_reset_page.h"
#include "shell/register_page.h"
#include "ui/snack_bar.h"

namespace {

// The sign-in screen with `page` pushed over it.
struct Pushed {
  // Each Pushed owns its own fixture and fake service.
  AppFixture f;
  QWidget* page = nullptr;
  // Keeps the push's task alive; it is empty until the constructor has started the session.
  std::optional<QCoro::Task<QVariant>> result;

  // The session starts signed out before the push, so the page lies over the sign-in screen; by
  // default the window is 1000 by 720.
  explicit Pushed(QWidget* pushed, QSize size = {1000, 720}) {
    f.startSignedOut(size);
    page = pushed;
    result.emplace(f.navigator().push(pushed));
  }
  // Lookups are limited to the page, so widgets of the sign-in screen beneath are never matched.
  QLineEdit* edit(const char* name) const {
    return f.find<QLineEdit>(QString::fromLatin1(name), page);
  }
  QWidget* widget(const char* name) const { return f.find(QString::fromLatin1(name), page); }
  // Returns an empty string both for a hidden label and for a missing one, so "" in a check means
  // "not shown".
  QString shown(const char* name) const {
    auto* label = f.find<QLabel>(QString::fromLatin1(name), page);
    return label && label->isVisible() ? label->text() : QString();
  }
  // True once the navigator's top is something other than the page, that is, once the page has
  // left.
  bool popped() const { return f.top() != page; }
};

// ---- Registration -------------------------------------------------------------------------

struct RuleCase {
  const char* text;
  bool valid;
};

class UsernameRule : public testing::TestWithParam<RuleCase> {};
class PasswordBytes : public testing::TestWithParam<RuleCase> {};

}  // namespace

// The name is trimmed before checking, so "  dora  " passes. "ab" is too short, and the
// 33-character name fails while its 32-character prefix passes. A leading digit, any uppercase
// letter, an inner space or an accented letter also fails.
TEST_P(UsernameRule, AcceptsOnlyLowercaseNamesOfThreeToThirtyTwo) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(RegisterPage::usernameError(QString::fromUtf8(c.text)).isEmpty(), c.valid) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, UsernameRule,
    testing::Values(RuleCase{"abc", true}, RuleCase{"a_very-long_name0123456789abcdef", true},
                    RuleCase{"  dora  ", true}, RuleCase{"ab", false}, RuleCase{"1abc", false},
                    RuleCase{"Abc", false}, RuleCase{"abC", false},
                    RuleCase{"a_very-long_name0123456789abcdefg", false},
                    RuleCase{"do ra", false}, RuleCase{"dóra", false}));

// Length is counted in UTF-8 bytes, where each of these CJK characters takes 3: three characters
// already reach 9 bytes and pass, while the seven ASCII digits fail.
TEST_P(PasswordBytes, CountsUtf8BytesFromEightToSeventyTwo) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(RegisterPage::passwordError(QString::fromUtf8(c.text)).isEmpty(), c.valid) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PasswordBytes,
    testing::Values(RuleCase{"学习记录", true},  // 12 bytes
                    RuleCase{"学习记", true},    // 9 bytes
                    RuleCase{"1234567", false}, RuleCase{"12345678", true},
                    RuleCase{"        ", true},  // spaces count
                    RuleCase{"每一次复习都算数每一次复习都算数每一次复习都算数学", false},  // 75
                    RuleCase{"每一次复习都算数每一次复习都算数每一次复习都算数", true}));  // 72

// Nothing is checked while typing; Return in the confirmation field submits, shows all three
// errors at once, and replaces the helper with the error. The short wait gives a stray request
// time to arrive before the count of zero is checked.
TEST(RegisterPage, ShowsEveryRuleUnderItsFieldAndSendsNothing) {
  Pushed p(new RegisterPage);
  typeInto(p.edit("register-username"), QStringLiteral("Ab"));
  typeInto(p.edit("register-password"), QStringLiteral("short"));
  typeInto(p.edit("register-confirmation"), QStringLiteral("other"));
  EXPECT_EQ(p.shown("register-username-error"), "") << "nothing checked while typing";
  EXPECT_EQ(p.shown("register-username-helper"), "3—32 位小写字母、数字、下划线或连字符，以字母开头");
  QTest::keyClick(p.edit("register-confirmation"), Qt::Key_Return);
  EXPECT_EQ(p.shown("register-username-error"), "请输入符合规则的用户名");
  EXPECT_EQ(p.shown("register-password-error"), "密码须为 8—72 字节");
  EXPECT_EQ(p.shown("register-confirmation-error"), "两次输入的密码不一致");
  EXPECT_EQ(p.shown("register-username-helper"), "") << "the error takes the helper's place";
  QTest::qWait(20);
  EXPECT_EQ(p.f.service.requests().size(), 0);
}

// The name is sent trimmed, while the password keeps its surrounding spaces. While the request is
// held, the form is locked except the link back to sign-in, and a second click sends nothing; a
// 409 shows the conflict message, restores the button and keeps the page.
TEST(RegisterPage, SendsTheTrimmedNameAndShowsTheServicesRefusal) {
  Pushed p(new RegisterPage);
  p.f.service.on("POST", "/api/v1/auth/register", FakeAnswer::hold());
  typeInto(p.edit("register-username"), QStringLiteral("  dora "));
  typeInto(p.edit("register-password"), QStringLiteral(" 学习记录 "));
  typeInto(p.edit("register-confirmation"), QStringLiteral(" 学习记录 "));
  click(p.widget("register-submit"));
  ASSERT_TRUE(p.f.service.waitForHeld(1));
  auto* create = qobject_cast<QPushButton*>(p.widget("register-submit"));
  EXPECT_EQ(create->text(), "正在创建…");
  for (const char* name :
       {"register-submit", "register-username", "register-password", "register-confirmation"})
    EXPECT_FALSE(p.widget(name)->isEnabled()) << name;
  EXPECT_TRUE(p.widget("register-to-login")->isEnabled());
  click(create);
  // last() is the registration, since nothing else has been sent.
  const JsonValue body = parseJson(p.f.service.last().body);
  EXPECT_EQ(toJson(body), R"({"username":"dora","password":" 学习记录 "})");

  p.f.service.releaseOldest(FakeAnswer(409, R"({"code":"USERNAME_CONFLICT"})"));
  ASSERT_TRUE(waitUntil([&] { return create->isEnabled(); }));
  EXPECT_EQ(p.shown("register-error"), "用户名已被使用；如果刚提交过注册，请尝试登录");
  EXPECT_EQ(create->text(), "创建账号");
  EXPECT_FALSE(p.popped());
  EXPECT_EQ(p.f.service.count("POST", "/api/v1/auth/register"), 1) << "a second click while busy";
}

namespace {

// One refusal: the case's name, the three inputs, the service's error code when the refusal comes
// from the service, and the field expected to end up focused.
struct RefusalCase {
  const char* name;
  const char* username;
  const char* password;
  const char* confirmation;
  const char* serviceCode;  // null: refused before sending
  const char* focused;      // the field that has the focus afterwards
};

class RegistrationRefusal : public testing::TestWithParam<RefusalCase> {};

}  // namespace

// The window is activated first, because a window that is not active has no focus widget to
// compare.
TEST_P(RegistrationRefusal, FocusGoesToTheFirstFieldInError) {
  const RefusalCase& c = GetParam();
  Pushed p(new RegisterPage);
  QApplication::setActiveWindow(p.f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(p.f.view.get()));
  if (c.serviceCode) {
    p.f.service.on("POST", "/api/v1/auth/register", 409,
                   QByteArray(R"({"code":")") + c.serviceCode + "\"}");
  }
  typeInto(p.edit("register-username"), QString::fromUtf8(c.username));
  typeInto(p.edit("register-password"), QString::fromUtf8(c.password));
  typeInto(p.edit("register-confirmation"), QString::fromUtf8(c.confirmation));
  // Sent by Enter from the last field, as a learner finishes the form.
  QTest::keyClick(p.edit("register-confirmation"), Qt::Key_Return);
  if (c.serviceCode) {
    // Waits for the service's error to show, then a little longer so the focus has moved before it
    // is checked.
    ASSERT_TRUE(waitUntil([&] { return !p.shown("register-error").isEmpty(); }));
    QTest::qWait(20);
  }
  EXPECT_EQ(QApplication::focusWidget(), p.edit(c.focused))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
}

// When both password fields are wrong, focus goes to the password, the earlier field in the form.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RegistrationRefusal,
    testing::Values(
        RefusalCase{"BadName", "Ab", "学习记录", "学习记录", nullptr, "register-username"},
        RefusalCase{"ShortPassword", "dora", "short", "short", nullptr, "register-password"},
        RefusalCase{"PasswordAndConfirmation", "dora", "short", "other", nullptr, "register-password"},
        RefusalCase{"Confirmation", "dora", "学习记录", "学习", nullptr, "register-confirmation"},
        RefusalCase{"NameTaken", "dora", "学习记录", "学习记录", "USERNAME_CONFLICT", "register-username"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- Password reset -----------------------------------------------------------------------

namespace {

struct ResetScreen : Pushed {
  // Every reset screen answers a reset request with 200 by default; a test that registers the
  // route again replaces that answer.
  explicit ResetScreen(QSize size = {1000, 720}) : Pushed(new PasswordResetPage, size) {
    service().on("POST", "/api/v1/auth/password-reset/request", 200, "{}");
  }
  FakeService& service() { return f.service; }
  // The message label's "tone" property is the string that tells an error from a primary message.
  QString tone() const {
    return f.find<QLabel>(QStringLiteral("reset-message"), page)->property("tone").toString();
  }
  // Requests once so that the confirmation step shows.
  void requestFor(const QString& identifier) {
    // Clicking send and waiting for the confirmation step to appear is what every later step
    // relies on.
    typeInto(edit("reset-identifier"), identifier);
    click(widget("reset-send"));
    ASSERT_TRUE(waitUntil([&] { return widget("reset-confirm-step")->isVisible(); }));
  }
};

struct ConfirmCase {
  const char* name;
  const char* token;
  const char* code;
  const char* password;
  bool sent;
};

class ResetConfirmTable : public testing::TestWithParam<ConfirmCase> {};

}  // namespace

// An identifier of spaces trims to empty and is refused locally with the error tone; no request is
// sent.
TEST(PasswordResetPage, AnEmptyIdentifierIsRefusedBeforeAnyRequest) {
  ResetScreen s;
  EXPECT_FALSE(s.widget("reset-confirm-step")->isVisible());
  typeInto(s.edit("reset-identifier"), QStringLiteral("   "));
  click(s.widget("reset-send"));
  EXPECT_EQ(s.shown("reset-message"), "请输入用户名、邮箱或手机号");
  EXPECT_EQ(s.tone(), "error");
  QTest::qWait(20);
  EXPECT_EQ(s.service().requests().size(), 0);
}

// The identifier is sent trimmed with the email channel, the default. After switching to sms, a
// 429 shows its message, but the confirmation step stays visible.
TEST(PasswordResetPage, ARequestRevealsTheConfirmStepWhichStaysAcrossChannels) {
  ResetScreen s;
  s.requestFor(QStringLiteral(" dora@example.com "));
  EXPECT_EQ(s.shown("reset-message"), "如果账号支持该方式，重置凭据和验证码已发送。");
  EXPECT_EQ(s.tone(), "primary");
  EXPECT_EQ(s.service().last().body, R"({"channel":"email","identifier":"dora@example.com"})");

  click(s.widget("reset-channel-sms"));
  EXPECT_EQ(qobject_cast<PasswordResetPage*>(s.page)->channel(), "sms");
  s.service().on("POST", "/api/v1/auth/password-reset/request", 429, R"({"code":"RATE_LIMITED"})");
  click(s.widget("reset-send"));
  ASSERT_TRUE(waitUntil([&] { return s.tone() == "error"; }));
  EXPECT_EQ(s.shown("reset-message"), "请求过于频繁，请稍后再试");
  EXPECT_EQ(s.service().last().body, R"({"channel":"sms","identifier":"dora@example.com"})");
  EXPECT_TRUE(s.widget("reset-confirm-step")->isVisible());
}

TEST(PasswordResetPage, BusyDisablesTheChoiceAndTheButtonsButNotTheFields) {
  ResetScreen s;
  s.service().on("POST", "/api/v1/auth/password-reset/request", FakeAnswer::hold());
  typeInto(s.edit("reset-identifier"), QStringLiteral("dora"));
  click(s.widget("reset-send"));
  ASSERT_TRUE(s.service().waitForHeld(1));
  for (const char* name : {"reset-channel-email", "reset-channel-sms", "reset-send"})
    EXPECT_FALSE(s.widget(name)->isEnabled()) << name;
  EXPECT_TRUE(s.widget("reset-identifier")->isEnabled());
  s.service().releaseOldest(FakeAnswer(200, "{}"));
  ASSERT_TRUE(waitUntil([&] { return s.widget("reset-send")->isEnabled(); }));
}

// A confirmation is sent only with a non-blank token, a 6-character code (letters allowed) and a
// password of at least 8 characters, spaces included. Token and code are sent trimmed, the
// password as typed, and on success the page pops and a snack bar confirms the change.
TEST_P(ResetConfirmTable, SendsOnlyACompleteConfirmation) {
  const ConfirmCase& c = GetParam();
  ResetScreen s;
  s.requestFor(QStringLiteral("dora"));
  s.service().on("POST", "/api/v1/auth/password-reset/confirm", 200, "{}");
  typeInto(s.edit("reset-challenge-token"), QString::fromUtf8(c.token));
  typeInto(s.edit("reset-code"), QString::fromUtf8(c.code));
  typeInto(s.edit("reset-new-password"), QString::fromUtf8(c.password));
  click(s.widget("reset-confirm"));
  if (!c.sent) {
    EXPECT_EQ(s.shown("reset-message"), "请填写重置凭据、6 位验证码和至少 8 位的新密码");
    EXPECT_EQ(s.tone(), "error");
    QTest::qWait(20);
    EXPECT_EQ(s.service().count("POST", "/api/v1/auth/password-reset/confirm"), 0);
    return;
  }
  ASSERT_TRUE(waitUntil([&] { return s.popped(); }));
  // The first request to the confirm route, the only one a sent case makes.
  const FakeRequest sent = s.service().requestsTo("POST", "/api/v1/auth/password-reset/confirm")[0];
  const JsonValue body = parseJson(sent.body);
  EXPECT_EQ(body["challenge_token"].toString(), QString::fromUtf8(c.token).trimmed());
  EXPECT_EQ(body["verification_code"].toString(), QString::fromUtf8(c.code).trimmed());
  EXPECT_EQ(body["new_password"].toString(), QString::fromUtf8(c.password)) << "as typed";
  // The snack bar is looked up on the new top screen, because the page has already popped.
  SnackBar* bar = SnackBar::find(s.f.top());
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text(), "密码已更新，请使用新密码登录");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ResetConfirmTable,
    testing::Values(ConfirmCase{"FiveCharacterCode", "tok", "12345", "password8", false},
                    ConfirmCase{"BlankToken", "   ", "123456", "password8", false},
                    ConfirmCase{"SevenCharacterPassword", "tok", "123456", "passwor", false},
                    ConfirmCase{"SixLettersAndEightSpaces", " tok ", "abcdef", "        ", true}),
    [](const testing::TestParamInfo<ConfirmCase>& info) { return std::string(info.param.name); });

// The code field truncates a seventh character; a 400 with RESET_INVALID shows its message and
// keeps the page.
TEST(PasswordResetPage, TheCodeFieldTakesSixCharactersAndAWrongCodeIsExplained) {
  ResetScreen s;
  s.requestFor(QStringLiteral("dora"));
  typeInto(s.edit("reset-code"), QStringLiteral("1234567"));
  EXPECT_EQ(s.edit("reset-code")->text(), "123456");
  s.service().on("POST", "/api/v1/auth/password-reset/confirm", 400, R"({"code":"RESET_INVALID"})");
  typeInto(s.edit("reset-challenge-token"), QStringLiteral("tok"));
  typeInto(s.edit("reset-new-password"), QStringLiteral("password8"));
  click(s.widget("reset-confirm"));
  ASSERT_TRUE(waitUntil([&] { return s.tone() == "error"; }));
  EXPECT_EQ(s.shown("reset-message"), "验证码或重置凭据无效");
  EXPECT_FALSE(s.popped());
}

// At 1280 by 720 the message lies below the fold. Each answer scrolls it into view without taking
// the focus from the field the learner typed in.
TEST(PasswordResetPage, EachAnswerIsScrolledIntoViewAt1280x720AndTheFocusStays) {
  ResetScreen s({1280, 720});
  QApplication::setActiveWindow(s.f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.f.view.get()));
  auto* scroll = s.page->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  auto* message = s.f.find<QLabel>(QStringLiteral("reset-message"), s.page);
  // Maps the label's top-left into viewport coordinates and checks that its whole rectangle is
  // visible.
  const auto inView = [&] {
    const QRect shown(message->mapTo(scroll->viewport(), QPoint()), message->size());
    return message->isVisible() && scroll->viewport()->rect().contains(shown);
  };
  // Asserts focus before typing, so keystrokes never land in another field unnoticed.
  const auto typeAndPress = [](QWidget* field, const QString& text, Qt::Key key) {
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, key);
  };
  QLineEdit* identifier = s.edit("reset-identifier");
  // The identifier takes the focus on its own when the page opens.
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == identifier; }));
  typeAndPress(identifier, QStringLiteral("dora"), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return s.shown("reset-message") == "如果账号支持该方式，重置凭据和验证码已发送。"; }));
  EXPECT_TRUE(waitUntil(inView)) << "the request's answer stays below the fold";
  EXPECT_EQ(QApplication::focusWidget(), identifier);

  // The second step by keyboard: Tab to each field, Enter in the last one.
  s.service().on("POST", "/api/v1/auth/password-reset/confirm", 400, R"({"code":"RESET_INVALID"})");
  // Scrolls back to the top, so any later visibility of the message must come from the refusal's
  // own scrolling.
  scroll->verticalScrollBar()->setValue(0);
  s.edit("reset-challenge-token")->setFocus(Qt::TabFocusReason);
  typeAndPress(s.edit("reset-challenge-token"), QStringLiteral("tok"), Qt::Key_Tab);
  typeAndPress(s.edit("reset-code"), QStringLiteral("123456"), Qt::Key_Tab);
  // Scrolls to the top again before the submit, because tabbing into the field may have scrolled
  // the page.
  scroll->verticalScrollBar()->setValue(0);
  typeAndPress(s.edit("reset-new-password"), QStringLiteral("password8"), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return s.shown("reset-message") == "验证码或重置凭据无效"; }));
  EXPECT_TRUE(waitUntil(inView)) << "the refusal stays below the fold";
  EXPECT_EQ(QApplication::focusWidget(), s.edit("reset-new-password"));
}
