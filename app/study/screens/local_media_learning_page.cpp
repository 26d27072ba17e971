/*
 * Runs the local media study screen around one LocalMediaStudySession. The constructor builds the
 * classic widgets (title bar, player column, scrim, sidebar, rail), then creates the session with
 * a host that supplies playback, the completion question and a covered check, and connects the
 * session's signals. Each `changed` signal goes through scheduleRefresh, which allows at most one
 * render per frame. render draws the title bar and the shared video area, then either hands off to
 * the cards or draws the classic column, lower stack, rail and sidebar. showLayout moves the video
 * area and the timing panel between the two layouts and repoints `_input`, while appearance
 * settings found on Show or ParentChange drive the layout.
 */
#include "study/screens/local_media_learning_page.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "library/screens/local_media_layout_menu.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "study/screens/local_legacy_sidebar.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_media_learning_page_p.h"
#include "study/screens/local_study_view_p.h"
#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tab_list.h"
#include "ui/tab_order.h"
#include "ui/theme.h"

namespace study_page_detail {

// A drop-down of the dark view inside `scope`, on `fill`. The arrow is a triangle drawn from
// borders whose sides must take the field's fill: the theme's light fill would show as a block.
QString darkComboSheet(const QString& scope, const QColor& fill) {
  // %3 fills both the field and the arrow's left and right borders, so only the white top border
  // shows as a triangle. On focus the border grows from 1px to 2px while the padding shrinks from
  // 1px 6px to 0px 5px, so the content keeps its place (1+1 and 1+6 become 2+0 and 2+5).
  return QStringLiteral(
             "%1 QComboBox { color: %2; background: %3; border: 1px solid %4; padding: 1px 6px; }"
             "%1 QComboBox:focus { border: 2px solid %2; padding: 0px 5px; }"
             "%1 QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
             " width: 14px; border: none; }"
             "%1 QComboBox::down-arrow { width: 0px; height: 0px; border-left: 4px solid %3;"
             " border-right: 4px solid %3; border-top: 5px solid %2; }"
             "%1 QComboBox::down-arrow:disabled { border-top-color: %4; }"
             "%1 QComboBox QAbstractItemView { color: %2; background: %5; padding: 2px 0px;"
             " selection-background-color: %6; selection-color: %2; }")
      .arg(scope, style::css(style::kWhite), style::css(fill), style::css(kFaintWhite),
           style::css(style::study::kPanel),
           style::css(style::withAlpha(style::kBrandBlue, style::study::kRailTintAlpha)));
}

QString darkFocusSheet(const QString& scope) {
  // One ring string is shared by buttons and sliders, so every focused control in the scope shows
  // the same white outline of kFocusRingWidth.
  const QString ring = QStringLiteral("%1px solid %2").arg(style::kFocusRingWidth).arg(style::css(style::kWhite));
  // Sliders always carry a transparent border of the ring's width, so the ring appears on focus
  // without the slider changing size.
  return QStringLiteral(
             "%1 QToolButton:focus, %1 QPushButton:focus { border: %2; }"
             "%1 QSlider { border: %3px solid transparent; }"
             "%1 QSlider:focus { border: %2; }")
      .arg(scope, ring)
      .arg(style::kFocusRingWidth);
}

QString darkButtonSheet(const QString& scope) {
  // Buttons take the classic scheme's primary colours: hover lightens it to 115% and pressed to
  // 125%. Disabled buttons get a faint white fill with faint text.
  const TovrinColorScheme& colors = TovrinTheme::classicColors();
  return QStringLiteral(
             "%1 QPushButton { background-color: %2; color: %3; }"
             "%1 QPushButton:hover { background-color: %4; }"
             "%1 QPushButton:pressed { background-color: %5; }"
             "%1 QPushButton:disabled { background-color: %6; color: %7; }")
      .arg(scope, style::css(colors.primary), style::css(colors.onPrimary), style::css(colors.primary.lighter(115)),
           style::css(colors.primary.lighter(125)),
           style::css(style::withAlpha(style::kWhite, style::kDarkRailHoverAlpha)), style::css(kFaintWhite));
}

// Dense, dark pop-up menus (the tools and the layout menu) inside `scope`.
QString darkMenuSheet(const QString& scope) {
  return QStringLiteral(
             "%1 QMenu { color: %2; background: %3; border: 1px solid %4; border-radius: 4px; padding: 4px 0px; }"
             "%1 QMenu::item { background: transparent; padding: 4px 20px 4px 12px; }"
             "%1 QMenu::item:selected { background: %5; }"
             "%1 QMenu::item:disabled { color: %4; }"
             "%1 QMenu::separator { height: 1px; background: %4; margin: 4px 0px; }")
      .arg(scope, style::css(style::kWhite), style::css(style::study::kPanel), style::css(kFaintWhite),
           style::css(style::withAlpha(style::kBrandBlue, style::study::kRailTintAlpha)));
}

}  // namespace study_page_detail

using namespace study_page_detail;

