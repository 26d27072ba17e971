/*
 * Sign-in form with account and password fields, an error label, a submit button and an optional
 * skip button. submit validates the fields, sets _busy, awaits AppState::login and turns any
 * failure into a message in _errorText. refresh sets the error label and button states from
 * _errorText, _busy and the state's secure-store problem.
 */
#include "pages/login_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_scope.h"
#include "app_state.h"
#include "core/api_exception.h"
#include "core/errors.h"

LoginPage::LoginPage(std::function<void()> onSignedIn, SkipAction onSkip, QWidget* parent)
    : QWidget(parent), _onSignedIn(std::move(onSignedIn)), _onSkip(std::move(onSkip)) {
  setObjectName(QStringLiteral("login-page"));
  auto* outer = new QVBoxLayout(this);
  auto* form = new QWidget(this);
  form->setMaximumWidth(420);
  outer->addStretch(1);
  outer->addWidget(form, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(form);

  auto* heading = new QLabel(QStringLiteral("继续你的学习"), form);
  heading->setObjectName(QStringLiteral("login-heading"));
  column->addWidget(heading);
  column->addWidget(new QLabel(QStringLiteral("使用用户名、邮箱或手机号登录。旧版账号和密码仍可使用。"), form));

  _identifier = new QLineEdit(form);
  _identifier->setObjectName(QStringLiteral("login-identifier"));
  _identifier->setPlaceholderText(QStringLiteral("用户名 / 邮箱 / 手机号"));
  column->addWidget(new QLabel(QStringLiteral("账号"), form));
  column->addWidget(_identifier);

  _password = new QLineEdit(form);
  _password->setObjectName(QStringLiteral("login-password"));
  _password->setEchoMode(QLineEdit::Password);
  column->addWidget(new QLabel(QStringLiteral("密码"), form));
  column->addWidget(_password);

  _error = new QLabel(form);
  _error->setObjectName(QStringLiteral("login-error"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  column->addWidget(_error);

  _submitButton = new QPushButton(QStringLiteral("登录"), form);
  _submitButton->setObjectName(QStringLiteral("login-submit"));
  column->addWidget(_submitButton);
  connect(_submitButton, &QPushButton::clicked, this, [this] { (void)submit(); });
  connect(_password, &QLineEdit::returnPressed, this, [this] { (void)submit(); });

  // The skip button exists only when a skip action was given; otherwise _skipButton stays null,
  // which refresh checks.
  if (_onSkip) {
    _skipButton = new QPushButton(QStringLiteral("先逛逛，游客体验课程"), form);
    _skipButton->setObjectName(QStringLiteral("login-skip"));
    _skipButton->setFlat(true);
    column->addWidget(_skipButton);
    // The page itself is passed to the skip action as its context.
    connect(_skipButton, &QPushButton::clicked, this, [this] { _onSkip(this); });
  }
  refresh();
}

void LoginPage::showEvent(QShowEvent* event) {
  refresh();
  _identifier->setFocus();
  QWidget::showEvent(event);
}

void LoginPage::refresh() {
  QString text = _errorText;
  if (text.isEmpty()) {
    // A local error from validation or login takes precedence; the secure-store problem shows only
    // when there is none.
    if (AppState* state = AppScope::maybeOf(this)) text = state->secureStoreProblem();
  }
  _error->setText(text);
  _error->setVisible(!text.isEmpty());
  _submitButton->setEnabled(!_busy);
  if (_skipButton) _skipButton->setEnabled(!_busy);
}

QCoro::Task<void> LoginPage::submit() {
  if (_busy) co_return;
  // The account is checked after trimming, but the password is not: a password made only of spaces
  // passes this check.
  if (_identifier->text().trimmed().isEmpty()) {
    _errorText = QStringLiteral("请输入账号");
    refresh();
    co_return;
  }
  if (_password->text().isEmpty()) {
    _errorText = QStringLiteral("请输入密码");
    refresh();
    co_return;
  }
  _busy = true;
  _errorText.clear();
  refresh();
  // Watches for the page being deleted while login is awaited; the coroutine keeps running after
  // the page may be gone.
  QPointer<LoginPage> self(this);
  AppState& state = AppScope::of(this);
  std::exception_ptr failure;
  try {
    // The field texts are read when the call starts, so edits made during the await don't affect
    // this attempt.
    co_await state.login(_identifier->text(), _password->text());
  } catch (...) {
    failure = std::current_exception();
  }
  // The page was destroyed during login, so no member is touched.
  if (!self) co_return;
  if (!failure) {
    // The callback may delete the page, so the next check is repeated before the page's state is
    // reset.
    if (_onSignedIn) _onSignedIn();
  } else {
    try {
      std::rethrow_exception(failure);
    } catch (const SecureStoreError& error) {
      _errorText = error.message();
    } catch (const ApiException& error) {
      // HTTP 401 becomes a wrong-credentials message; any other API status uses the exception's
      // own user message.
      _errorText = error.statusCode() == 401 ? QStringLiteral("账号或密码错误") : error.userMessage();
    } catch (...) {
      // Any other failure is turned into text by errorMessage from the stored exception.
      _errorText = errorMessage(failure);
    }
  }
  if (!self) co_return;
  _busy = false;
  refresh();
}
