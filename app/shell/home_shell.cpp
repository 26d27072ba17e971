#include "shell/home_shell.h"

#include <QDialog>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/screens/app_scope.h"
#include "session/app_state.h"
#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "courses/offline_learning_store.h"
#include "courses/screens/courses_page.h"
#include "tools/screens/dashboard_page.h"
#include "tools/screens/dictionary_page.h"
#include "tools/screens/learning_tools_page.h"
#include "library/screens/local_media_library_page.h"
#include "shell/login_page.h"
#include "courses/screens/offline_courses_page.h"
#include "courses/screens/review_page.h"
#include "tools/screens/sentences_page.h"
#include "shell/settings_page.h"
#include "tools/screens/vocabulary_page.h"
#include "ui/keyboard_focus.h"
#include "ui/tab_order.h"
#include "ui/theme.h"
#include "ui/app_bar.h"
#include "ui/avatar_badge.h"
#include "ui/awaitable_dialog.h"
#include "ui/banner.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/theme_colors.h"
#include "ui/style.h"

namespace {


constexpr int kLocalMediaIndex = 6;
constexpr int kClassicRailWidth = 600;
constexpr int kCardsRailWidth = 900;
constexpr int kExtendedRailWidth = 1200;


bool accountOnly(int index) { return index >= 3 && index <= 5; }

// A record's field as text, or `fallback` when it is missing or null.
QString fieldOr(const JsonObject& record, const char* key, const QString& fallback) {
  const JsonValue& value = record.value(QString::fromLatin1(key));
  // An empty text ("phone": "") is as unbound as a missing one.
  const QString text = value.isNull() ? QString() : jsonText(value);
  return text.trimmed().isEmpty() ? fallback : text;
}

QCoro::Task<void> logoutQuietly(QPointer<AppState> state) {
  if (!state) co_return;
  // The service may not be told; the user is signed out locally all the same.
  try {
    co_await state->logout();
  } catch (...) {
  }
}

// Signs out at once unless the account may hold answers not yet synchronised (an unreadable
// queue counts as not empty: signing out removes it, so it is asked about rather than dropped).
// True when the user is to be asked. Not owned by the shell: it goes on if the shell goes away.
QCoro::Task<bool> signOutUnlessQueued(QPointer<AppState> state, qint64 accountId) {
  bool mayHoldAnswers = true;
  try {
    const QList<JsonObject> queue = co_await state->offline().queue(accountId);
    mayHoldAnswers = !queue.isEmpty();
  } catch (...) {
  }
  if (!state) co_return false;
  if (mayHoldAnswers) co_return true;
  co_await logoutQuietly(state);
  co_return false;
}

QCoro::Task<void> restoreQuietly(QPointer<AppState> state) {
  if (!state) co_return;
  try {
    co_await state->restore();
  } catch (...) {
  }
}

// Stands in for an account-only destination while nobody is signed in.
class SignInPrompt : public QWidget {
 public:
  SignInPrompt(const QString& label, std::function<void()> onLogin, QWidget* parent)
      : QWidget(parent) {
    setObjectName(QStringLiteral("sign-in-prompt"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    // A column of limited width; its lines wrap and centre inside it.
    auto* box = new QWidget(this);
    box->setMaximumWidth(440);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QLabel* heading = styledLabel(label, "headlineSmall", box);
    heading->setObjectName(QStringLiteral("sign-in-prompt-label"));
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    QLabel* text = wrappedLabel(
        QStringLiteral("登录后会保存到你的账号。课程、查词和本地媒体可以先用。"), "bodyMedium",
        box, "muted");
    text->setObjectName(QStringLiteral("sign-in-prompt-text"));
    text->setAlignment(Qt::AlignHCenter);
    column->addWidget(text);
    column->addSpacing(8);
    QPushButton* login = themedButton(QStringLiteral("登录"), "", box);
    login->setObjectName(QStringLiteral("sign-in-prompt-login"));
    login->setMinimumWidth(160);
    connect(login, &QPushButton::clicked, this, [onLogin = std::move(onLogin)] { onLogin(); });
    column->addWidget(login, 0, Qt::AlignHCenter);
    // Centred by stretches rather than alignment, so the box keeps its wrapped height.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(box, 4);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(2);
  }
};

// The account button: a round avatar and the account label, cut with an ellipsis. While a
// sign-out waits for the service, a spinner stands in for the avatar and the button is shut.
class AccountButton : public QAbstractButton {
 public:
  explicit AccountButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("home-account"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 12, 4);
    row->setSpacing(8);
    _avatar = new AvatarBadge(kAvatarSize, this);
    _avatar->setObjectName(QStringLiteral("home-account-avatar"));
    row->addWidget(_avatar);
    _spinner = new CircularSpinner(kAvatarSize, this);
    _spinner->setObjectName(QStringLiteral("home-account-waiting"));
    _spinner->setStrokeWidth(3);
    _spinner->hide();
    row->addWidget(_spinner);
    _label = styledLabel(QString(), "labelLarge", this, "primary");
    _label->setObjectName(QStringLiteral("home-account-label"));
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_label);
  }

