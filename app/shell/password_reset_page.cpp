/*
 * Builds the two-step password reset screen and drives it from a handful of state fields. The
 * constructor lays out a card with an e-mail/SMS segment choice, the account field, a send button,
 * a hidden confirmation step and a message label. render() maps `_channel`, `_requested`, `_busy`,
 * `_message` and `_error` onto the widgets, and is called after every change and on show.
 * request() and confirm() validate their input locally, then send an unauthenticated POST through
 * run(), which marks the page busy and turns any thrown exception into the error message. A
 * successful request reveals the confirmation step, and a successful confirmation shows a snack
 * bar and pops the page.
 */
#include "shell/password_reset_page.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/screens/app_scope.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "ui/keyboard_focus.h"
#include "ui/theme.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/text_limits.h"
#include "ui/theme_colors.h"
#include "ui/style.h"

namespace {


// One segment of the two-segment choice: outlined, filled while selected.
QPushButton* segment(const QString& label, char32_t icon, const QString& name, QWidget* parent) {
  // Checkable, so the exclusive button group can keep exactly one segment down. render() still
  // sets both checked states from `_channel`, which stays the source of truth.
  QPushButton* button = themedButton(label, "outlined", parent);
  button->setObjectName(name);
  button->setCheckable(true);
  button->setIcon(glyphIcon(icon, button));
  return button;
}

// Sends the request without authentication, because nobody is signed in on this screen. The path
// and body are taken by value so they live in the coroutine frame across the suspension. The
// response is discarded, and an exception from the request propagates to the awaiting run().
QCoro::Task<void> post(ApiClient* api, QString path, JsonObject body) {
  ApiRequestOptions options;
  options.method = QStringLiteral("POST");
  options.body = JsonValue(std::move(body));
  options.authenticated = false;
  co_await api->request(std::move(path), std::move(options));
}

}  // namespace

