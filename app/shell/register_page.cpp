/*
 * Creates an account from a user name and a password. The static validators give a field its error
 * text, or an empty string when the value is valid. The constructor wires three form fields so
 * that Enter moves focus from user name to password to confirmation, and Enter in the last field
 * submits. submit() validates all three fields, calls the account registration, and on success
 * clears both password fields and pops with the trimmed user name. On failure it shows the error
 * and focuses the user name when the service reports a name conflict.
 */
#include "shell/register_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "session/screens/app_scope.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "ui/app_bar.h"
#include "ui/form_field.h"
#include "ui/keyboard_focus.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"

// The name is trimmed, then must start with a lowercase letter followed by 2 to 31 lowercase
// letters, digits, underscores or hyphens, giving 3 to 32 characters. For example, "a_1" passes,
// while "ab" (too short) and "1ab" (starts with a digit) fail.
QString RegisterPage::usernameError(const QString& text) {
  static const QRegularExpression rule(QStringLiteral("^[a-z][a-z0-9_-]{2,31}$"));
  return rule.match(text.trimmed()).hasMatch() ? QString()
                                               : QStringLiteral("请输入符合规则的用户名");
}

// Counts UTF-8 bytes, not characters, and does not trim. For example, "密码12" is 3+3+1+1 = 8 bytes
// and passes, while 25 Chinese characters are 75 bytes and fail the 72-byte limit.
QString RegisterPage::passwordError(const QString& text) {
  const qsizetype bytes = text.toUtf8().size();
  return bytes >= 8 && bytes <= 72 ? QString() : QStringLiteral("密码须为 8—72 字节");
}

namespace {

// Rethrows to test the exception's type: true only for an ApiException whose code is
// USERNAME_CONFLICT. The caller must pass a non-null pointer; submit() checks `failure` before
// calling.
bool refusedName(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error.code() == QLatin1String("USERNAME_CONFLICT");
  } catch (...) {
    return false;
  }
}

}  // namespace

RegisterPage::RegisterPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("register-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _appBar = new AppBar(QStringLiteral("创建学习账号"), this);
  _appBar->setBackVisible(true);
  page->addWidget(_appBar);

  auto* scroll = new ScrollColumn(480, this);
  scroll->setVerticallyCentered(true);
  page->addWidget(scroll, 1);
  QWidget* host = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(16);

  _username = new FormField(QStringLiteral("用户名"), host);
  _username->setFieldName(QStringLiteral("register-username"));
  _username->setHelper(QStringLiteral("3—32 位小写字母、数字、下划线或连字符，以字母开头"));
  _username->setValidator(&RegisterPage::usernameError);
  keyboard::setPrimaryField(this, _username->edit());
  column->addWidget(_username);

  _password = new FormField(QStringLiteral("密码"), host);
  _password->setFieldName(QStringLiteral("register-password"));
  _password->setHelper(QStringLiteral("8—72 字节，中文通常占 3 字节"));
  _password->setTextHidden(true);
  _password->setValidator(&RegisterPage::passwordError);
  column->addWidget(_password);

  _confirmation = new FormField(QStringLiteral("确认密码"), host);
  _confirmation->setFieldName(QStringLiteral("register-confirmation"));
  _confirmation->setTextHidden(true);
  // Compares with the password field's current text at validation time, exactly and untrimmed.
  _confirmation->setValidator([this](const QString& text) {
    return text == _password->text() ? QString() : QStringLiteral("两次输入的密码不一致");
  });
  column->addWidget(_confirmation);

  connect(_username->edit(), &QLineEdit::returnPressed, _password->edit(),
          qOverload<>(&QWidget::setFocus));
  connect(_password->edit(), &QLineEdit::returnPressed, _confirmation->edit(),
          qOverload<>(&QWidget::setFocus));
  connect(_confirmation->edit(), &QLineEdit::returnPressed, this, [this] { (void)submit(); });

  _errorLabel = wrappedLabel(QString(), "bodyMedium", host, "error");
  _errorLabel->setObjectName(QStringLiteral("register-error"));
  column->addWidget(_errorLabel);

  _create = themedButton(QStringLiteral("创建账号"), "", host);
  _create->setObjectName(QStringLiteral("register-submit"));
  connect(_create, &QPushButton::clicked, this, [this] { (void)submit(); });
  column->addWidget(_create);

  // Pops without a value, unlike a successful registration, which pops with the user name.
  _toLogin = themedButton(QStringLiteral("已有账号或刚提交过注册？前往登录"), "text", host);
  _toLogin->setObjectName(QStringLiteral("register-to-login"));
  connect(_toLogin, &QPushButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
  });
  column->addWidget(_toLogin);

  column->addWidget(wrappedLabel(
      QStringLiteral("请妥善保管密码。当前用户名账号尚未绑定邮箱或手机号，暂不能自助找回密码。"),
      "bodySmall", host, "muted"));
  render();
}

void RegisterPage::render() {
  // While busy, the three fields and the create button are disabled and the button shows its
  // progress text.
  for (FormField* field : {_username, _password, _confirmation}) field->setEnabled(!_busy);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  _create->setEnabled(!_busy);
  _create->setText(_busy ? QStringLiteral("正在创建…") : QStringLiteral("创建账号"));
}

// Returns early while busy or when any field fails validation. The user name is trimmed here as
// the validator trims it, while the password is sent as typed.
OwnedTask<> RegisterPage::submit() {
  if (_busy) co_return;
  if (!validateAll({_username, _password, _confirmation})) co_return;
  _busy = true;
  _error.clear();
  render();

  const QString username = _username->text().trimmed();
  std::exception_ptr failure;
  try {
    co_await AppScope::of(this).api().registerAccount(username, _password->text());
  } catch (...) {
    failure = std::current_exception();
  }
  // On success, the password fields are cleared first. With a navigator, the page pops with the
  // name and returns without resetting `_busy`. Without one, it falls through and re-renders as
  // idle.
  if (!failure) {
    _password->edit()->clear();
    _confirmation->edit()->clear();
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->pop(this, username);
      co_return;
    }
  } else {
    // `_error` is shown by the render() below; it was cleared at the start of this submission.
    _error = errorMessage(failure);
  }
  _busy = false;
  render();
  // A name already taken is the field to change.
  if (failure && refusedName(failure)) _username->edit()->setFocus(Qt::OtherFocusReason);
}