namespace {

// One frame at about 60 frames a second, the shortest gap scheduleRefresh leaves between two
// renders.
constexpr int kFrameMs = 16;
// Used twice: the strip above the picture is one line plus this margin at top and bottom, and the
// line is placed this far from the strip's top.
constexpr int kWaitingMargin = 3;  // above and below the repeat-wait line

// The video box: a 16:9 frame centred on black, the mask over its lower part.
class VideoBox : public QWidget {
 public:
  using QWidget::QWidget;
  // Set by buildVideoArea. render also calls it directly, so the mask follows a new ratio even
  // when the box keeps its size.
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize();
  }
};

}  // namespace

// The widgets come first and the session last: render and the session's signals need `_input`,
// `_videoFrame` and the rest to exist.
LocalMediaLearningPage::LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                                               std::function<void(LocalMediaLayout)> onLayoutChanged,
                                               QWidget* parent)
    : QWidget(parent), _store(store), _onLayoutChanged(std::move(onLayoutChanged)) {
  setObjectName(QStringLiteral("local-media-learning-page"));
  // The page takes keys when no field does, but Tab passes it by: it shows no ring.
  setFocusPolicy(Qt::ClickFocus);
  // Read when it holds the keys itself.
  setAccessibleName(QStringLiteral("本地媒体学习"));
  // The host's callbacks can outlive the page, so they hold a guarded pointer and fall back to
  // fixed answers once the page is deleted.
  QPointer<LocalMediaLearningPage> self(this);
  LocalMediaStudyHost host;
  host.makePlayback = makeLocalMediaPlayback;
  host.askCompletion = [self](const LocalMediaItem& item) -> QCoro::Task<bool> {
    // With the page gone, the completion question is answered "no" by a coroutine that finishes at
    // once.
    if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
    return self->askCompletion(item);
  };
  host.covered = [self] {
    // A deleted page counts as covered. A page with no navigator counts as uncovered; otherwise it
    // is covered when it is not the navigator's top page.
    if (!self) return true;
    Navigator* navigator = Navigator::of(self);
    return navigator && !navigator->isTop(self);
  };
  build();
  installKeys();
  _session = new LocalMediaStudySession(std::move(item), store, LocalReviewSettings::shared(), layout,
                                        std::move(host));
  connect(_session, &LocalMediaStudySession::changed, this, &LocalMediaLearningPage::scheduleRefresh);
  connect(_session, &LocalMediaStudySession::focusRequested, this, &LocalMediaLearningPage::focusInput);
  connect(_session, &LocalMediaStudySession::messageRequested, this,
          [this](const QString& text, int ms) { SnackBar::show(this, text, ms); });
  connect(_session, &LocalMediaStudySession::wordChecked, this,
          [this](const QString& result) { accessibility::announce(this, result); });
  // The pop waits for the next frame (or, with no navigator, for the event loop), and its own
  // guarded pointer skips it if the page is deleted by then.
  connect(_session, &LocalMediaStudySession::leaveSaved, this, [this] {
    QPointer<LocalMediaLearningPage> page(this);
    auto pop = [page] {
      if (!page) return;
      // The navigator is looked up again when the pop runs. Without one, the page stays.
      if (Navigator* navigator = Navigator::of(page)) navigator->pop(page);
    };
    if (Navigator* navigator = Navigator::of(this))
      navigator->afterNextFrame(this, pop);
    else
      QTimer::singleShot(0, this, pop);
  });
  // App state changes (background, foreground) reach the session only while it exists.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (_session) _session->lifecycleChanged(state);
  });
  // Draws the first state right away instead of waiting for a `changed` signal.
  render();
}

LocalMediaLearningPage::~LocalMediaLearningPage() {
  // Stops filtering the window's events before the page goes, so the window no longer calls into
  // it.
  if (_window) _window->removeEventFilter(this);
  // Disposes of the session before its signals can reach a half-destroyed page.
  if (_session) _session->dispose();
}

LocalMediaStudySession* LocalMediaLearningPage::session() const { return _session; }

const LocalMediaItem& LocalMediaLearningPage::item() const { return _session->item(); }

LocalMediaLayout LocalMediaLearningPage::layout() const { return _session->layout(); }

// "Compact" means landscape: a 1280×720 window is compact, while a 720×1280 or a square one is
// not.
bool LocalMediaLearningPage::compact() const {
  const QWidget* top = window();
  const QSize size = top ? top->size() : this->size();
  return size.width() > size.height();
}

QToolButton* LocalMediaLearningPage::control(const QString& key, char32_t icon, std::function<void()> action,
                                             QWidget* parent) {
  // An icon-only 24px button: the empty text leaves just the glyph.
  auto* button = studyControl(key, {}, icon, 24, parent);
  connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
    // The action runs only while there is a session, and the focus goes back to the word field
    // only if the session is still there afterwards.
    if (!_session) return;
    action();
    if (_session) _session->focusInput();
  });
  return button;
}

// --- building ---