PasswordResetPage::PasswordResetPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("password-reset-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _appBar = new AppBar(QStringLiteral("找回密码"), this);
  _appBar->setBackVisible(true);
  page->addWidget(_appBar);

  auto* scroll = new ScrollColumn(520, this);
  scroll->setVerticallyCentered(true);
  page->addWidget(scroll, 1);
  auto* card = new Card(scroll->columnWidget(), 24);
  scroll->column()->addWidget(card);
  QVBoxLayout* column = card->body();
  column->setSpacing(16);

  column->addWidget(styledLabel(QStringLiteral("验证已有账号"), "titleLarge", card));
  column->addWidget(wrappedLabel(
      QStringLiteral("选择账号已绑定的邮箱或手机。为保护账号，无论账号是否存在，请求结果都保持一致。"),
      "bodyMedium", card, "muted"));

  // The segments sit edge to edge: the outer corners round, the inner ones square.
  auto* segments = new QWidget(card);
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  _email = segment(QStringLiteral("邮箱"), style::glyph::kMail, QStringLiteral("reset-channel-email"), segments);
  _sms = segment(QStringLiteral("短信"), style::glyph::kSms, QStringLiteral("reset-channel-sms"), segments);
  _segments = segments;
  // The group only keeps the two buttons mutually exclusive. Each click handler below records the
  // channel string and re-renders, so the body of the next request uses it.
  _channels = new QButtonGroup(this);
  _channels->setExclusive(true);
  _channels->addButton(_email);
  _channels->addButton(_sms);
  segmentRow->addWidget(_email, 1);
  segmentRow->addWidget(_sms, 1);
  connect(_email, &QPushButton::clicked, this, [this] {
    _channel = QStringLiteral("email");
    render();
  });
  connect(_sms, &QPushButton::clicked, this, [this] {
    _channel = QStringLiteral("sms");
    render();
  });
  column->addWidget(segments);

  _identifier = new FormField(QStringLiteral("账号"), card);
  _identifier->setFieldName(QStringLiteral("reset-identifier"));
  _identifier->setHint(QStringLiteral("用户名 / 邮箱 / 手机号"));
  keyboard::setPrimaryField(this, _identifier->edit());
  column->addWidget(_identifier);

  _send = themedButton(QStringLiteral("发送重置信息"), "tonal", card);
  _send->setObjectName(QStringLiteral("reset-send"));
  // The returned task is deliberately dropped, so the coroutine runs on its own. A second click or
  // Enter while it is running is ignored by the `_busy` check at the top of request().
  connect(_send, &QPushButton::clicked, this, [this] { (void)request(); });
  connect(_identifier->edit(), &QLineEdit::returnPressed, this, [this] { (void)request(); });
  column->addWidget(_send);

  // Hidden until `_requested` becomes true; render() sets its visibility.
  _confirmStep = new QWidget(card);
  _confirmStep->setObjectName(QStringLiteral("reset-confirm-step"));
  auto* confirmColumn = new QVBoxLayout(_confirmStep);
  confirmColumn->setContentsMargins(0, 4, 0, 0);
  confirmColumn->setSpacing(16);
  auto* divider = new QFrame(_confirmStep);
  divider->setProperty("divider", true);
  divider->setFixedHeight(1);
  confirmColumn->addWidget(divider);
  _challengeToken = new FormField(QStringLiteral("重置凭据"), _confirmStep);
  _challengeToken->setFieldName(QStringLiteral("reset-challenge-token"));
  _challengeToken->setHint(QStringLiteral("粘贴邮件或短信中的 challenge token"));
  confirmColumn->addWidget(_challengeToken);
  _code = new FormField(QStringLiteral("6 位验证码"), _confirmStep);
  _code->setFieldName(QStringLiteral("reset-code"));
  _code->edit()->setInputMethodHints(Qt::ImhPreferNumbers);
  // Typing is capped at the same six characters that confirm() requires exactly.
  limitTyping(_code->edit(), 6);
  confirmColumn->addWidget(_code);
  _newPassword = new FormField(QStringLiteral("新密码（至少 8 位）"), _confirmStep);
  _newPassword->setFieldName(QStringLiteral("reset-new-password"));
  _newPassword->setTextHidden(true);
  confirmColumn->addWidget(_newPassword);
  _confirm = themedButton(QStringLiteral("确认修改密码"), "", _confirmStep);
  _confirm->setObjectName(QStringLiteral("reset-confirm"));
  connect(_confirm, &QPushButton::clicked, this, [this] { (void)confirm(); });
  connect(_newPassword->edit(), &QLineEdit::returnPressed, this, [this] { (void)confirm(); });
  confirmColumn->addWidget(_confirm);
  column->addWidget(_confirmStep);

  // Starts empty, so render() keeps it hidden until showMessage() supplies text.
  _messageLabel = wrappedLabel(QString(), "bodyMedium", card);
  _messageLabel->setObjectName(QStringLiteral("reset-message"));
  column->addWidget(_messageLabel);
  // Called last, because render() reads every widget pointer assigned above.
  render();
}

// Idempotent: it compares the style sheet and the tone with what is already set before changing
// them, so the frequent calls do not re-style anything needlessly.
void PasswordResetPage::render() {
  // The selected segment is filled in the layout's colours, known once the page is shown.
  const TovrinColorScheme& scheme = schemeOf(this);
  // For example, the scheme's secondaryContainer colour goes into %1 as the background of the
  // checked segment and onSecondaryContainer into %2 as its text colour; the two object-name rules
  // square the touching corners.
  const QString sheet =
      QStringLiteral(
          "QPushButton#reset-channel-email { border-top-right-radius: 0px;"
          " border-bottom-right-radius: 0px; }"
          "QPushButton#reset-channel-sms { border-top-left-radius: 0px;"
          " border-bottom-left-radius: 0px; border-left: none; }"
          "QPushButton:checked { background-color: %1; color: %2; }")
          .arg(scheme.secondaryContainer.name(), scheme.onSecondaryContainer.name());
  // Setting a style sheet re-styles the widget and its children, so it is only reassigned when the
  // scheme colours have changed.
  if (_segments->styleSheet() != sheet) _segments->setStyleSheet(sheet);
  _email->setChecked(_channel == QStringLiteral("email"));
  _sms->setChecked(_channel == QStringLiteral("sms"));
  _email->setEnabled(!_busy);
  _sms->setEnabled(!_busy);
  _send->setEnabled(!_busy);
  // Nothing in this page resets `_requested`, so once shown the step stays visible, including
  // after later failed requests.
  _confirmStep->setVisible(_requested);
  _confirm->setEnabled(!_busy);
  // The label is styled through its "tone" property. Style sheet property selectors are not
  // re-evaluated when a property changes, hence the repolish after switching tones.
  const QString tone = _error ? QStringLiteral("error") : QStringLiteral("primary");
  if (_messageLabel->property("tone").toString() != tone) {
    _messageLabel->setProperty("tone", tone);
    repolish(_messageLabel);
  }
  _messageLabel->setText(_message);
  _messageLabel->setVisible(!_message.isEmpty());
}

