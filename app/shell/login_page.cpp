/*
 * The sign-in page: a form with an identifier, a password and a submit button, links to guest
 * mode, local media, password reset and registration, and a dark visual panel beside the form on
 * wide, non-classic layouts. The constructor builds the widgets once. render() then sets
 * everything that depends on state from _busy, _error, the appearance scope and the app state. It
 * runs after construction, on every show and on each changed signal of AppState or
 * AppearanceSettings. submit() and openRegistration() are coroutines that change those fields and
 * call render() again when they finish.
 */
#include "shell/login_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/screens/app_scope.h"
#include "session/app_state.h"
#include "appearance/screens/appearance_scope.h"
#include "session/api_exception.h"
#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "library/screens/local_media_library_page.h"
#include "shell/password_reset_page.h"
#include "shell/register_page.h"
#include "shell/settings_page.h"
#include "ui/keyboard_focus.h"
#include "ui/theme.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/avatar_badge.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/theme_colors.h"
#include "ui/style.h"

namespace {


// Window width in pixels at which the visual panel appears: at 849 px the form stands alone, and
// at 850 px the panel takes half the width, unless the classic style is active.
constexpr int kSplitWidth = 850;


// The dark panel beside the form in the wide cards layout.
class LoginVisual : public QWidget {
 public:
  explicit LoginVisual(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("login-visual"));
    // The selectors match the object names given to the three labels below, so renaming a label
    // drops its colour; %1 is lime, %2 white and %3 sage grey.
    setStyleSheet(QStringLiteral(
                      "QLabel#login-visual-eyebrow { color: %1; font-size: 13px; font-weight: 600; }"
                      "QLabel#login-visual-slogan { color: %2; font-size: 52px; font-weight: 800; }"
                      "QLabel#login-visual-line { color: %3; font-size: 15px; }")
                      .arg(style::css(style::kBrandLime), style::css(style::kWhite),
                           style::css(style::kSageGrey)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(56, 48, 56, 64);
    column->setSpacing(20);
    column->addStretch(1);
    QLabel* eyebrow = styledLabel(QStringLiteral("LEARN · REVIEW · REMEMBER"), "labelLarge", this);
    eyebrow->setObjectName(QStringLiteral("login-visual-eyebrow"));
    QFont spaced = eyebrow->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    eyebrow->setFont(spaced);
    QLabel* slogan = styledLabel(QStringLiteral("每一次复习，\n都算数。"), "displaySmall", this);
    slogan->setObjectName(QStringLiteral("login-visual-slogan"));
    QLabel* line = wrappedLabel(
        QStringLiteral("新版直接连接统一主 API，学习进度和作答由服务端事务安全保存。"), "bodyLarge",
        this);
    line->setObjectName(QStringLiteral("login-visual-line"));
    line->setMaximumWidth(480);
    column->addWidget(eyebrow);
    column->addWidget(slogan);
    column->addWidget(line);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), style::kDeepGreen);
    // A faint lime glow in the upper corner keeps the panel from looking empty.
    QRadialGradient glow(QPointF(width() * 0.85, height() * 0.12), width() * 0.6);
    // The glow is centred at 85% of the width and 12% of the height, with a radius of 60% of the
    // width; for a 1000×800 panel that is (850, 96) with radius 600. It fades from lime at 10%
    // opacity to fully transparent.
    QColor lime = style::kBrandLime;
    lime.setAlphaF(0.10);
    glow.setColorAt(0, lime);
    lime.setAlphaF(0);
    glow.setColorAt(1, lime);
    painter.fillRect(rect(), glow);
  }
};

// Builds the error box sheet: text in the error colour and a background of the same colour at 8%
// opacity (fill.alpha() gives about 20 out of 255). The border uses a fixed alpha of 60, so it
// stays stronger than the fill.
QString errorBoxSheet(const QColor& error) {
  QColor fill = error;
  fill.setAlphaF(0.08);
  return QStringLiteral("QLabel { color: %1; background-color: rgba(%2, %3, %4, %5);"
                        " border: 1px solid rgba(%2, %3, %4, 60); border-radius: 12px;"
                        " padding: 12px 14px; font-size: 14px; }")
      .arg(error.name())
      .arg(error.red())
      .arg(error.green())
      .arg(error.blue())
      .arg(int(fill.alpha()));
}

}  // namespace