void LocalMediaLearningPage::build() {
  // Lets the page paint the background its sheet gives it.
  setAttribute(Qt::WA_StyledBackground);
  // White text only inside the screen's own parts: the dialogs parented to the page bring their
  // own look (studyDialogSheet).
  _classicSheet = QStringLiteral(
                    "#local-media-learning-page { background: %1; }"
                    "#local-study-body QLabel, #local-title-bar QLabel { color: %2; }"
                    // Controls have no inner spacing: the theme's padding would shrink their icons.
                    "#local-player-column QToolButton { padding: 0px; border: none; }"
                    "#local-title-bar { background: %1; }"
                    "#local-title-bar QToolButton { color: %2; border: none; padding: 2px; }"
                    "#local-player-column { background: %1; }"
                    "#local-controls { background: %3; }"
                    "#local-sidebar { background: %4; }"
                    "#local-sidebar-rail, #local-sidebar-tabs, #local-sidebar-tabs > QWidget > QWidget"
                    " { background: %5; }"
                    "#local-sidebar-rail QToolButton { border: none; background: transparent; }"
                    "#local-sidebar-rail QToolButton:checked { background: %6; }")
                    .arg(style::css(style::kBlack), style::css(style::kWhite), style::css(style::study::kControlBar),
                         style::css(style::study::kPanel), style::css(style::study::kRail),
                         style::css(style::withAlpha(style::kBrandBlue, style::study::kRailTintAlpha))) +
                  darkButtonSheet(QStringLiteral("#local-media-learning-page")) +
                  darkFocusSheet(QStringLiteral("#local-media-learning-page")) +
                  darkComboSheet(QStringLiteral("#local-media-learning-page"), style::study::kControlBar) +
                  darkMenuSheet(QStringLiteral("#local-media-learning-page"));
  // Kept in `_classicSheet` so that showLayout can bring it back after the cards theme replaced
  // it.
  setStyleSheet(_classicSheet);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(buildTitleBar());
  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("local-study-body"));
  root->addWidget(_body, 1);
  // Built on its own and reparented into the body, which the page places by hand together with the
  // sidebar, scrim and rail.
  _column = buildPlayerColumn();
  _column->setParent(_body);
  // A translucent black layer over the body. The page filters its events.
  _scrim = new QWidget(_body);
  _scrim->setObjectName(QStringLiteral("local-sidebar-scrim"));
  _scrim->setAttribute(Qt::WA_StyledBackground);
  _scrim->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(style::css(style::withAlpha(style::kBlack, style::study::kScrimAlpha))));
  _scrim->installEventFilter(this);
  LocalLegacySidebar::Actions actions;
  // Picking a sentence seeks to it, then gives the word field the focus back.
  actions.onSelectSentence = [this](int index) {
    if (!_session) return;
    _session->seekSentence(index);
    _session->focusInput();
  };
  actions.onRetry = [this] {
    if (_session) _session->retry();
  };
  actions.onComplete = [this] {
    if (_session) _session->complete();
  };
  // These tools run as tasks whose results are dropped: each reports through its own UI.
  actions.onEditNote = [this] { (void)editNote(); };
  actions.onAdjustOffset = [this] { (void)adjustOffset(); };
  actions.onLookup = [this](const QString& word) {
    if (_session) _session->lookup(word);
  };
  actions.onAskAi = [this] { (void)learningTool(QStringLiteral("ai")); };
  _sidebar = new LocalLegacySidebar(std::move(actions), _body);
  // The sidebar serves as the page's side panel.
  _panel = _sidebar;
  _rail = buildRail();
  _rail->setParent(_body);
  // The page watches the body's events as well.
  _body->installEventFilter(this);
}