// `error` defaults to false, so success texts use the primary tone.
void PasswordResetPage::showMessage(const QString& message, bool error) {
  _message = message;
  _error = error;
  render();
  // The answer to the learner's request, below the fields on a low window: scrolled to.
  revealInScrollArea(_messageLabel);
}

// Marks the page busy and renders, awaits `action`, and catches every exception, not only API
// ones. On failure, the error text is shown before `_busy` is cleared; the final render applies
// both. Returns true only when `action` completed without throwing.
OwnedTask<bool> PasswordResetPage::run(std::function<QCoro::Task<void>()> action) {
  _busy = true;
  render();
  std::exception_ptr failure;
  try {
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) showMessage(errorMessage(failure), true);
  _busy = false;
  render();
  co_return !failure;
}

// Returns early while busy or when the trimmed identifier is empty, so an empty field never
// reaches the network. The body pairs the current `_channel` with the trimmed identifier.
OwnedTask<> PasswordResetPage::request() {
  if (_busy) co_return;
  const QString identifier = _identifier->text().trimmed();
  if (identifier.isEmpty()) {
    showMessage(QStringLiteral("请输入用户名、邮箱或手机号"), true);
    co_return;
  }
  ApiClient* api = &AppScope::of(this).api();
  JsonObject body{{QStringLiteral("channel"), _channel},
                  {QStringLiteral("identifier"), identifier}};
  // The lambda copies `api` and `body`, so the request no longer depends on locals of this frame.
  const bool sent = co_await run([api, body] {
    return post(api, QStringLiteral("/api/v1/auth/password-reset/request"), body);
  });
  // run() has already shown the error. `_requested` stays as it was, so a failed first request
  // keeps the confirmation step hidden.
  if (!sent) co_return;
  _requested = true;
  // The same text whether or not the account exists or supports the channel.
  showMessage(QStringLiteral("如果账号支持该方式，重置凭据和验证码已发送。"));
}

// The local check needs a non-empty trimmed token, a trimmed code of exactly six characters and a
// password of at least eight characters. For example, code "12345" fails, while "123456" with
// password "abc12345" passes.
OwnedTask<> PasswordResetPage::confirm() {
  if (_busy) co_return;
  const QString token = _challengeToken->text().trimmed();
  const QString code = _code->text().trimmed();
  // The password is not trimmed, so leading or trailing spaces count towards its length and are
  // sent as typed.
  const QString password = _newPassword->text();
  if (token.isEmpty() || code.size() != 6 || password.size() < 8) {
    showMessage(QStringLiteral("请填写重置凭据、6 位验证码和至少 8 位的新密码"), true);
    co_return;
  }
  ApiClient* api = &AppScope::of(this).api();
  JsonObject body{{QStringLiteral("challenge_token"), token},
                  {QStringLiteral("verification_code"), code},
                  {QStringLiteral("new_password"), password}};
  const bool confirmed = co_await run([api, body] {
    return post(api, QStringLiteral("/api/v1/auth/password-reset/confirm"), body);
  });
  if (!confirmed) co_return;
  SnackBar::show(this, QStringLiteral("密码已更新，请使用新密码登录"), 4000);
  // The page leaves only when a navigator is found; otherwise it stays open with the snack bar
  // shown.
  if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

// Renders before the base event so that the layout colours read by render() are applied as the
// page appears.
void PasswordResetPage::showEvent(QShowEvent* event) {
  render();
  QWidget::showEvent(event);
}