  void showAccount(const QString& avatarText, const QString& label, const QColor& accent, bool signingOut) {
    _avatar->setSource(avatarText);
    _avatar->setColors(accent, style::kWhite);
    _avatar->setVisible(!signingOut);
    _spinner->setColor(accent);
    _spinner->setVisible(signingOut);
    const QString shown = signingOut ? QStringLiteral("正在退出…") : label;
    _label->setText(_label->fontMetrics().elidedText(shown, Qt::ElideRight, kMaxLabelWidth));
    _label->setToolTip(signingOut ? QString() : plainToolTip(label));  // the account's name comes from the service
    setAccessibleName(shown);
    setEnabled(!signingOut);
  }

  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!underMouse() && !isDown() && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = schemeOf(this).primary;
    tint.setAlphaF(isDown() ? 0.12 : 0.08);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(path, tint);
    // The keyboard's focus is the theme's ring, as on the bar's other buttons: the tint alone is
    // hover's and barely shows.
    if (hasFocus()) {
      const qreal inset = style::kFocusRingWidth / 2.0;
      const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
      painter.setPen(QPen(focusRingOf(this), style::kFocusRingWidth));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
  }

 private:
  static constexpr int kMaxLabelWidth = 160;
  static constexpr int kAvatarSize = 30;
  AvatarBadge* _avatar;
  CircularSpinner* _spinner;
  QLabel* _label;
};

// The profile: four lines and the sign-out.
class ProfileDialog : public QDialog {
 public:
  ProfileDialog(const QString& displayName, const JsonObject& user, QWidget* parent)
      : QDialog(parent) {
    setObjectName(QStringLiteral("profile-dialog"));
    setWindowTitle(QStringLiteral("个人资料"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(10);
    QLabel* title = styledLabel(QStringLiteral("个人资料"), "headlineSmall", this);
    title->setObjectName(QStringLiteral("dialog-title"));
    column->addWidget(title);
    column->addSpacing(6);
    const QString unbound = QStringLiteral("未绑定");
    const std::pair<const char*, QString> lines[] = {
        {"profile-account", QStringLiteral("账号：") + displayName},
        {"profile-email", QStringLiteral("邮箱：") + fieldOr(user, "email", unbound)},
        {"profile-phone", QStringLiteral("手机：") + fieldOr(user, "phone", unbound)},
        {"profile-role", QStringLiteral("角色：") + fieldOr(user, "role", QStringLiteral("user"))},
    };
    QStringList details;
    for (const auto& [name, text] : lines) {
      QLabel* line = wrappedLabel(text, "bodyLarge", this);
      line->setObjectName(QString::fromLatin1(name));
      line->setTextInteractionFlags(Qt::TextSelectableByMouse);
      column->addWidget(line);
      details << text;
    }
    // Read with the dialog when it opens.
    setAccessibleDescription(details.join(QStringLiteral("，")));
    column->addSpacing(12);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* close = themedButton(QStringLiteral("关闭"), "text", this);
    close->setObjectName(QStringLiteral("profile-close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* signOut = themedButton(QStringLiteral("退出登录"), "tonal", this);
    signOut->setObjectName(QStringLiteral("profile-sign-out"));
    signOut->setIcon(glyphIcon(style::glyph::kLogout, signOut));
    connect(signOut, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    buttons->addWidget(signOut);
    column->addLayout(buttons);
    setMinimumWidth(340);
  }
};

}  // namespace

// The bar over the destination: its title, the tools index, the settings and the account.
class HomeShell::TopBar : public QWidget {
 public:
  TopBar(HomeShell* shell, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("home-top-bar"));
    setProperty("appBar", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 10, 16, 10);
    row->setSpacing(6);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    _eyebrow = styledLabel(QStringLiteral("MY LEARNING"), "labelSmall", this, "primary");
    _eyebrow->setObjectName(QStringLiteral("home-top-bar-eyebrow"));
    QFont spaced = _eyebrow->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    _eyebrow->setFont(spaced);
    _title = styledLabel(QString(), "titleLarge", this);
    _title->setObjectName(QStringLiteral("home-top-bar-title"));
    titles->addStretch(1);
    titles->addWidget(_eyebrow);
    titles->addWidget(_title);
    titles->addStretch(1);
    row->addLayout(titles, 1);

    QToolButton* tools = iconButton(style::glyph::kApps, QStringLiteral("学习工具"), this);
    tools->setObjectName(QStringLiteral("open-learning-tools"));
    connect(tools, &QToolButton::clicked, shell, [shell] { Navigator::pushFrom(shell, new LearningToolsPage); });
    row->addWidget(tools);
    _settings = iconButton(style::glyph::kSettings, QStringLiteral("设置"), this);
    _settings->setObjectName(QStringLiteral("open-settings"));
    connect(_settings, &QToolButton::clicked, shell, [shell] { shell->openSettings(); });
    row->addWidget(_settings);
    row->addSpacing(4);
    _account = new AccountButton(this);
    connect(_account, &QAbstractButton::clicked, shell, [shell] {
      const AppState* state = AppScope::maybeOf(shell);
      if (state && state->phase() == SessionPhase::signedIn)
        (void)shell->showProfile();
      else
        shell->openLogin();
    });
    row->addWidget(_account);
    column->addLayout(row);
    auto* border = new QFrame(this);
    border->setProperty("divider", true);
    border->setFixedHeight(1);
    column->addWidget(border);
    // The destination beside the bar may hold the focus itself (after Esc in its field).
    _titleRing = new TitleFocusRing(_title, this, true);
  }

  void showState(const QString& title, bool cards, bool settingsAvailable, bool signedIn,
                 const QString& displayName, const QColor& accent, bool signingOut) {
    _eyebrow->setVisible(cards);
    _title->setText(title);
    _titleRing->place();
    _settings->setVisible(settingsAvailable);
    _account->showAccount(signedIn ? displayName : QStringLiteral("游客"),
                          signedIn ? displayName : QStringLiteral("登录"), accent, signingOut);
  }

 private:
  QLabel* _eyebrow;
  QLabel* _title;
  TitleFocusRing* _titleRing;
  QToolButton* _settings;
  AccountButton* _account;
};

const QList<NavigationDestination>& HomeShell::destinations() {
  static const QList<NavigationDestination> list{
      {style::glyph::kHome, style::glyph::kHome, QStringLiteral("概览")},
      {style::glyph::kSchool, 0, QStringLiteral("课程")},
      {style::glyph::kSearch, 0, QStringLiteral("查词")},
      {style::glyph::kBook, style::glyph::kBook, QStringLiteral("单词本")},
      {style::glyph::kPsychology, style::glyph::kPsychology, QStringLiteral("复习")},
      {style::glyph::kFormatQuote, style::glyph::kFormatQuote, QStringLiteral("句子本")},
      {style::glyph::kVideoLibrary, 0, QStringLiteral("本地媒体")},
  };
  return list;
}

HomeShell::HomeShell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("home-shell"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  outer->addLayout(row, 1);

  // The rail scrolls when the window is too low for its destinations and the settings button.
  _railScroll = new QScrollArea(this);
  _railScroll->setObjectName(QStringLiteral("home-navigation-rail-scroll"));
  _railScroll->setFrameShape(QFrame::NoFrame);
  _railScroll->setWidgetResizable(true);
  _railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _rail = new NavigationRail(destinations());
  _rail->setObjectName(QStringLiteral("home-navigation-rail"));
  QToolButton* railSettings = iconButton(style::glyph::kSettings, QStringLiteral("设置"));
  railSettings->setObjectName(QStringLiteral("open-settings-rail"));
  // The top bar's "设置" is on the same screen: a reader tells the two apart by where they are.
  railSettings->setAccessibleName(QStringLiteral(u"设置（侧边栏）"));
  connect(railSettings, &QToolButton::clicked, this, [this] { openSettings(); });
  _rail->setTrailing(railSettings);
  _railScroll->setWidget(_rail);
  row->addWidget(_railScroll);
  _railDivider = new QFrame(this);
  _railDivider->setProperty("divider", true);
  _railDivider->setFixedWidth(1);
  row->addWidget(_railDivider);

  _content = new QWidget(this);
  _content->setObjectName(QStringLiteral("home-content"));
  auto* column = new QVBoxLayout(_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _topBar = new TopBar(this, _content);
  column->addWidget(_topBar);
  _offlineBanner =
      new Banner(style::glyph::kCloudOff, QStringLiteral("已恢复本机账号记录，可继续练习下载的文字课程。"), _content);
  _offlineBanner->setObjectName(QStringLiteral("offline-banner"));
  _offlineBanner->addAction(QStringLiteral("打开离线课程"), [this] {
    Navigator::pushFrom(this, new OfflineCoursesPage);
  })->setObjectName(QStringLiteral("offline-open-courses"));
  _offlineBanner->addAction(QStringLiteral("联网恢复"), [this] {
    (void)restoreQuietly(AppScope::maybeOf(this));
  })->setObjectName(QStringLiteral("offline-reconnect"));
  column->addWidget(_offlineBanner);
  _pageSlot = new QVBoxLayout();
  _pageSlot->setContentsMargins(0, 0, 0, 0);
  column->addLayout(_pageSlot, 1);
  row->addWidget(_content, 1);

  _bottomBar = new BottomNavigationBar(destinations(), this);
  _bottomBar->setObjectName(QStringLiteral("home-bottom-bar"));
  outer->addWidget(_bottomBar);

  connect(_rail, &NavigationRail::destinationSelected, this, &HomeShell::selectDestination);
  connect(_bottomBar, &BottomNavigationBar::destinationSelected, this,
          &HomeShell::selectDestination);
  render();
}

HomeShell::~HomeShell() = default;

void HomeShell::showEvent(QShowEvent* event) {
  // The scopes are reachable once the shell sits in the root's tree.
  if (!_bound) {
    if (AppState* state = AppScope::maybeOf(this)) {
      connect(state, &AppState::changed, this, &HomeShell::render);
      _bound = true;
    }
    if (AppearanceSettings* settings = AppearanceScope::maybeOf(this))
      connect(settings, &AppearanceSettings::changed, this, &HomeShell::render);
  }
  render();
  QWidget::showEvent(event);
  QPointer<HomeShell> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->focusStart();
  });
}

// Shown with no field to focus (at start-up, after signing in) the shell would hold the focus
// itself, which a screen reader reads as an unnamed container: the keys start on the chosen
// destination instead.
void HomeShell::focusStart() {
  if (window()->focusWidget() != this || keyboard::focusPrimaryField(_page)) return;
  NavigationItem* item = _bottomBar->isVisible() ? _bottomBar->item(_selectedIndex) : _rail->item(_selectedIndex);
  if (item && item->isVisible()) item->setFocus(Qt::OtherFocusReason);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeNavigation();
}

// Every page, and what it adds once loaded, is made after the bottom bar, which is drawn below it.
bool HomeShell::focusNextPrevChild(bool next) {
  keyboard::keepLastInTabChain(_bottomBar, this);
  return QWidget::focusNextPrevChild(next);
}

void HomeShell::selectDestination(int index) {
  if (index < 0 || index >= destinations().size()) return;
  _selectedIndex = index;
  render();
  keyboard::focusPrimaryField(_page);
}

QCoro::Task<bool> HomeShell::mayLeave() {
  if (auto* guard = dynamic_cast<BackGuard*>(_page.data())) co_return co_await guard->mayLeave();
  co_return true;
}

void HomeShell::placeNavigation() {
  const bool classic = isClassic(this);
  const int width = this->width();
  const bool rail = width >= (classic ? kClassicRailWidth : kCardsRailWidth);
  const bool extended = classic && width >= kExtendedRailWidth;
  // Only the navigation around the content changes; the content column stays where it is.
  _railScroll->setVisible(rail);
  _railDivider->setVisible(rail);
  _bottomBar->setVisible(!rail);
  _rail->setExtended(extended);
  _railScroll->setFixedWidth(_rail->width());
}

void HomeShell::render() {
  const AppState* state = AppScope::maybeOf(this);
  const AppearanceSettings* appearance = AppearanceScope::maybeOf(this);
  const bool signedIn = state && state->phase() == SessionPhase::signedIn;
  const bool classic = isClassic(this);

  _rail->setSelectedIndex(_selectedIndex);
  _bottomBar->setSelectedIndex(_selectedIndex);
  _rail->setDark(!classic);
  if (!classic && !_rail->leading()) {
    auto* brand = new AvatarBadge(40);
    brand->setObjectName(QStringLiteral("home-rail-brand"));
    brand->setSource(QStringLiteral("M"));
    brand->setLetterStyle(18, QFont::Black);
    // The brand mark's cards colours.
    brand->setColors(style::kDeepGreen, style::kBrandLime);
    _rail->setLeading(brand);
  } else if (classic && _rail->leading()) {
    _rail->setLeading(nullptr);
  }
  if (QWidget* railSettings = _rail->findChild<QWidget*>(QStringLiteral("open-settings-rail")))
    railSettings->setVisible(appearance != nullptr);
  placeNavigation();

  _topBar->setVisible(_selectedIndex != kLocalMediaIndex);
  _topBar->showState(destinations()[_selectedIndex].label, !classic, appearance != nullptr, signedIn,
                     state ? state->displayName() : QString(), schemeOf(this).primary, _signingOut);
  const bool offline = state && state->offlineRestored();
  _offlineBanner->setVisible(offline);
  // Back online ("联网恢复"), the open online page is made anew, so a screen that could not reach
  // the service loads again instead of keeping its connection error.
  if (_wasOffline && !offline && _selectedIndex != kLocalMediaIndex) _bodyKey = -1;
  _wasOffline = offline;
  // Pages are built once the session is known: a shell made before it is placed under the root
  // would otherwise build a guest page only to replace it.
  if (state) showBody(signedIn);
}

void HomeShell::showBody(bool signedIn) {
  const bool differsForGuest = _selectedIndex == 0 || accountOnly(_selectedIndex);
  const int key = _selectedIndex * 2 + (differsForGuest && signedIn ? 1 : 0);
  if (key == _bodyKey && _page) return;
  _bodyKey = key;
  if (_page) {
    _pageSlot->removeWidget(_page);
    _page->hide();
    _page->deleteLater();
  }
  _page = body(signedIn);
  _page->setParent(_content);
  _pageSlot->addWidget(_page);
  _page->show();
  keyboard::keepLastInTabChain(_bottomBar, this);
}

QWidget* HomeShell::body(bool signedIn) {
  const int index = _selectedIndex;
  if (!signedIn && accountOnly(index))
    return new SignInPrompt(destinations()[index].label, [this] { openLogin(); }, nullptr);
  switch (index) {
    case 0:
      if (signedIn) return new DashboardPage([this] { selectDestination(3); }, {});
      return new DashboardPage({}, [this] { selectDestination(1); });
    case 1:
      return new CoursesPage;
    case 2:
      return new DictionaryPage;
    case 3:
      return new VocabularyPage;
    case 4:
      return new ReviewPage;
    case 5:
      return new SentencesPage;
    default:
      return new LocalMediaLibraryPage(true);
  }
}

void HomeShell::openLogin() {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  // The pushed sign-in screen closes itself after signing in: a back arrow, no guest entry.
  auto page = std::make_shared<QPointer<QWidget>>();
  auto* login = new LoginPage([navigator = QPointer<Navigator>(navigator), page] {
    if (navigator && *page) navigator->pop(*page);
  });
  *page = login;
  (void)navigator->push(login);
}

void HomeShell::openSettings() { Navigator::pushFrom(this, new SettingsPage); }

OwnedTask<> HomeShell::showProfile() {
  AppState* state = AppScope::maybeOf(this);
  if (!state) co_return;
  auto* dialog =
      new ProfileDialog(state->displayName(), state->user().value_or(JsonObject()), this);
  const int answer = co_await openDialog(dialog);
  if (answer != QDialog::Accepted) co_return;
  co_await signOut();
}

void HomeShell::showSigningOut(bool signingOut) {
  _signingOut = signingOut;
  render();
}

OwnedTask<> HomeShell::signOut() {
  const QPointer<AppState> state = AppScope::maybeOf(this);
  if (!state) co_return;
  const std::optional<qint64> id = state->accountId();
  // The service may take its time to hear of it: the account button waits meanwhile. The root
  // replaces a shell it shows once the session is signed out, so this one may never resume.
  showSigningOut(true);
  if (!id) {
    co_await logoutQuietly(state);
    showSigningOut(false);
    co_return;
  }
  const bool ask = co_await signOutUnlessQueued(state, *id);
  showSigningOut(false);
  if (!ask) co_return;
  const bool leave = co_await openConfirmDialog(
      this, {QStringLiteral("还有待同步练习"),
             QStringLiteral("退出将清理当前账号的本机下载与尚未同步的作答，是否退出？"),
             QStringLiteral("退出并清理"), QStringLiteral("保留记录"), true});
  if (!leave || !state || state->accountId() != id) co_return;
  showSigningOut(true);
  co_await logoutQuietly(state);
  showSigningOut(false);
}