QWidget* LocalMediaLearningPage::buildTitleBar() {
  _titleBar = new QWidget(this);
  _titleBar->setObjectName(QStringLiteral("local-title-bar"));
  _titleBar->setAttribute(Qt::WA_StyledBackground);
  auto* bar = new QHBoxLayout(_titleBar);
  bar->setContentsMargins(4, 0, 8, 0);
  bar->setSpacing(4);
  // The back button asks the session to leave. The page is popped only later, on `leaveSaved`.
  _back = studyControl(QStringLiteral("local-back"), QStringLiteral("返回"), style::glyph::kArrowBack, 22, _titleBar);
  connect(_back, &QToolButton::clicked, this, [this] {
    if (_session) (void)_session->leave();
  });
  bar->addWidget(_back);
  // A long file name ends in "…" rather than pushing the actions out.
  _title = new ElidedLabel(_titleBar);
  _title->setObjectName(QStringLiteral("local-title"));
  bar->addWidget(_title, 1);

  _tools = studyControl(QStringLiteral("local-learning-tools"), QStringLiteral("学习工具"), style::glyph::kBuild, 22,
                        _titleBar);
  // A press opens the menu at once; the button itself has no action.
  _tools->setPopupMode(QToolButton::InstantPopup);
  _toolsMenu = new QMenu(_tools);
  for (const auto& tool : LocalMediaStudySession::tools()) {
    QAction* action = _toolsMenu->addAction(tool.label);
    action->setObjectName(QStringLiteral("local-tool-") + tool.value);
    // The tool's value is kept on the action, where aboutToShow reads it back to enable or disable
    // the entry.
    action->setData(tool.value);
    connect(action, &QAction::triggered, this, [this, value = tool.value] { (void)learningTool(value); });
  }
  // Whether each tool is enabled is decided every time the menu opens, not in render.
  connect(_toolsMenu, &QMenu::aboutToShow, this, [this] {
    if (!_session) return;
    for (QAction* action : _toolsMenu->actions()) action->setEnabled(_session->toolEnabled(action->data().toString()));
  });
  _tools->setMenu(_toolsMenu);
  bar->addWidget(_tools);

  // Starts on the classic layout. render sets the session's real layout on every pass.
  _layoutMenu = new LocalMediaLayoutMenu(LocalMediaLayout::classic,
                                         [this](LocalMediaLayout layout) { changeLayout(layout); }, _titleBar);
  bar->addWidget(_layoutMenu);
  _settings = studyControl(QStringLiteral("open-settings"), QStringLiteral("设置"), style::glyph::kSettings, 22,
                           _titleBar);
  connect(_settings, &QToolButton::clicked, this, [this] { (void)openSettings(); });
  bar->addWidget(_settings);
  _sidebarToggle = studyControl(QStringLiteral("local-sidebar-toggle"), QStringLiteral("隐藏侧栏"),
                                style::glyph::kViewSidebar, 22, _titleBar);
  connect(_sidebarToggle, &QToolButton::clicked, this, [this] {
    if (!_session) return;
    // Flips only the visibility: whether the panel is open and which tab it shows stay as they
    // were.
    _session->setSidebar(
        {.visible = !_session->sidebarVisible(), .open = _session->sidebarOpen(), .tab = _session->sidebarTab()});
    _session->focusInput();
  });
  bar->addWidget(_sidebarToggle);
  // Tab reaches the title bar; a click leaves the focus in the word field.
  for (QWidget* w : std::initializer_list<QWidget*>{_back, _tools, _layoutMenu, _settings, _sidebarToggle})
    w->setFocusPolicy(Qt::TabFocus);
  return _titleBar;
}

// The video area serves both layouts: the classic column and the cards' media card take turns.
QWidget* LocalMediaLearningPage::buildVideoArea(QWidget* parent) {
  // The subclass only adds the resize hook that lays out the frame, the mask and the waiting line.
  auto* video = new VideoBox(parent);
  _videoArea = video;
  _videoArea->setObjectName(QStringLiteral("local-video-area"));
  _videoArea->setAttribute(Qt::WA_StyledBackground);
  _videoArea->setStyleSheet(QStringLiteral("#local-video-area { background: %1; }").arg(style::css(style::kBlack)));
  _videoFrame = new QWidget(_videoArea);
  _videoFrame->setObjectName(QStringLiteral("local-video-frame"));
  _mask = new QWidget(_videoFrame);
  _mask->setObjectName(QStringLiteral("local-mask-panel"));
  _mask->setAttribute(Qt::WA_StyledBackground);
  _mask->setStyleSheet(QStringLiteral("#local-mask-panel { background: %1; }")
                           .arg(style::css(style::withAlpha(style::kBlack, style::study::kMaskAlpha))));
  _maskGrip = new StudyDragHandle(QStringLiteral("local-video-mask"), QSize(40, 3), _mask);
  _maskGrip->onDrag = [this](double distance) {
    // The drag distance is taken as a fraction of the frame's height: on a 360px frame a distance
    // of 36 lowers the ratio by 0.1, for example from 0.3 to 0.2. A zero-height frame is skipped
    // so there is no division by zero.
    if (_session && _videoFrame->height() > 0)
      _session->setMaskRatio(_session->maskRatio() - distance / _videoFrame->height());
  };
  _waiting = new QLabel(_videoArea);
  _waiting->setObjectName(QStringLiteral("local-repeat-waiting"));
  _waiting->setTextFormat(Qt::PlainText);
  _waiting->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(style::css(style::kWhite)));
  // Example: an 800×500 area with a 20px line has a 26px strip, which leaves 800×474. 800×9/16 =
  // 450 fits, so the frame is 800×450 at y = 26 + 12 = 38. A 1000×400 area leaves 1000×374, and
  // 562 does not fit, so the frame becomes 664×374 at x = 168.
  video->onResize = [this] {
    // The repeat-wait line has a strip of its own above the picture, kept while it is hidden so
    // that the picture never moves.
    const int line = std::max(_waiting->sizeHint().height(), _waiting->fontMetrics().height());
    // Capped at the area's height, so the box below it never gets a negative height.
    const int strip = std::min(_videoArea->height(), line + 2 * kWaitingMargin);
    const QSize box(_videoArea->width(), _videoArea->height() - strip);
    int w = box.width(), h = w * 9 / 16;
    if (h > box.height()) {
      h = box.height();
      w = h * 16 / 9;
    }
    _videoFrame->setGeometry((box.width() - w) / 2, strip + (box.height() - h) / 2, w, h);
    if (_videoView) _videoView->setGeometry(0, 0, w, h);
    // With a ratio of 0.2 a 450px frame gets a 90px mask at y = 360. Before the session exists,
    // the mask takes a fifth of the frame.
    const int maskHeight = _session ? int(h * _session->maskRatio()) : h / 5;
    _mask->setGeometry(0, h - maskHeight, w, maskHeight);
    _maskGrip->setGeometry(0, 0, w, 20);
    // Raised each time because the video view, attached later, would otherwise cover both the mask
    // and the waiting line.
    _mask->raise();
    _waiting->move(8, kWaitingMargin);
    _waiting->raise();
  };
  return _videoArea;
}