// onSignedIn decides whether the app bar shows a back button, and onSkip decides whether the guest
// link exists. Everything that changes with state is left to render() at the end.
LoginPage::LoginPage(std::function<void()> onSignedIn, SkipAction onSkip, QWidget* parent)
    : QWidget(parent), _onSignedIn(std::move(onSignedIn)), _onSkip(std::move(onSkip)) {
  setObjectName(QStringLiteral("login-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // The visual panel fills its half from top to bottom; the bar belongs to the form's half.
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  page->addLayout(body, 1);
  _visual = new LoginVisual(this);
  body->addWidget(_visual, 1);
  auto* formHalf = new QVBoxLayout();
  formHalf->setContentsMargins(0, 0, 0, 0);
  formHalf->setSpacing(0);
  body->addLayout(formHalf, 1);

  _appBar = new AppBar(QString(), this);
  _appBar->setBackVisible(bool(_onSignedIn));
  _appBar->addIconAction(style::glyph::kSettings, QStringLiteral("设置"), QStringLiteral("open-settings"),
                         [this] { Navigator::pushFrom(this, new SettingsPage); });
  formHalf->addWidget(_appBar);
  auto* scroll = new ScrollColumn(420, this);
  scroll->setObjectName(QStringLiteral("login-form-area"));
  scroll->setVerticallyCentered(true);
  formHalf->addWidget(scroll, 1);

  QWidget* form = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(14);

  // The brand: the initial in the brand mark's colours beside the product name.
  auto* brand = new QWidget(form);
  auto* brandRow = new QHBoxLayout(brand);
  brandRow->setContentsMargins(0, 0, 0, 0);
  brandRow->setSpacing(12);
  _brandAvatar = new AvatarBadge(44, brand);
  _brandAvatar->setObjectName(QStringLiteral("login-brand-avatar"));
  _brandAvatar->setSource(QStringLiteral("M"));
  _brandAvatar->setLetterStyle(20, QFont::Black);
  brandRow->addWidget(_brandAvatar);
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  QLabel* product = styledLabel(QStringLiteral("Mirevale"), "titleMedium", brand);
  QFont bold = product->font();
  bold.setWeight(QFont::Bold);
  product->setFont(bold);
  QLabel* tagline = styledLabel(QStringLiteral("LEARNING APP"), "labelSmall", brand, "muted");
  QFont spaced = tagline->font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  tagline->setFont(spaced);
  names->addWidget(product);
  names->addWidget(tagline);
  brandRow->addLayout(names);
  brandRow->addStretch(1);
  column->addWidget(brand);
  column->addSpacing(10);

  QLabel* heading = styledLabel(QStringLiteral("继续你的学习"), "headlineMedium", form);
  heading->setObjectName(QStringLiteral("login-heading"));
  column->addWidget(heading);
  column->addWidget(wrappedLabel(QStringLiteral("使用用户名、邮箱或手机号登录。旧版账号和密码仍可使用。"),
                                 "bodyMedium", form, "muted"));
  column->addSpacing(6);

  _identifier = new FormField(QStringLiteral("账号"), form);
  _identifier->setFieldName(QStringLiteral("login-identifier"));
  _identifier->setHint(QStringLiteral("用户名 / 邮箱 / 手机号"));
  _identifier->setLeadingIcon(style::glyph::kPerson);
  // A validator returns an empty string when the text is valid. The identifier rejects
  // whitespace-only input, while the password check rejects only an empty string, so spaces in a
  // password count.
  _identifier->setValidator([](const QString& text) {
    return text.trimmed().isEmpty() ? QStringLiteral("请输入账号") : QString();
  });
  column->addWidget(_identifier);

  _password = new FormField(QStringLiteral("密码"), form);
  _password->setFieldName(QStringLiteral("login-password"));
  _password->setLeadingIcon(style::glyph::kLock);
  _password->addVisibilityToggle();
  _password->setValidator([](const QString& text) {
    return text.isEmpty() ? QStringLiteral("请输入密码") : QString();
  });
  column->addWidget(_password);

  // Return in the identifier field moves to the password field, and Return in the password field
  // submits.
  connect(_identifier->edit(), &QLineEdit::returnPressed, _password->edit(),
          qOverload<>(&QWidget::setFocus));
  // The returned task is discarded. Repeated presses are stopped by the _busy check at the top of
  // submit().
  connect(_password->edit(), &QLineEdit::returnPressed, this, [this] { (void)submit(); });

  _errorBox = new QLabel(form);
  _errorBox->setObjectName(QStringLiteral("login-error"));
  // Plain text, so server messages appear literally and are never read as markup.
  _errorBox->setTextFormat(Qt::PlainText);
  _errorBox->setWordWrap(true);
  _errorBox->setStyleSheet(errorBoxSheet(TovrinTheme::classicColors().error));
  column->addWidget(_errorBox);

  _submit = new BusyButton(QStringLiteral("登录"), form);
  _submit->setObjectName(QStringLiteral("login-submit"));
  _submit->setMinimumHeight(48);
  connect(_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
  column->addWidget(_submit);

  // The links sit close together under the sign-in button.
  auto* links = new QVBoxLayout();
  links->setSpacing(0);
  column->addLayout(links);
  // Without a skip action _skip stays null, which is why render() checks it before use.
  if (_onSkip) {
    _skip = themedButton(QStringLiteral("先逛逛，游客体验课程"), "text", form);
    _skip->setObjectName(QStringLiteral("login-skip"));
    connect(_skip, &QPushButton::clicked, this, [this] { _onSkip(this); });
    links->addWidget(_skip);
  }
  _localMedia = themedButton(QStringLiteral("本地媒体学习（无需登录）"), "text", form);
  _localMedia->setObjectName(QStringLiteral("login-local-media"));
  _localMedia->setIcon(glyphIcon(style::glyph::kVideoLibrary, _localMedia));
  connect(_localMedia, &QPushButton::clicked, this,
          [this] { Navigator::pushFrom(this, new LocalMediaLibraryPage(false)); });
  links->addWidget(_localMedia);
  _forgot = themedButton(QStringLiteral("忘记密码？通过邮箱或短信找回"), "text", form);
  _forgot->setObjectName(QStringLiteral("login-forgot-password"));
  connect(_forgot, &QPushButton::clicked, this, [this] { Navigator::pushFrom(this, new PasswordResetPage); });
  links->addWidget(_forgot);
  _register = themedButton(QStringLiteral("没有账号？创建账号"), "text", form);
  _register->setObjectName(QStringLiteral("login-register"));
  connect(_register, &QPushButton::clicked, this, [this] { (void)openRegistration(); });
  links->addWidget(_register);

  // The primary field, not a focus proxy: a proxy would take the page's place in the tab chain,
  // ahead of the app bar, and Tab would never reach the settings button.
  keyboard::setPrimaryField(this, _identifier->edit());
  render();
}

// The split state is read from the panel's visibility rather than kept as a separate flag.
bool LoginPage::isSplit() const { return !_visual->isHidden(); }

void LoginPage::showEvent(QShowEvent* event) {
  // _bound is set only once the app state is found, so a show without it tries again on the next
  // show.
  if (!_bound) {
    if (AppState* state = AppScope::maybeOf(this)) {
      connect(state, &AppState::changed, this, &LoginPage::render);
      _bound = true;
    }
    if (AppearanceSettings* settings = AppearanceScope::maybeOf(this))
      connect(settings, &AppearanceSettings::changed, this, &LoginPage::render);
  }
  render();
  QWidget::showEvent(event);
  // Focus goes to the identifier only on the first show; later shows leave focus where the learner
  // left it.
  if (!_focused) {
    _focused = true;
    _identifier->edit()->setFocus();
  }
}

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placePanels();
}

void LoginPage::placePanels() {
  // Visibility is changed only when the split state flips, so resizes within one layout do not
  // touch the panel.
  const bool split = width() >= kSplitWidth && !isClassic(this);
  if (split != isSplit()) _visual->setVisible(split);
}

void LoginPage::render() {
  const AppearanceSettings* appearance = AppearanceScope::maybeOf(this);
  // The app bar, with its settings action, is hidden when no appearance scope can be reached.
  _appBar->setVisible(appearance != nullptr);
  placePanels();
  if (isClassic(this))
    _brandAvatar->setColors(style::kBrandBlue, style::kWhite);
  else
    _brandAvatar->setColors(style::kDeepGreen, style::kBrandLime);

  QString error = _error;
  // An error from the last attempt takes precedence. Otherwise the app state's secure store
  // problem is shown, so a keyring fault is visible before any sign-in.
  if (error.isEmpty()) {
    if (const AppState* state = AppScope::maybeOf(this)) error = state->secureStoreProblem();
  }
  _errorBox->setText(error);
  _errorBox->setVisible(!error.isEmpty());

  // While busy, submit, skip and register are disabled; the local media, password reset and
  // settings actions stay usable.
  _submit->setBusy(_busy);
  _submit->setEnabled(!_busy);
  if (_skip) _skip->setEnabled(!_busy);
  _register->setEnabled(!_busy);
}

OwnedTask<> LoginPage::submit() {
  // The busy check comes first, so a click and Return together start only one sign-in.
  if (_busy) co_return;
  // Invalid fields show their own messages and stop the attempt before busy is set.
  if (!validateAll({_identifier, _password})) co_return;
  _busy = true;
  _error.clear();
  render();

  // The exception is captured and handled after the try, so the success callback runs outside it
  // and anything it throws is never reported as a failed sign-in.
  std::exception_ptr failure;
  try {
    // The session trims the identifier; the password goes as typed.
    co_await AppScope::of(this).login(_identifier->text(), _password->text());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (_onSignedIn) _onSignedIn();
  } else {
    try {
      // Rethrowing lets the handlers below sort the failure by type; the first one that matches
      // wins.
      std::rethrow_exception(failure);
    } catch (const SecureStoreError& error) {
      // The keyring itself failed: say so rather than blame the network.
      _error = error.message();
    } catch (const ApiException& error) {
      // A 401 gets a fixed wrong-credentials message; any other status uses the server's
      // user-facing message.
      _error = error.statusCode() == 401 ? QStringLiteral("账号或密码错误") : error.userMessage();
    } catch (const FileSystemError& error) {
      // The sign-in could not set the local records straight (forgetting another account).
      _error = error.message();
    } catch (...) {
      // Any other exception is turned into text by errorMessage from the captured pointer.
      _error = errorMessage(failure);
    }
  }
  // Busy is cleared on both paths, so render() re-enables the controls and shows or hides the
  // error.
  _busy = false;
  render();
  // The error is announced to assistive technology; after a success it is empty.
  accessibility::announce(_errorBox, _error);
}

OwnedTask<> LoginPage::openRegistration() {
  // Without a navigator registration cannot open, and nothing happens.
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  // Waits for the registration page's result: the new username, or nothing if the page closed
  // without creating an account.
  const std::optional<QString> username = co_await navigator->pushFor<QString>(new RegisterPage);
  if (!username) co_return;
  _identifier->edit()->setText(*username);
  // The password and any old error are cleared, so a failure from before registration does not
  // stay on screen.
  _password->edit()->clear();
  _error.clear();
  render();
  // The account is filled in: the password is what the learner types next.
  _password->edit()->setFocus(Qt::OtherFocusReason);
  // The confirmation stays for 4000 ms.
  SnackBar::show(this, QStringLiteral("账号已创建，请登录"), 4000);
}