QWidget* LocalMediaLearningPage::buildRail() {
  auto* rail = new QWidget(this);
  rail->setObjectName(QStringLiteral("local-sidebar-rail"));
  rail->setAttribute(Qt::WA_StyledBackground);
  auto* outer = new QVBoxLayout(rail);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // A short window scrolls the tabs (wheel or drag) under a chevron that stays in place.
  auto* tabScroll = new QScrollArea(rail);
  tabScroll->setObjectName(QStringLiteral("local-sidebar-tabs"));
  tabScroll->setFrameShape(QFrame::NoFrame);
  tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabScroll->setFocusPolicy(Qt::NoFocus);
  tabScroll->setWidgetResizable(true);
  tabScroll->viewport()->setAutoFillBackground(false);
  auto* tabsWidget = new QWidget(tabScroll);
  tabsWidget->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(tabsWidget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  namespace g = style::glyph;
  const QList<std::pair<char32_t, QString>> tabs = {{g::kSubtitles, QStringLiteral("字幕列表")},
                                                    {g::kTranslate, QStringLiteral("查词")},
                                                    {g::kMenuBook, QStringLiteral("字幕单词")},
                                                    {g::kBarChart, QStringLiteral("统计")},
                                                    {g::kChat, QStringLiteral("AI 对话")}};
  // Tab t's index is its sidebar tab number, and its object name ends in that number.
  for (int t = 0; t < tabs.size(); ++t) {
    auto* button = studyControl(QStringLiteral("local-sidebar-%1").arg(t), tabs.at(t).second, tabs.at(t).first, 24,
                                tabsWidget);
    button->setFixedSize(kRailWidth, 56);
    // The glyph is kept on the button so that render can redraw it in the selected or dimmed
    // colour.
    button->setProperty("tabIcon", uint(tabs.at(t).first));
    connect(button, &QToolButton::clicked, this, [this, t, button] {
      if (!_session) return;
      // Pressed by key, the tab keeps the focus; a click gives the word field back.
      const bool byKey = button->hasFocus();
      // Clicking the current tab opens or closes the panel; clicking any other tab opens it on
      // that tab.
      const bool open = t == _session->sidebarTab() ? !_session->sidebarOpen() : true;
      _session->setSidebar({.visible = _session->sidebarVisible(), .open = open, .tab = t});
      if (!byKey) _session->focusInput();
    });
    column->addWidget(button);
    _railTabs.append(button);
  }
  // The arrows go from tab to tab and open the panel on the tab they reach.
  _railTabList = new TabList(tabsWidget, {_railTabs.begin(), _railTabs.end()}, [this](int t) {
    if (_session) _session->setSidebar({.visible = _session->sidebarVisible(), .open = true, .tab = t});
  });
  column->addStretch(1);
  tabScroll->setWidget(tabsWidget);
  tabScroll->setMinimumHeight(0);
  outer->addWidget(tabScroll, 1);
  _railChevron = studyControl(QStringLiteral("local-sidebar-chevron"), QStringLiteral("收起面板"),
                              style::glyph::kChevronRight, 24, rail);
  _railChevron->setFixedSize(kRailWidth, 48);
  // Reached by Tab only; a click keeps the word field focused.
  _railChevron->setFocusPolicy(Qt::TabFocus);
  connect(_railChevron, &QToolButton::clicked, this, [this] {
    if (!_session) return;
    const bool byKey = _railChevron->hasFocus();
    _session->setSidebar(
        {.visible = _session->sidebarVisible(), .open = !_session->sidebarOpen(), .tab = _session->sidebarTab()});
    if (!byKey) _session->focusInput();
  });
  outer->addWidget(_railChevron);
  return rail;
}

// --- refreshing ---

void LocalMediaLearningPage::scheduleRefresh() {
  // The word field follows at once: a word submitted is cleared before the next key arrives.
  if (_session && _input->text() != _session->input()) _input->setText(_session->input());
  // Position reports come 25 to 50 times a second: at most one refresh per frame.
  if (_refreshQueued) return;
  // Set before the timer starts, so reports arriving in the meantime return early above.
  _refreshQueued = true;
  // With no render yet, a full frame counts as passed and the delay is 0. A render 5ms ago gives
  // an 11ms wait; one 30ms ago gives max(0, −14) = 0.
  const qint64 since = _lastRefresh.isValid() ? _lastRefresh.elapsed() : kFrameMs;
  QTimer::singleShot(int(std::max<qint64>(0, kFrameMs - since)), Qt::PreciseTimer, this, [this] {
    // Cleared before render, so a change made while rendering queues another refresh.
    _refreshQueued = false;
    render();
  });
}

void LocalMediaLearningPage::render() {
  if (!_session) return;
  ++_renderCount;
  // Starts the clock that scheduleRefresh measures the next delay from.
  _lastRefresh.start();
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const auto cue = s.sentence();
  const bool compactLayout = compact();

  // Switching happens only when the session's layout differs from the one shown, so repeated
  // renders do not move widgets.
  if (_shownLayout != s.layout()) showLayout(s.layout());
  const bool cards = s.layout() == LocalMediaLayout::cards;
  // Taken before anything below can disable or hide the field; followInputEnabled needs to know
  // whether the learner was typing.
  const bool typing = _input->hasFocus();

  // Title bar: compact only in the classic layout.
  const bool compactBar = compactLayout && !cards;
  // The compact bar is 28px with 16px title text; otherwise the bar is 56px with 24px text.
  _titleBar->setFixedHeight(compactBar ? 28 : 56);
  QFont titleFont = _title->font();
  titleFont.setPixelSize(compactBar ? 16 : 24);
  _title->setFont(titleFont);
  _title->setFullText(item.title());
  _layoutMenu->setLayout(s.layout());
  _settings->setVisible(_appearance != nullptr);
  // Dark icons on the cards' light theme, white ones on the classic dark page.
  const QColor ink = cards ? TovrinTheme::lightColors().onSurface : style::kWhite;
  // The trailing flag enables the control. Leaving disables every title action, and completing
  // disables the tools and settings as well.
  setStudyControl(_back, QStringLiteral("返回"), style::glyph::kArrowBack, ink, 22, !s.leaving());
  setStudyControl(_tools, QStringLiteral("学习工具"), style::glyph::kBuild, ink, 22, !s.completing() && !s.leaving());
  setStudyControl(_settings, QStringLiteral("设置"), style::glyph::kSettings, ink, 22, !s.completing() && !s.leaving());
  _sidebarToggle->setVisible(!cards);
  setStudyControl(_sidebarToggle, s.sidebarVisible() ? QStringLiteral("隐藏侧栏") : QStringLiteral("显示侧栏"),
                  style::glyph::kViewSidebar, s.sidebarVisible() ? style::kWhite : kDimWhite, compactLayout ? 18 : 22, true);

  // The video area and its overlays serve both layouts.
  if (!_videoView && s.playback() && item.video()) {
    _videoView = s.playback()->videoView();
    if (_videoView) {
      _videoView->setParent(_videoFrame);
      _videoView->show();
      _mask->raise();
    }
  }
  _mask->setVisible(s.maskVisible());
  // The mask's height follows its ratio (a drag of the grip), not only the box's size.
  if (auto* box = static_cast<VideoBox*>(_videoArea); box->onResize) box->onResize();
  _waiting->setVisible(s.waitingRepeat());
  _waiting->setText(QStringLiteral("停顿 %1 秒后重听本句").arg(item.repeatDelaySeconds()));
  _waiting->adjustSize();
  // Runs on every render; it updates the field's description and announces only what changed.
  speakSentence();
  // In the cards layout the classic column, the lower stack and the sidebar are left as they are;
  // the cards draw the rest.
  if (cards) {
    _videoArea->setVisible(s.videoVisible() && item.video());
    // The borrowed timing panel is redrawn only while it shows a sentence.
    if (cue && s.timingVisible()) renderTiming();
    _cards->render();
    followInputEnabled(typing);
    return;
  }

  // Player column.
  // A failed opening never becomes ready: the line stops once its failure is shown.
  _opening->setVisible(!s.ready() && !s.error());
  // An opening error takes precedence; a save error shows only when there is none.
  const std::optional<QString> problem = s.error() ? s.error() : s.saveError();
  _error->setVisible(problem.has_value());
  _error->setText(problem.value_or(QString()));
  _videoArea->setVisible(s.videoVisible());
  _divider->setVisible(s.videoVisible());
  renderSubtitles();
  renderControls(compactLayout);
  renderProgress(compactLayout);

  // The lower part.
  if (!cue) {
    _lower->setCurrentWidget(_empty);
  } else if (s.timingVisible()) {
    // Set only on a change, so the stack's current widget is not reset on every frame.
    if (_lower->currentWidget() != _timingScroll) _lower->setCurrentWidget(_timingScroll);
    renderTiming();
  } else {
    if (_lower->currentWidget() != _learningInput) {
      // A new input starts hidden.
      _learningInput->setMode(1);
      _lower->setCurrentWidget(_learningInput);
    }
    const bool enabled = s.ready() && !s.completing();
    // The input takes words only once the session is ready and not while a completion is in
    // progress.
    _learningInput->setState(localMaskedSentence(cue->text(), s.foundWords()), s.notice(), enabled);
    if (_input->text() != s.input()) _input->setText(s.input());
  }

  // Side panel and rail.
  for (int t = 0; t < _railTabs.size(); ++t) {
    // The tab reads as selected only while the panel is open on it.
    const bool selected = t == s.sidebarTab() && s.sidebarOpen();
    QToolButton* tab = _railTabs.at(t);
    setStudyControl(tab, tab->toolTip(), char32_t(tab->property("tabIcon").toUInt()),
                    selected ? style::kWhite : kDimWhite, 24, true);
  }
  // The selected tab is the checked one (tinted by the sheet); Tab stops at the current tab.
  _railTabList->setCurrent(s.sidebarTab(), s.sidebarOpen());
  setStudyControl(_railChevron, s.sidebarOpen() ? QStringLiteral("收起面板") : QStringLiteral("展开面板"),
                  s.sidebarOpen() ? style::glyph::kChevronRight : style::glyph::kChevronLeft, kDimWhite, 24, true);
  // A hidden or closed panel gets no state, so its contents are not drawn in the background.
  if (s.sidebarVisible() && s.sidebarOpen())
    _sidebar->setState(item, s.index(), s.sidebarTab(), s.now(), s.ready() && !s.completing(), s.lookupWord());
  else
    _sidebar->setClosed();
  // Places the player column, scrim, sidebar and rail inside the body after their visibility has
  // been settled above.
  layoutBody();
  followInputEnabled(typing);
}

namespace {

// The masked sentence as read aloud: each hidden word is "空", not a row of underscores.
QString spokenMask(const QString& mask) {
  // Each run of underscores becomes one "空", so "I __ to ___" reads as "I 空 to 空".
  static const QRegularExpression hidden(QStringLiteral("_+"));
  return QString(mask).replace(hidden, QStringLiteral("空"));
}

}  // namespace

// The word field reads where the learner is and what is left of the sentence; what changes while
// the focus stays in it (a new sentence, the pause before the repeat, the sentence revealed) is
// announced once.
void LocalMediaLearningPage::speakSentence() {
  const LocalMediaStudySession& s = *_session;
  const auto cue = s.sentence();
  if (!cue) {
    _input->setAccessibleDescription(QString());
    // The reset makes the next sentence count as new without announcing a counter for it.
    _spokenIndex = -1;
    return;
  }
  // One-based for the listener: index 0 of 12 subtitles reads "第 1 / 12 句".
  const QString counter = QStringLiteral("第 %1 / %2 句").arg(s.index() + 1).arg(s.item().subtitles().size());
  const QString mask = localMaskedSentence(cue->text(), s.foundWords());
  // A sentence with no underscores left counts as revealed even when the original line is hidden.
  const bool revealed = s.originalVisible() || !mask.contains(u'_');
  const QString description = counter + QStringLiteral("，") + (revealed ? cue->text() : spokenMask(mask));
  if (_input->accessibleDescription() != description) _input->setAccessibleDescription(description);
  // The counter is announced only when moving from one sentence to another; the first sentence is
  // left to the description. The revealed state resets, so a sentence that arrives already
  // revealed is not read out a second time.
  if (s.index() != _spokenIndex) {
    if (_spokenIndex >= 0) accessibility::announce(this, counter);
    _spokenIndex = s.index();
    _spokenRevealed = revealed;
  }
  if (revealed && !_spokenRevealed) accessibility::announce(this, cue->text());
  _spokenRevealed = revealed;
  // The waiting line is announced once, when the wait begins.
  if (s.waitingRepeat() && !_spokenWaiting) accessibility::announce(this, _waiting->text());
  _spokenWaiting = s.waitingRepeat();
}

void LocalMediaLearningPage::followInputEnabled(bool typing) {
  // A field that is hidden counts as disabled, even though its own enabled flag is still set.
  const bool enabled = _input->isEnabled() && _input->isVisible();
  // A field disabled while it had the focus hands it on to the next control; the page keeps it
  // instead, so that it comes back to the field below.
  if (typing && !enabled && !_input->hasFocus()) setFocus(Qt::OtherFocusReason);
  // A control pressed while the field was disabled (a completion being saved) left the focus on
  // the page: it goes back to the field once the field takes words again.
  if (enabled && !_inputEnabled && QApplication::focusWidget() == this) _session->focusInput();
  // Remembered so that the next render can spot the moment the field takes words again.
  _inputEnabled = enabled;
}

void LocalMediaLearningPage::showLayout(LocalMediaLayout layout) {
  const bool cards = layout == LocalMediaLayout::cards;
  _shownLayout = layout;
  // The cards are created on first use and kept. They go into the root layout below the title bar,
  // and the page filters their word field's events as well.
  if (cards && !_cards) {
    _cards = new LocalMediaLearningCards(this);
    _cards->field()->installEventFilter(this);
    static_cast<QVBoxLayout*>(QWidget::layout())->addWidget(_cards, 1);
  }
  // The look: the dark classic sheet, or the cards theme.
  if (cards) {
    const ThemeStyle theme = TovrinTheme::light();
    setPalette(theme.palette);
    // The cards theme replaces the whole sheet; only the listed parts get the cards page colour on
    // top.
    setStyleSheet(theme.styleSheet + QStringLiteral("#local-media-learning-page, #local-title-bar,"
                                                    " #local-cards-layout, #local-cards-body { background: %1; }")
                                         .arg(style::css(style::kCardsPage)));
  } else {
    setPalette(QPalette());
    setStyleSheet(_classicSheet);
  }
  // The video area and the timing panel move to the layout shown; the session keeps the rest.
  const bool hadFocus = _input->hasFocus();
  if (cards) {
    // takeWidget detaches the timing panel without deleting it, so it can move into the cards'
    // slot.
    _timingScroll->takeWidget();
    // Clears any height limits from the classic column, so the media card decides the video area's
    // size.
    _videoArea->setMinimumHeight(0);
    _videoArea->setMaximumHeight(QWIDGETSIZE_MAX);
    _cards->videoSlot()->addWidget(_videoArea);
    _cards->timingSlot()->addWidget(_timing);
    _timing->show();
    _input = _cards->field();
  } else if (_videoArea->parentWidget() != _column) {
    static_cast<QVBoxLayout*>(_column->layout())->insertWidget(2, _videoArea);
    _timingScroll->setWidget(_timing);
    _timing->show();
    // The classic input comes back hidden, as any new input does.
    _learningInput->setMode(1);
    // From here on `_input` is the field of the layout shown; every other use reads through it.
    _input = _classicInput;
  }
  // Tab goes from the timing toggle of the layout shown into the panel, wherever it stands.
  QWidget::setTabOrder(cards ? _cards->controls().constLast() : _timingToggle, timingControls().constFirst());
  keyboard::followLayoutOrder(_timing);
  _body->setVisible(!cards);
  if (_cards) _cards->setVisible(cards);
  // The newly pointed-at field takes the session's text, so the word in progress carries over.
  _input->setText(_session->input());
  // If the learner was typing, the focus follows into the field of the new layout.
  if (hadFocus) _session->focusInput();
}

void LocalMediaLearningPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Renders at once rather than through scheduleRefresh, so the video box and the title bar follow
  // the new size within the same resize.
  if (_session) render();
}

bool LocalMediaLearningPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // After the base class has handled the event: a new parent or the first show may place the page
  // under different appearance settings or a different window.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    lookUpAppearance();
    watchWindow();
  }
  return handled;
}

void LocalMediaLearningPage::lookUpAppearance() {
  AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  // Nothing changes while the same settings (or none) are found, so repeated Show events cost
  // nothing.
  if (settings == _appearance) return;
  if (_appearance) disconnect(_appearance, nullptr, this, nullptr);
  _appearance = settings;
  if (!settings) return;
  // Whenever the settings change, the session's layout follows their layout. It is also applied
  // once now.
  auto follow = [this] {
    if (_appearance && _session) _session->setLayout(_appearance->layout());
  };
  connect(settings, &AppearanceSettings::changed, this, follow);
  follow();
  scheduleRefresh();
}

QCoro::Task<bool> LocalMediaLearningPage::mayLeave() {
  // Leaving is allowed only once the session has left (or there is none). Otherwise a leave starts
  // and this answer is no; `leaveSaved` pops the page later.
  if (!_session || _session->left()) co_return true;
  (void)_session->leave();
  co_return false;
}

void LocalMediaLearningPage::changeLayout(LocalMediaLayout layout) {
  if (!_session) return;
  // Picking the layout already in use only gives the focus back.
  if (layout == _session->layout()) {
    _session->focusInput();
    return;
  }
  _session->setLayout(layout);
  // Reported to the owner first; the settings are saved after the focus has returned.
  if (_onLayoutChanged) _onLayoutChanged(layout);
  _session->focusInput();
  if (_appearance) (void)saveLayout(layout);
}

OwnedTask<> LocalMediaLearningPage::saveLayout(LocalMediaLayout layout) {
  // Guarded, since the settings may be deleted while the save is awaited.
  QPointer<AppearanceSettings> settings = _appearance;
  if (!settings) co_return;
  const bool ok = co_await settings->selectLayout(layout);
  // Nothing is shown on success, or once the settings, the session or the page's use of it is
  // gone.
  if (ok || !settings || !_session || _session->disposed()) co_return;
  // The error appears only while the settings still hold the requested layout and report an error
  // text, so a failure whose result was overtaken by a later change is not shown.
  if (settings->layout() == layout && !settings->errorText().isEmpty())
    SnackBar::show(this, settings->errorText(), LocalMediaStudySession::snackBarMs);
}

