#include "study/screens/local_media_learning_page.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QFontDatabase>
#include <qcoro/qcorotimer.h>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_history_page.h"
#include "library/screens/local_media_layout_menu.h"
#include "library/screens/local_subtitle_export_page.h"
#include "review_ai/local_review_settings.h"
#include "review_ai/screens/local_media_ai_page.h"
#include "review_ai/screens/local_review_settings_page.h"
#include "shell/settings_page.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "study/screens/local_legacy_sidebar.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_media_notebook_page.h"
#include "study/screens/local_study_view_p.h"
#include "ui/awaitable_dialog.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/text_limits.h"
#include "ui/theme.h"

namespace {

constexpr int kWindowCloseWaitMs = 3000;
constexpr int kWordFieldLimit = 200;
constexpr int kFrameMs = 16;
constexpr int kRailWidth = 54;
constexpr int kSnackMs = 4000;
constexpr int kNoteCloseWaitMs = 300;

const QColor kFaintWhite = style::withAlpha(style::kWhite, style::study::kFaintWhiteAlpha);
const QColor kDimWhite = style::withAlpha(style::kWhite, style::study::kDimWhiteAlpha);

// A drop-down of the dark view inside `scope`, on `fill`. The arrow is a triangle drawn from
// borders whose sides must take the field's fill: the theme's light fill would show as a block.
QString darkComboSheet(const QString& scope, const QColor& fill) {
  return QStringLiteral(
             "%1 QComboBox { color: %2; background: %3; border: 1px solid %4; padding: 1px 6px; }"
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

// The study screen's dialogs in the dark theme (the completion dialog always, the others in the
// classic layout): surface, white text, light accents for the text buttons.
QString studyDialogSheet() {
  const QColor accent = TovrinTheme::classicColors().inversePrimary;
  return QStringLiteral(
             "QDialog { background: %1; }"
             "QLabel { color: %2; background: transparent; }"
             "QPlainTextEdit { color: %2; background: %3; border: 1px solid %4; border-radius: 8px; padding: 6px; }"
             "QPlainTextEdit:focus { border: 2px solid %5; padding: 5px; }"
             "QPushButton#dialog-accept, QPushButton#dialog-reject { color: %5; background: transparent; }"
             "QPushButton#dialog-accept:hover, QPushButton#dialog-reject:hover { background: %6; }")
      .arg(style::css(style::study::kSurface), style::css(style::kWhite), style::css(style::study::kBandDark),
           style::css(kFaintWhite), style::css(accent),
           style::css(style::withAlpha(style::kWhite, style::kDarkRailHoverAlpha)));
}

void styleStudyDialog(QDialog* dialog, bool dark) {
  if (dark) dialog->setStyleSheet(studyDialogSheet());
}

// The keys the study screen acts on: the page's, and with `inWordField` the word field's too.
bool studyKey(int key, bool inWordField) {
  switch (key) {
    case Qt::Key_1:
    case Qt::Key_F2:
    case Qt::Key_F4:
    case Qt::Key_Space:
      return true;
    case Qt::Key_Tab:
    case Qt::Key_QuoteLeft:
      return inWordField;
    default:
      return false;
  }
}

// The completion dialog answers only through its two buttons.
class CompletionDialog : public MessageDialog {
 public:
  using MessageDialog::MessageDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return;
    MessageDialog::keyPressEvent(event);
  }
};

// Closes `window` once the session's leave (pause and save) has run, or after the wait.
QCoro::Task<void> closeAfterLeave(QPointer<LocalMediaStudySession> session, QPointer<QWidget> window,
                                  std::function<void()> allowClose) {
  SharedFuture<void> done;
  QTimer::singleShot(kWindowCloseWaitMs, window, [done]() mutable { done.complete(); });
  if (session && session->leaving()) {
    // A leave already runs (the back button): wait for it to end.
    QObject::connect(session, &LocalMediaStudySession::changed, window, [session, done]() mutable {
      if (!session || !session->leaving()) done.complete();
    });
    QObject::connect(session, &QObject::destroyed, window, [done]() mutable { done.complete(); });
  } else if (session) {
    auto relay = [](QCoro::Task<void> leaving, SharedFuture<void> finished) -> QCoro::Task<void> {
      co_await std::move(leaving);
      finished.complete();
    };
    (void)relay(session->leave(), done);
  } else {
    done.complete();
  }
  co_await done;
  if (!window) co_return;
  allowClose();
  window->close();
}

QString speedText(double speed) {
  QString text = QString::number(speed, 'g', 6);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return QStringLiteral("播放速度 ") + text + QStringLiteral("x");
}

QString cueTime(qint64 ms) {
  return localStudyTime(ms) + QStringLiteral(".") + QStringLiteral("%1").arg(std::max<qint64>(ms, 0) % 1000, 3, 10,
                                                                             QLatin1Char('0'));
}

// "取消" and the accepting button at the end of a dialog's column.
void addCancelAndAccept(QDialog* dialog, QVBoxLayout* column, const QString& acceptLabel, bool acceptOnEnter) {
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog-reject"));
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* accept = new QPushButton(acceptLabel, dialog);
  accept->setObjectName(QStringLiteral("dialog-accept"));
  accept->setAutoDefault(false);
  accept->setDefault(acceptOnEnter);
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  actions->addWidget(cancel);
  actions->addWidget(accept);
  column->addLayout(actions);
}

// The offset dialog: the working value moves in steps and is clamped.
class OffsetDialog : public QDialog {
 public:
  OffsetDialog(qint64 value, QWidget* parent) : QDialog(parent), _value(value) {
    setObjectName(QStringLiteral("local-offset-dialog"));
    setWindowTitle(QStringLiteral("调整字幕时间"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("调整字幕时间"), this);
    title->setObjectName(QStringLiteral("dialog-title"));
    column->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("正值让字幕对应的播放时间延后，负值让播放时间提前。"), this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    _shown = new QLabel(this);
    _shown->setObjectName(QStringLiteral("local-offset-value"));
    _shown->setAlignment(Qt::AlignCenter);
    QFont font = _shown->font();
    font.setPixelSize(22);
    font.setBold(true);
    _shown->setFont(font);
    column->addWidget(_shown);
    auto* steps = new QHBoxLayout;
    auto step = [&](const QString& key, const QString& label, std::function<qint64(qint64)> next) {
      auto* button = new QPushButton(label, this);
      button->setObjectName(key);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, next] {
        _value = LocalMediaStudySession::clampOffset(next(_value));
        refresh();
      });
      steps->addWidget(button);
    };
    step(QStringLiteral("local-offset-earlier"), QStringLiteral("提前 0.1 秒"),
         [](qint64 v) { return v - LocalMediaStudySession::offsetStepMs; });
    step(QStringLiteral("local-offset-later"), QStringLiteral("延后 0.1 秒"),
         [](qint64 v) { return v + LocalMediaStudySession::offsetStepMs; });
    step(QStringLiteral("local-offset-reset"), QStringLiteral("重置"), [](qint64) { return qint64(0); });
    column->addLayout(steps);
    addCancelAndAccept(this, column, QStringLiteral("应用"), true);
    refresh();
  }
  qint64 value() const { return _value; }
  static QString text(qint64 value) {
    return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value / 1000.0, 'f', 1) +
           QStringLiteral(" 秒");
  }

 private:
  void refresh() { _shown->setText(text(_value)); }
  qint64 _value;
  QLabel* _shown;
};

// The note of one sentence: typing stops at the limit, a longer stored note stays whole.
class NoteDialog : public QDialog {
 public:
  NoteDialog(int index, const QString& note, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("local-note-dialog"));
    const QString title = QStringLiteral("第 %1 句笔记").arg(index + 1);
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialog-title"));
    column->addWidget(heading);
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("local-note-field"));
    _field->setPlaceholderText(QStringLiteral("写下生词、理解或跟读提醒"));
    _field->setPlainText(note);
    limitTyping(_field, LocalMediaStudySession::noteMaxLength);
    const int line = _field->fontMetrics().lineSpacing();
    _field->setMinimumHeight(3 * line + 12);
    _field->setMaximumHeight(6 * line + 12);
    _field->setMinimumWidth(420);
    column->addWidget(_field);
    // Enter types a line break in the note; only the button saves.
    addCancelAndAccept(this, column, QStringLiteral("保存"), false);
    _field->setFocus();
  }
  QString text() const { return _field->toPlainText().trimmed(); }

 private:
  QPlainTextEdit* _field;
};

// A screenshot in an 800 x 400 box: a spinner while it is read, then the picture or a message.
class ScreenshotDialog : public QDialog {
 public:
  ScreenshotDialog(int index, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("local-screenshot-dialog"));
    const QString title = QStringLiteral("第 %1 句截图").arg(index + 1);
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialog-title"));
    column->addWidget(heading);
    _box = new QStackedWidget(this);
    _box->setFixedSize(800, 400);
    _spinner = new CircularSpinner(36, _box);
    _box->addWidget(_spinner);
    _picture = new QLabel(_box);
    _picture->setObjectName(QStringLiteral("local-screenshot-image"));
    _picture->setAlignment(Qt::AlignCenter);
    _box->addWidget(_picture);
    column->addWidget(_box);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("dialog-accept"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
  }
  void show(const std::optional<QByteArray>& bytes) {
    QPixmap pixmap;
    if (bytes && !bytes->isEmpty() && pixmap.loadFromData(*bytes)) {
      _picture->setPixmap(pixmap.scaled(_box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
      _picture->setText(QStringLiteral("截图无法读取"));
    }
    _box->setCurrentWidget(_picture);
  }

 private:
  QStackedWidget* _box;
  CircularSpinner* _spinner;
  QLabel* _picture;
};

// The subtitle lines keep their heights whether shown or not, so the controls below never move;
// a longer text scrolls.
constexpr int kOriginalLineHeight = 64;
constexpr int kTranslationLineHeight = 48;

// A frameless area that scrolls `content` up and down and never takes the focus.
QScrollArea* verticalScroll(const QString& key, QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(key);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidget(content);
  return area;
}

QScrollArea* subtitleLine(QLabel* label, int height, QWidget* parent) {
  auto* line = verticalScroll(label->objectName() + QStringLiteral("-line"), label, parent);
  line->setFixedHeight(height);
  line->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  line->viewport()->setAutoFillBackground(false);
  return line;
}

// The video box: a 16:9 frame centred on black, the mask over its lower part.
class VideoBox : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (onResize) onResize();
  }
};

}  // namespace

LocalMediaLearningPage::LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                                               std::function<void(LocalMediaLayout)> onLayoutChanged,
                                               QWidget* parent)
    : QWidget(parent), _store(store), _onLayoutChanged(std::move(onLayoutChanged)) {
  setObjectName(QStringLiteral("local-media-learning-page"));
  // The page takes keys when no field does, but Tab passes it by: it shows no ring.
  setFocusPolicy(Qt::ClickFocus);
  QPointer<LocalMediaLearningPage> self(this);
  LocalMediaStudyHost host;
  host.makePlayback = makeLocalMediaPlayback;
  host.askCompletion = [self](const LocalMediaItem& item) -> QCoro::Task<bool> {
    if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
    return self->askCompletion(item);
  };
  host.covered = [self] {
    if (!self) return true;
    Navigator* navigator = Navigator::of(self);
    return navigator && !navigator->isTop(self);
  };
  build();
  _session = new LocalMediaStudySession(std::move(item), store, LocalReviewSettings::shared(), layout,
                                        std::move(host));
  connect(_session, &LocalMediaStudySession::changed, this, &LocalMediaLearningPage::scheduleRefresh);
  connect(_session, &LocalMediaStudySession::focusRequested, this, &LocalMediaLearningPage::focusInput);
  connect(_session, &LocalMediaStudySession::messageRequested, this,
          [this](const QString& text, int ms) { SnackBar::show(this, text, ms); });
  connect(_session, &LocalMediaStudySession::leaveSaved, this, [this] {
    QPointer<LocalMediaLearningPage> page(this);
    auto pop = [page] {
      if (!page) return;
      if (Navigator* navigator = Navigator::of(page)) navigator->pop(page);
    };
    if (Navigator* navigator = Navigator::of(this))
      navigator->afterNextFrame(this, pop);
    else
      QTimer::singleShot(0, this, pop);
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (_session) _session->lifecycleChanged(state);
  });
  refresh();
}

LocalMediaLearningPage::~LocalMediaLearningPage() {
  if (_window) _window->removeEventFilter(this);
  if (_session) _session->dispose();
}

LocalMediaStudySession* LocalMediaLearningPage::session() const { return _session; }

const LocalMediaItem& LocalMediaLearningPage::item() const { return _session->item(); }

LocalMediaLayout LocalMediaLearningPage::layout() const { return _session->layout(); }

bool LocalMediaLearningPage::compact() const {
  const QWidget* top = window();
  const QSize size = top ? top->size() : this->size();
  return size.width() > size.height();
}

QToolButton* LocalMediaLearningPage::control(const QString& key, char32_t icon, std::function<void()> action,
                                             QWidget* parent) {
  auto* button = studyControl(key, {}, icon, 24, parent);
  connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
    if (!_session) return;
    action();
    if (_session) _session->focusInput();
  });
  return button;
}

// --- building ---

void LocalMediaLearningPage::build() {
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
                    "#local-sidebar-rail { background: %5; }"
                    // The keyboard's ring, light on the dark parts.
                    "#local-media-learning-page QToolButton:focus, #local-media-learning-page QPushButton:focus,"
                    " #local-media-learning-page QComboBox:focus { border: %6px solid %2; }")
                    .arg(style::css(style::kBlack), style::css(style::kWhite), style::css(style::study::kControlBar),
                         style::css(style::study::kPanel), style::css(style::study::kRail))
                    .arg(style::kFocusRingWidth) +
                  darkComboSheet(QStringLiteral("#local-media-learning-page"), style::study::kControlBar) +
                  darkMenuSheet(QStringLiteral("#local-media-learning-page"));
  setStyleSheet(_classicSheet);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(buildTitleBar());
  _body = new QWidget(this);
  _body->setObjectName(QStringLiteral("local-study-body"));
  root->addWidget(_body, 1);
  _column = buildPlayerColumn();
  _column->setParent(_body);
  _scrim = new QWidget(_body);
  _scrim->setObjectName(QStringLiteral("local-sidebar-scrim"));
  _scrim->setAttribute(Qt::WA_StyledBackground);
  _scrim->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(style::css(style::withAlpha(style::kBlack, style::study::kScrimAlpha))));
  _scrim->installEventFilter(this);
  LocalLegacySidebar::Actions actions;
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
  actions.onEditNote = [this] { (void)editNote(); };
  actions.onAdjustOffset = [this] { (void)adjustOffset(); };
  actions.onLookup = [this](const QString& word) {
    if (_session) _session->lookup(word);
  };
  actions.onAskAi = [this] { (void)learningTool(QStringLiteral("ai")); };
  _sidebar = new LocalLegacySidebar(std::move(actions), _body);
  _panel = _sidebar;
  _rail = buildRail();
  _rail->setParent(_body);
  _body->installEventFilter(this);
}

QWidget* LocalMediaLearningPage::buildTitleBar() {
  _titleBar = new QWidget(this);
  _titleBar->setObjectName(QStringLiteral("local-title-bar"));
  _titleBar->setAttribute(Qt::WA_StyledBackground);
  auto* bar = new QHBoxLayout(_titleBar);
  bar->setContentsMargins(4, 0, 8, 0);
  bar->setSpacing(4);
  _back = studyControl(QStringLiteral("local-back"), QStringLiteral("返回"), style::glyph::kArrowBack, 22, _titleBar);
  connect(_back, &QToolButton::clicked, this, [this] {
    if (_session) (void)_session->leave();
  });
  bar->addWidget(_back);
  _title = new QLabel(_titleBar);
  _title->setObjectName(QStringLiteral("local-title"));
  _title->setTextFormat(Qt::PlainText);
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(_title, 1);

  _tools = studyControl(QStringLiteral("local-learning-tools"), QStringLiteral("学习工具"), style::glyph::kBuild, 22,
                        _titleBar);
  _tools->setPopupMode(QToolButton::InstantPopup);
  _toolsMenu = new QMenu(_tools);
  for (const auto& tool : LocalMediaStudySession::tools()) {
    QAction* action = _toolsMenu->addAction(tool.label);
    action->setObjectName(QStringLiteral("local-tool-") + tool.value);
    action->setData(tool.value);
    connect(action, &QAction::triggered, this, [this, value = tool.value] { (void)learningTool(value); });
  }
  connect(_toolsMenu, &QMenu::aboutToShow, this, [this] {
    if (!_session) return;
    for (QAction* action : _toolsMenu->actions()) action->setEnabled(_session->toolEnabled(action->data().toString()));
  });
  _tools->setMenu(_toolsMenu);
  bar->addWidget(_tools);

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
    _session->setSidebar(!_session->sidebarVisible(), _session->sidebarOpen(), _session->sidebarTab());
    _session->focusInput();
  });
  bar->addWidget(_sidebarToggle);
  // Tab reaches the title bar; a click leaves the focus in the word field.
  for (QWidget* w : std::initializer_list<QWidget*>{_back, _tools, _layoutMenu, _settings, _sidebarToggle})
    w->setFocusPolicy(Qt::TabFocus);
  return _titleBar;
}

QWidget* LocalMediaLearningPage::buildPlayerColumn() {
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("local-player-column"));
  column->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _opening = new QProgressBar(column);
  _opening->setObjectName(QStringLiteral("local-opening"));
  _opening->setRange(0, 0);
  _opening->setTextVisible(false);
  _opening->setFixedHeight(2);
  layout->addWidget(_opening);

  _error = new QLabel(column);
  _error->setObjectName(QStringLiteral("local-error"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _error->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(style::css(style::kOrange)));
  layout->addWidget(_error);

  auto* video = new VideoBox(column);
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
    if (_session && _videoFrame->height() > 0)
      _session->setMaskRatio(_session->maskRatio() - distance / _videoFrame->height());
  };
  _waiting = new QLabel(_videoArea);
  _waiting->setObjectName(QStringLiteral("local-repeat-waiting"));
  _waiting->setTextFormat(Qt::PlainText);
  _waiting->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(style::css(style::kWhite)));
  video->onResize = [this] {
    const QSize box = _videoArea->size();
    int w = box.width(), h = w * 9 / 16;
    if (h > box.height()) {
      h = box.height();
      w = h * 16 / 9;
    }
    _videoFrame->setGeometry((box.width() - w) / 2, (box.height() - h) / 2, w, h);
    if (_videoView) _videoView->setGeometry(0, 0, w, h);
    const int maskHeight = _session ? int(h * _session->maskRatio()) : h / 5;
    _mask->setGeometry(0, h - maskHeight, w, maskHeight);
    _maskGrip->setGeometry(0, 0, w, 20);
    _mask->raise();
    _waiting->move(8, 6);
    _waiting->raise();
  };
  layout->addWidget(_videoArea);

  _subtitles = new QWidget(column);
  _subtitles->setObjectName(QStringLiteral("local-subtitles"));
  auto* lines = new QVBoxLayout(_subtitles);
  lines->setContentsMargins(8, 0, 8, 0);
  lines->setSpacing(2);
  _original = new QLabel(_subtitles);
  _original->setObjectName(QStringLiteral("local-original"));
  // The words are links so each can be tapped; the text is escaped before it goes in.
  _original->setTextFormat(Qt::RichText);
  _original->setWordWrap(true);
  _original->setAlignment(Qt::AlignCenter);
  _original->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  _original->setFocusPolicy(Qt::NoFocus);
  connect(_original, &QLabel::linkActivated, this, [this](const QString& link) {
    if (!_session) return;
    const auto cue = _session->sentence();
    if (!cue) return;
    const QStringList pieces = cue->text().split(QLatin1Char(' '));
    const int i = link.toInt();
    if (i >= 0 && i < pieces.size()) _session->lookup(localLearningInput(pieces.at(i)));
    _session->focusInput();
  });
  lines->addWidget(subtitleLine(_original, kOriginalLineHeight, _subtitles));
  _translation = new QLabel(_subtitles);
  _translation->setObjectName(QStringLiteral("local-translation"));
  _translation->setTextFormat(Qt::PlainText);
  _translation->setWordWrap(true);
  _translation->setAlignment(Qt::AlignCenter);
  _translation->setAttribute(Qt::WA_StyledBackground);
  _translation->setStyleSheet(
      QStringLiteral("#local-translation { color: %1; font-size: 21px; background: %2; }")
          .arg(style::css(style::kWhite),
               style::css(style::withAlpha(style::study::kMastered, style::study::kTranslationBandAlpha))));
  _translationLine = subtitleLine(_translation, kTranslationLineHeight, _subtitles);
  lines->addWidget(_translationLine);
  layout->addWidget(_subtitles);

  _divider = new StudyDragHandle(QStringLiteral("local-video-divider"), QSize(80, 8), column);
  _divider->onDrag = [this](double distance) {
    if (_session && _column->height() > 0) _session->setVideoRatio(_session->videoRatio() + distance / _column->height());
  };
  layout->addWidget(_divider);
  layout->addWidget(buildControls());
  layout->addWidget(buildProgress());

  _lower = new QStackedWidget(column);
  _lower->setObjectName(QStringLiteral("local-lower"));
  _empty = new QLabel(QStringLiteral("暂无字幕，请返回媒体库添加字幕。"), _lower);
  _empty->setObjectName(QStringLiteral("local-no-subtitles"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  _lower->addWidget(_empty);
  _learningInput = new LocalLegacyLearningInput(_lower);
  _classicInput = _input = _learningInput->field();
  limitTyping(_input, kWordFieldLimit);
  _input->installEventFilter(this);
  _learningInput->onEdited = [this](const QString& text) {
    if (_session) _session->setInput(text);
  };
  _learningInput->onSubmit = [this] {
    if (_session) _session->submit();
  };
  _learningInput->onFocus = [this] {
    if (_session) _session->focusInput();
  };
  _lower->addWidget(_learningInput);
  // The timing panel scrolls when the room left is short.
  _timingScroll = verticalScroll(QStringLiteral("local-timing-scroll"), buildTimingPanel(), _lower);
  _lower->addWidget(_timingScroll);
  // The lower part takes what the blocks above leave, never more: the bands stay in the window.
  _lower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  layout->addWidget(_lower, 1);
  return column;
}

QWidget* LocalMediaLearningPage::buildControls() {
  _controls = new QWidget(this);
  _controls->setObjectName(QStringLiteral("local-controls"));
  _controls->setAttribute(Qt::WA_StyledBackground);
  namespace g = style::glyph;
  _previous = control(QStringLiteral("local-previous"), g::kSkipPrevious,
                      [this] { _session->seekSentence(_session->index() - 1); }, _controls);
  _play = control(QStringLiteral("local-media-play"), g::kPlayArrow, [this] {
    if (!_session->playing()) _session->togglePlaying();
  }, _controls);
  _pause = control(QStringLiteral("local-media-pause"), g::kPause, [this] { _session->pause(); }, _controls);
  _next = control(QStringLiteral("local-next-sentence"), g::kSkipNext,
                  [this] { _session->seekSentence(_session->index() + 1); }, _controls);
  _repeat = control(QStringLiteral("local-repeat"), g::kRepeat, [this] { _session->changeRepeat(!_session->loop()); },
                    _controls);
  _autoSkip = control(QStringLiteral("local-auto-skip"), g::kFastForward, [this] { _session->toggleAutoSkip(); },
                      _controls);
  _delayBox = new QWidget(_controls);
  auto* delayRow = new QHBoxLayout(_delayBox);
  delayRow->setContentsMargins(0, 0, 0, 0);
  delayRow->setSpacing(2);
  auto* clock = new QLabel(_delayBox);
  clock->setPixmap(glyphIcon(g::kSchedule, kDimWhite).pixmap(16, 16));
  delayRow->addWidget(clock);
  _delay = new QComboBox(_delayBox);
  _delay->setObjectName(QStringLiteral("local-repeat-delay"));
  _delay->setFocusPolicy(Qt::NoFocus);
  _delay->setToolTip(QStringLiteral("停顿时长"));
  connect(_delay, &QComboBox::activated, this, [this](int row) {
    if (!_session) return;
    const int seconds = _delay->itemData(row).toInt();
    _session->pause();
    _session->update(_session->item().copyWith({.repeatDelaySeconds = seconds}));
    _session->focusInput();
  });
  delayRow->addWidget(_delay);
  _videoToggle = control(QStringLiteral("local-video-toggle"), g::kVideocam,
                         [this] { _session->setVideoVisible(!_session->videoVisible()); }, _controls);
  _originalToggle = control(QStringLiteral("local-original-toggle"), g::kSubtitles,
                            [this] { _session->showOriginal(!_session->originalVisible()); }, _controls);
  _translationToggle = control(QStringLiteral("local-translation-toggle"), g::kTranslate,
                               [this] { _session->setTranslationVisible(!_session->translationVisible()); }, _controls);
  _maskToggle = control(QStringLiteral("local-mask-toggle"), g::kGradient,
                        [this] { _session->setMaskVisible(!_session->maskVisible()); }, _controls);
  _ignore = control(QStringLiteral("local-ignore"), g::kBlock, [this] { _session->complete(true); }, _controls);
  _timingToggle = control(QStringLiteral("local-timing-toggle"), g::kTune, [this] {
    _session->pause();
    _session->setTimingVisible(!_session->timingVisible());
  }, _controls);
  _controlButtons = {_previous, _play, _pause, _next, _repeat, _autoSkip};
  // F6 and Tab reach the control bar; a click leaves the focus in the word field.
  for (QWidget* w : controlBar()) w->setFocusPolicy(Qt::TabFocus);
  new QGridLayout(_controls);
  arrangeControls(false);
  return _controls;
}

void LocalMediaLearningPage::arrangeControls(bool twoRows) {
  auto* grid = static_cast<QGridLayout*>(_controls->layout());
  while (grid->count() > 0) delete grid->takeAt(0);
  delete _controls->findChild<QWidget*>(QStringLiteral("local-controls-divider"), Qt::FindDirectChildrenOnly);
  grid->setContentsMargins(4, 0, 4, 0);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  QList<QWidget*> all = controlBar();
  all[all.indexOf(_delay)] = _delayBox;
  for (int c = 0; c < 13; ++c) grid->setColumnStretch(c, 0);
  if (!twoRows) {
    for (int i = 0; i < all.size(); ++i) {
      grid->addWidget(all.at(i), 0, i, Qt::AlignCenter);
      grid->setColumnStretch(i, 1);
    }
  } else {
    for (int i = 0; i < 6; ++i) {
      grid->addWidget(all.at(i), 0, i, Qt::AlignCenter);
      grid->setColumnStretch(i, 1);
    }
    auto* line = new QWidget(_controls);
    line->setObjectName(QStringLiteral("local-controls-divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(style::css(kFaintWhite)));
    grid->addWidget(line, 1, 0, 1, 7);
    for (int i = 6; i < all.size(); ++i) {
      grid->addWidget(all.at(i), 2, i - 6, Qt::AlignCenter);
      grid->setColumnStretch(i - 6, 1);
    }
  }
  _controlsTwoRows = twoRows;
}

QWidget* LocalMediaLearningPage::buildProgress() {
  _progress = new QWidget(this);
  _progress->setObjectName(QStringLiteral("local-current-sentence"));
  auto* grid = new QGridLayout(_progress);
  grid->setContentsMargins(8, 2, 8, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  _progressLeft = new QLabel(_progress);
  _progressLeft->setObjectName(QStringLiteral("local-progress-percent"));
  _progressRight = new QLabel(_progress);
  _progressRight->setObjectName(QStringLiteral("local-progress-done"));
  _progressRight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _strip = new StudyProgressStrip(_progress);
  _strip->onSelect = [this](int index) {
    if (!_session) return;
    _session->seekSentence(index);
    _session->focusInput();
  };
  _legend = new QWidget(_progress);
  auto* legend = new QHBoxLayout(_legend);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setSpacing(10);
  const QList<std::pair<QColor, QString>> states = {{style::study::kUnlearned, QStringLiteral("未学习")},
                                                    {style::study::kWrong, QStringLiteral("待学习")},
                                                    {style::study::kDue, QStringLiteral("需复习")},
                                                    {style::study::kMastered, QStringLiteral("已掌握")},
                                                    {style::study::kIgnored, QStringLiteral("已忽略")}};
  for (const auto& [color, label] : states) {
    auto* square = new QWidget(_legend);
    square->setFixedSize(10, 10);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(QStringLiteral("background: %1;").arg(style::css(color)));
    legend->addWidget(square);
    auto* text = new QLabel(label, _legend);
    text->setStyleSheet(QStringLiteral("font-size: 13px;"));
    legend->addWidget(text);
  }
  legend->addStretch(1);
  return _progress;
}

QWidget* LocalMediaLearningPage::buildTimingPanel() {
  _timing = new QWidget(this);
  _timing->setObjectName(QStringLiteral("local-timing-panel"));
  _timing->setAttribute(Qt::WA_StyledBackground);
  // Dark in both layouts: the cards view shows this same panel inside its light practice card.
  _timing->setStyleSheet(
      QStringLiteral("#local-timing-panel { background: %1; }"
                     "#local-timing-panel QLabel, #local-timing-panel QToolButton, #local-timing-panel QPushButton"
                     " { color: %2; background: transparent; border: none; }"
                     "#local-timing-panel QToolButton { padding: 2px; }")
          .arg(style::css(style::study::kBandDark), style::css(style::kWhite)) +
      darkComboSheet(QStringLiteral("#local-timing-panel"), style::study::kControlBar) +
      darkMenuSheet(QStringLiteral("#local-timing-panel")));
  auto* column = new QVBoxLayout(_timing);
  column->setContentsMargins(8, 4, 8, 4);
  column->setSpacing(4);
  _cueTimes = new QLabel(_timing);
  _cueTimes->setObjectName(QStringLiteral("local-cue-times"));
  _cueTimes->setAlignment(Qt::AlignCenter);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  _cueTimes->setFont(mono);
  column->addWidget(_cueTimes);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (const bool start : {true, false}) {
    const QString caption = start ? QStringLiteral("开始时间") : QStringLiteral("结束时间");
    auto* label = new QLabel(caption, _timing);
    row->addWidget(label);
    for (const int delta : {-100, 100}) {
      auto* button = new QToolButton(_timing);
      button->setObjectName(QStringLiteral("local-cue-%1-%2")
                                .arg(start ? QStringLiteral("start") : QStringLiteral("end"))
                                .arg(delta < 0 ? QStringLiteral("earlier") : QStringLiteral("later")));
      button->setText(delta < 0 ? QStringLiteral("-0.1") : QStringLiteral("+0.1"));
      button->setToolTip(caption + (delta < 0 ? QStringLiteral("提前") : QStringLiteral("延后")) +
                         QStringLiteral(" 0.1 秒"));
      button->setFocusPolicy(Qt::NoFocus);
      connect(button, &QToolButton::clicked, this, [this, delta, start] {
        if (!_session) return;
        _session->adjustCue(delta, start);
        _session->focusInput();
      });
      row->addWidget(button);
    }
    row->addSpacing(12);
  }
  namespace g = style::glyph;
  _merge = control(QStringLiteral("local-subtitle-merge"), g::kCallMerge, [this] { _session->editCue("merge"); },
                   _timing);
  _split = control(QStringLiteral("local-subtitle-split"), g::kContentCut, [this] { _session->editCue("split"); },
                   _timing);
  _delete = control(QStringLiteral("local-subtitle-delete"), g::kDelete, [this] { _session->editCue("delete"); },
                    _timing);
  _saveCues = control(QStringLiteral("local-subtitle-save"), g::kSave, [this] { (void)saveSubtitles(); }, _timing);
  for (auto* button : {_merge, _split, _delete, _saveCues}) row->addWidget(button);
  row->addStretch(1);
  column->addLayout(row);

  auto* offset = new QPushButton(QStringLiteral("整体字幕偏移"), _timing);
  offset->setObjectName(QStringLiteral("local-subtitle-offset"));
  offset->setFocusPolicy(Qt::NoFocus);
  offset->setFlat(true);
  connect(offset, &QPushButton::clicked, this, [this] { (void)adjustOffset(); });
  column->addWidget(offset, 0, Qt::AlignCenter);

  auto* timeline = new QHBoxLayout;
  _timeNow = new QLabel(_timing);
  _timeNow->setObjectName(QStringLiteral("local-time-now"));
  _position = new QSlider(Qt::Horizontal, _timing);
  _position->setObjectName(QStringLiteral("local-media-position"));
  _position->setFocusPolicy(Qt::NoFocus);
  _position->setFixedHeight(32);
  connectStudyTimeline(_position, this, [this] { return session(); });
  _timeLength = new QLabel(_timing);
  _timeLength->setObjectName(QStringLiteral("local-time-length"));
  timeline->addWidget(_timeNow);
  timeline->addWidget(_position, 1);
  timeline->addWidget(_timeLength);
  column->addLayout(timeline);

  _speed = new QComboBox(_timing);
  _speed->setObjectName(QStringLiteral("local-media-speed"));
  _speed->setFocusPolicy(Qt::NoFocus);
  connect(_speed, &QComboBox::activated, this, [this](int row) {
    if (!_session) return;
    _session->changeSpeed(_speed->itemData(row).toDouble());
    _session->focusInput();
  });
  column->addWidget(_speed, 0, Qt::AlignCenter);
  column->addStretch(1);
  return _timing;
}

QWidget* LocalMediaLearningPage::buildRail() {
  auto* rail = new QWidget(this);
  rail->setObjectName(QStringLiteral("local-sidebar-rail"));
  rail->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(rail);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  namespace g = style::glyph;
  const QList<std::pair<char32_t, QString>> tabs = {{g::kSubtitles, QStringLiteral("字幕列表")},
                                                    {g::kTranslate, QStringLiteral("查词")},
                                                    {g::kMenuBook, QStringLiteral("字幕单词")},
                                                    {g::kBarChart, QStringLiteral("统计")},
                                                    {g::kChat, QStringLiteral("AI 对话")}};
  for (int t = 0; t < tabs.size(); ++t) {
    auto* button = studyControl(QStringLiteral("local-sidebar-%1").arg(t), tabs.at(t).second, tabs.at(t).first, 24,
                                rail);
    button->setFixedSize(kRailWidth, 56);
    button->setProperty("tabIcon", uint(tabs.at(t).first));
    connect(button, &QToolButton::clicked, this, [this, t] {
      if (!_session) return;
      const bool open = t == _session->sidebarTab() ? !_session->sidebarOpen() : true;
      _session->setSidebar(_session->sidebarVisible(), open, t);
      _session->focusInput();
    });
    column->addWidget(button);
    _railTabs.append(button);
  }
  column->addStretch(1);
  _railChevron = studyControl(QStringLiteral("local-sidebar-chevron"), QStringLiteral("收起面板"),
                              style::glyph::kChevronRight, 24, rail);
  _railChevron->setFixedSize(kRailWidth, 48);
  connect(_railChevron, &QToolButton::clicked, this, [this] {
    if (!_session) return;
    _session->setSidebar(_session->sidebarVisible(), !_session->sidebarOpen(), _session->sidebarTab());
    _session->focusInput();
  });
  column->addWidget(_railChevron);
  return rail;
}

// --- refreshing ---

void LocalMediaLearningPage::scheduleRefresh() {
  // The word field follows at once: a word submitted is cleared before the next key arrives.
  if (_session && _input->text() != _session->input()) _input->setText(_session->input());
  // Position reports come 25 to 50 times a second: at most one refresh per frame.
  if (_refreshQueued) return;
  _refreshQueued = true;
  const qint64 since = _lastRefresh.isValid() ? _lastRefresh.elapsed() : kFrameMs;
  QTimer::singleShot(int(std::max<qint64>(0, kFrameMs - since)), Qt::PreciseTimer, this, [this] {
    _refreshQueued = false;
    refresh();
  });
}

void LocalMediaLearningPage::refresh() {
  if (!_session) return;
  ++_refreshCount;
  _lastRefresh.start();
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const auto cue = s.sentence();
  const bool small = compact();

  if (_shownLayout != s.layout()) showLayout(s.layout());
  const bool cards = s.layout() == LocalMediaLayout::cards;
  const bool typing = _input->hasFocus();

  // Title bar: compact only in the classic layout.
  const bool smallBar = small && !cards;
  _titleBar->setFixedHeight(smallBar ? 28 : 56);
  QFont titleFont = _title->font();
  titleFont.setPixelSize(smallBar ? 16 : 24);
  _title->setFont(titleFont);
  _title->setText(item.title());
  _layoutMenu->setLayout(s.layout());
  _settings->setVisible(_appearance != nullptr);
  const QColor ink = cards ? TovrinTheme::lightColors().onSurface : style::kWhite;
  setStudyControl(_back, QStringLiteral("返回"), style::glyph::kArrowBack, ink, 22, !s.leaving());
  setStudyControl(_tools, QStringLiteral("学习工具"), style::glyph::kBuild, ink, 22, !s.completing() && !s.leaving());
  setStudyControl(_settings, QStringLiteral("设置"), style::glyph::kSettings, ink, 22, !s.completing() && !s.leaving());
  _sidebarToggle->setVisible(!cards);
  setStudyControl(_sidebarToggle, s.sidebarVisible() ? QStringLiteral("隐藏侧栏") : QStringLiteral("显示侧栏"),
                  style::glyph::kViewSidebar, s.sidebarVisible() ? style::kWhite : kDimWhite, small ? 18 : 22, true);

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
  if (cards) {
    _videoArea->setVisible(s.videoVisible() && item.video());
    if (cue && s.timingVisible()) refreshTiming();
    _cards->refresh();
    followInputEnabled(typing);
    return;
  }

  // Player column.
  _opening->setVisible(!s.ready());
  const std::optional<QString> problem = s.error() ? s.error() : s.saveError();
  _error->setVisible(problem.has_value());
  _error->setText(problem.value_or(QString()));
  _videoArea->setVisible(s.videoVisible());
  _divider->setVisible(s.videoVisible());
  refreshSubtitles();
  refreshControls(small);
  refreshProgress(small);

  // The lower part.
  if (!cue) {
    _lower->setCurrentWidget(_empty);
  } else if (s.timingVisible()) {
    if (_lower->currentWidget() != _timingScroll) _lower->setCurrentWidget(_timingScroll);
    refreshTiming();
  } else {
    if (_lower->currentWidget() != _learningInput) {
      // A new input starts hidden.
      _learningInput->setMode(1);
      _lower->setCurrentWidget(_learningInput);
    }
    const bool enabled = s.ready() && !s.completing();
    _learningInput->setState(localMaskedSentence(cue->text(), s.foundWords()), s.notice(), enabled);
    if (_input->text() != s.input()) _input->setText(s.input());
  }

  // Side panel and rail.
  for (int t = 0; t < _railTabs.size(); ++t) {
    const bool selected = t == s.sidebarTab() && s.sidebarOpen();
    QToolButton* tab = _railTabs.at(t);
    setStudyControl(tab, tab->toolTip(), char32_t(tab->property("tabIcon").toUInt()),
                    selected ? style::kWhite : kDimWhite, 24, true);
    tab->setStyleSheet(selected ? QStringLiteral("background: %1;").arg(style::css(style::withAlpha(
                                                                         style::kBrandBlue, style::study::kRailTintAlpha)))
                                : QString());
  }
  setStudyControl(_railChevron, s.sidebarOpen() ? QStringLiteral("收起面板") : QStringLiteral("展开面板"),
                  s.sidebarOpen() ? style::glyph::kChevronRight : style::glyph::kChevronLeft, kDimWhite, 24, true);
  if (s.sidebarVisible() && s.sidebarOpen())
    _sidebar->setState(item, s.index(), s.sidebarTab(), s.now(), s.ready() && !s.completing(), s.lookupWord());
  else
    _sidebar->setClosed();
  layoutBody();
  followInputEnabled(typing);
}

void LocalMediaLearningPage::followInputEnabled(bool typing) {
  const bool enabled = _input->isEnabled() && _input->isVisible();
  // A field disabled while it had the focus hands it on to the next control; the page keeps it
  // instead, so that it comes back to the field below.
  if (typing && !enabled && !_input->hasFocus()) setFocus(Qt::OtherFocusReason);
  // A control pressed while the field was disabled (a completion being saved) left the focus on
  // the page: it goes back to the field once the field takes words again.
  if (enabled && !_inputEnabled && QApplication::focusWidget() == this) _session->focusInput();
  _inputEnabled = enabled;
}

void LocalMediaLearningPage::showLayout(LocalMediaLayout layout) {
  const bool cards = layout == LocalMediaLayout::cards;
  _shownLayout = layout;
  if (cards && !_cards) {
    _cards = new LocalMediaLearningCards(this);
    _cards->field()->installEventFilter(this);
    static_cast<QVBoxLayout*>(QWidget::layout())->addWidget(_cards, 1);
  }
  // The look: the dark classic sheet, or the cards theme.
  if (cards) {
    const ThemeStyle theme = TovrinTheme::light();
    setPalette(theme.palette);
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
    _timingScroll->takeWidget();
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
    _input = _classicInput;
  }
  _body->setVisible(!cards);
  if (_cards) _cards->setVisible(cards);
  _input->setText(_session->input());
  if (hadFocus) _session->focusInput();
}

void LocalMediaLearningPage::refreshSubtitles() {
  const LocalMediaStudySession& s = *_session;
  const auto cue = s.sentence();
  _subtitles->setVisible(cue.has_value());
  if (!cue) return;
  _original->setVisible(s.originalVisible());
  if (s.originalVisible()) {
    const QStringList pieces = cue->text().split(QLatin1Char(' '));
    QString html;
    for (int i = 0; i < pieces.size(); ++i) {
      if (i > 0) html += QStringLiteral(" ");
      html += QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
                  .arg(i)
                  .arg(style::css(style::kWhite), pieces.at(i).isEmpty() ? QStringLiteral("&nbsp;")
                                                                          : pieces.at(i).toHtmlEscaped());
    }
    html = QStringLiteral("<span style=\"font-size:21px;\">") + html + QStringLiteral("</span>");
    if (_original->text() != html) _original->setText(html);
  }
  // A cue without a translation takes no height for it.
  _translationLine->setVisible(!cue->translation().isEmpty());
  const bool translation = s.translationVisible() && !cue->translation().isEmpty();
  _translation->setVisible(translation);
  if (translation) _translation->setText(cue->translation());
}

void LocalMediaLearningPage::refreshControls(bool small) {
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const int count = int(item.subtitles().size());
  const bool active = s.ready() && s.sentence().has_value();
  const int regular = small ? 18 : 24;
  const int big = small ? 24 : 32;
  namespace g = style::glyph;
  namespace c = style::study;
  const QColor white = style::kWhite;
  setStudyControl(_previous, QStringLiteral("上一句"), g::kSkipPrevious, white, regular, active && s.index() > 0);
  setStudyControl(_play, QStringLiteral("播放"), g::kPlayArrow, c::kGreenOn, big, s.ready());
  setStudyControl(_pause, QStringLiteral("暂停"), g::kPause, style::kOrange, big, s.ready());
  setStudyControl(_next, QStringLiteral("下一句"), g::kSkipNext, white, regular, active && s.index() < count - 1);
  setStudyControl(_repeat, s.loop() ? QStringLiteral("复读模式：开") : QStringLiteral("复读模式：关"), g::kRepeat,
                  s.loop() ? c::kGreenOn : c::kIgnored, regular, active);
  setStudyControl(_autoSkip, item.autoSkipGaps() ? QStringLiteral("自动跳转：开 (F2)") : QStringLiteral("自动跳转：关 (F2)"),
                  g::kFastForward, item.autoSkipGaps() ? c::kAmberOn : kDimWhite, regular, active && s.loop());
  setStudyControl(_videoToggle, s.videoVisible() ? QStringLiteral("隐藏视频画面 (F4)") : QStringLiteral("显示视频画面 (F4)"),
                  s.videoVisible() ? g::kVideocam : g::kVideocamOff, s.videoVisible() ? style::kBrandBlue : c::kIgnored,
                  regular, true);
  setStudyControl(_originalToggle,
                  s.originalVisible() ? QStringLiteral("隐藏原文字幕 (Tab)") : QStringLiteral("显示原文字幕 (Tab)"),
                  g::kSubtitles, s.originalVisible() ? style::kBrandBlue : c::kIgnored, regular, active);
  setStudyControl(_translationToggle,
                  s.translationVisible() ? QStringLiteral("隐藏翻译字幕 (`)") : QStringLiteral("显示翻译字幕 (`)"),
                  g::kTranslate, s.translationVisible() ? style::kBrandBlue : c::kIgnored, regular, active);
  setStudyControl(_maskToggle, s.maskVisible() ? QStringLiteral("隐藏遮罩面板") : QStringLiteral("显示遮罩面板"),
                  g::kGradient, s.maskVisible() ? style::kOrange : c::kIgnored, regular, true);
  setStudyControl(_ignore, QStringLiteral("忽略当前句"), g::kBlock, white, regular, active && !s.completing());
  setStudyControl(_timingToggle, s.timingVisible() ? QStringLiteral("隐藏字幕微调") : QStringLiteral("字幕时间微调"),
                  g::kTune, s.timingVisible() ? c::kAmberOn : c::kIgnored, regular, active);

  const QList<int> delays = localStudyChoices(localStudyDelays, item.repeatDelaySeconds());
  if (_delay->count() != delays.size() || _delay->currentData().toInt() != item.repeatDelaySeconds()) {
    _delay->clear();
    for (int d : delays) _delay->addItem(QStringLiteral("%1秒").arg(d), d);
    _delay->setCurrentIndex(int(delays.indexOf(item.repeatDelaySeconds())));
  }
  _delay->setEnabled(active);
}

void LocalMediaLearningPage::refreshProgress(bool small) {
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const int n = int(item.subtitles().size());
  const QDateTime now = s.now();
  // The states change with the item, and reviews fall due with time: a second is fine enough.
  const ProgressKey key{item, now.toSecsSinceEpoch()};
  if (key != _progressKey) {
    _progressKey = key;
    _progressDone = 0;
    _progressColors.clear();
    _progressColors.reserve(n);
    for (int i = 0; i < n; ++i) {
      _progressColors.append(localStudySentenceColor(item, i, now));
      if (item.mastered().contains(i) && !item.ignored().contains(i) && !localSentencePending(item, i, now))
        ++_progressDone;
    }
  }
  const int done = _progressDone;
  const QString percent = QString::number(n == 0 ? 0.0 : done * 100.0 / n, 'f', 1);
  auto* grid = static_cast<QGridLayout*>(_progress->layout());
  if (_progress->property("compactLayout").toBool() != small || grid->count() == 0) {
    while (grid->count() > 0) delete grid->takeAt(0);
    if (small) {
      grid->addWidget(_progressLeft, 0, 0);
      grid->addWidget(_strip, 0, 1);
      grid->addWidget(_progressRight, 0, 2);
      grid->setColumnStretch(1, 1);
      grid->setColumnStretch(0, 0);
      _legend->hide();
    } else {
      grid->addWidget(_progressLeft, 0, 0);
      grid->addWidget(_progressRight, 0, 1);
      grid->addWidget(_strip, 1, 0, 1, 2);
      grid->addWidget(_legend, 2, 0, 1, 2);
      grid->setColumnStretch(1, 1);
      grid->setColumnStretch(0, 1);
      _legend->show();
    }
    _progress->setProperty("compactLayout", small);
  }
  const QString font = small ? QStringLiteral("font-size: 13px;") : QStringLiteral("font-size: 16px;");
  _progressLeft->setStyleSheet(font);
  _progressRight->setStyleSheet(font);
  _progressLeft->setText(small ? QStringLiteral("学习") + percent + QStringLiteral("%")
                               : QStringLiteral("学习进度 ") + percent + QStringLiteral("%"));
  _progressRight->setText(small ? QStringLiteral("%1/%2").arg(done).arg(n)
                                : QStringLiteral("已完成: %1/%2").arg(done).arg(n));
  _strip->setState(_progressColors, s.index(), small, s.ready() && n > 0);
  _progress->setAccessibleName(QStringLiteral("第 %1 / %2 句").arg(s.index() + 1).arg(n));
}

void LocalMediaLearningPage::refreshTiming() {
  const LocalMediaStudySession& s = *_session;
  const auto cue = s.sentence();
  if (!cue) return;
  const int count = int(s.item().subtitles().size());
  _cueTimes->setText(cueTime(cue->startMs()) + QStringLiteral(" → ") + cueTime(cue->endMs()));
  namespace g = style::glyph;
  setStudyControl(_merge, QStringLiteral("合并下一条"), g::kCallMerge, style::kWhite, 22, s.index() < count - 1);
  setStudyControl(_split, QStringLiteral("拆分字幕"), g::kContentCut, style::kWhite, 22, true);
  setStudyControl(_delete, QStringLiteral("删除字幕"), g::kDelete, style::kWhite, 22, count >= 2);
  setStudyControl(_saveCues, QStringLiteral("保存调整后的字幕"), g::kSave, style::kWhite, 22, true);
  refreshStudyTimeline(_position, _timeNow, _timeLength, s);
  const QList<double> speeds = localStudyChoices(localStudySpeeds, s.item().speed());
  if (_speed->count() != speeds.size() || _speed->currentData().toDouble() != s.item().speed()) {
    _speed->clear();
    for (double v : speeds) _speed->addItem(speedText(v), v);
    _speed->setCurrentIndex(int(speeds.indexOf(s.item().speed())));
  }
}

void LocalMediaLearningPage::layoutBody() {
  if (!_session || _shownLayout != LocalMediaLayout::classic) return;
  const LocalMediaStudySession& s = *_session;
  const QSize body = _body->size();
  const int windowWidth = window() ? window()->width() : width();
  const bool overlay = windowWidth < 600;
  const int panelWidth = overlay ? std::clamp(int(0.75 * windowWidth), 200, 360)
                                 : std::clamp(int(0.28 * windowWidth), 260, 360);
  const bool railShown = s.sidebarVisible();
  const bool panelShown = s.sidebarVisible() && s.sidebarOpen();
  _rail->setVisible(railShown);
  _panel->setVisible(panelShown);
  _scrim->setVisible(overlay && panelShown);
  if (overlay) {
    _column->setGeometry(0, 0, body.width(), body.height());
    _scrim->setGeometry(0, 0, body.width(), body.height());
    _panel->setGeometry(body.width() - kRailWidth - panelWidth, 0, panelWidth, body.height());
  } else {
    const int right = (railShown ? kRailWidth : 0) + (panelShown ? panelWidth : 0);
    _column->setGeometry(0, 0, std::max(0, body.width() - right), body.height());
    _panel->setGeometry(body.width() - (railShown ? kRailWidth : 0) - panelWidth, 0, panelWidth, body.height());
  }
  _rail->setGeometry(body.width() - kRailWidth, 0, kRailWidth, body.height());
  _scrim->raise();
  _panel->raise();
  _rail->raise();

  // The player column's blocks.
  const bool small = compact();
  const int H = _column->height();
  const int W = _column->width();
  const bool twoRows = W < 500;
  if (twoRows != _controlsTwoRows) arrangeControls(twoRows);
  const int c = twoRows ? (small ? 47 : 93) : (small ? 30 : 60);
  _controls->setFixedHeight(c);
  const int d = H > 600 ? 48 : 24;
  _divider->setFixedHeight(d);
  _divider->setBar(H > 600 ? QSize(80, 8) : QSize(50, 5));
  const auto cue = s.sentence();
  const int p = small ? 38 : 82;
  _progress->setFixedHeight(p);
  // The lines keep their room while hidden, so a toggle moves neither the video nor the bar.
  const int sub = cue ? kOriginalLineHeight + (cue->translation().isEmpty() ? 0 : kTranslationLineHeight) : 0;
  const int room = std::max(0, H - (c + p + sub + d + 96));
  _videoArea->setFixedHeight(std::max(0, std::min(int(s.videoRatio() * H), room)));
}

// --- focus and keys ---

void LocalMediaLearningPage::focusInput() {
  QPointer<LocalMediaLearningPage> self(this);
  auto apply = [self] {
    if (!self || !self->_session) return;
    LocalMediaStudySession& s = *self->_session;
    if (s.disposed() || s.toolOpen()) return;
    if (Navigator* navigator = Navigator::of(self); navigator && !navigator->isTop(self)) return;
    if (self->_refreshQueued) self->refresh();
    if (s.focusTarget() == LocalMediaStudySession::FocusTarget::input && self->_input->isEnabled() &&
        self->_input->isVisible())
      self->_input->setFocus(Qt::OtherFocusReason);
    else
      self->setFocus(Qt::OtherFocusReason);
  };
  if (Navigator* navigator = Navigator::of(this))
    navigator->afterNextFrame(this, apply);
  else
    QTimer::singleShot(0, this, apply);
}

QList<QWidget*> LocalMediaLearningPage::controlBar() const {
  return {_previous, _play,           _pause,          _next,       _repeat, _autoSkip,   _delay,
          _videoToggle, _originalToggle, _translationToggle, _maskToggle, _ignore, _timingToggle};
}

QList<QList<QWidget*>> LocalMediaLearningPage::focusGroups() const {
  if (_shownLayout == LocalMediaLayout::cards && _cards)
    return {QList<QWidget*>{_input}, _cards->controls(), QList<QWidget*>{_cards->subtitleList()}};
  QList<QWidget*> panel;
  for (QWidget* w : _sidebar->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus) panel.append(w);
  return {QList<QWidget*>{_input}, controlBar(), panel};
}

bool LocalMediaLearningPage::focusGroup(const QList<QWidget*>& group) {
  for (QWidget* w : group) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    // The word field keeps its caret: a Tab focus would select the word being typed.
    w->setFocus(w == _input ? Qt::OtherFocusReason : Qt::TabFocusReason);
    // The cards scroll: what has the focus comes into view (the list's row follows by itself).
    if (_shownLayout == LocalMediaLayout::cards && _cards && w != _cards->subtitleList())
      _cards->ensureWidgetVisible(w);
    return true;
  }
  return false;
}

void LocalMediaLearningPage::moveFocusGroup(int step) {
  const QList<QList<QWidget*>> groups = focusGroups();
  const QWidget* focused = QApplication::focusWidget();
  int current = -1;
  for (int g = 0; g < groups.size() && current < 0; ++g)
    for (QWidget* w : groups.at(g))
      if (focused && (w == focused || w->isAncestorOf(focused))) current = g;
  const int n = int(groups.size());
  const int from = current >= 0 ? current : (step > 0 ? -1 : 0);
  for (int i = 1; i <= n; ++i)
    if (focusGroup(groups.at(((from + step * i) % n + n) % n))) return;
}

bool LocalMediaLearningPage::otherTextFieldFocused() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused == _input) return false;
  return qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
         qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QAbstractSpinBox*>(focused);
}

void LocalMediaLearningPage::keyPressEvent(QKeyEvent* event) {
  // F6 (Shift+F6 backwards) goes round the word field, the control bar and the list beside them.
  if (_session && event->key() == Qt::Key_F6 && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
    if (!event->isAutoRepeat() && !_session->toolOpen())
      moveFocusGroup(event->modifiers() & Qt::ShiftModifier ? -1 : 1);
    event->accept();
    return;
  }
  if (_session && !otherTextFieldFocused()) {
    // A held key repeats its press: only the first one acts.
    if (event->isAutoRepeat() && studyKey(event->key(), false)) {
      event->accept();
      return;
    }
    if (_session->pageKey(event->key(), _input->hasFocus())) {
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void LocalMediaLearningPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (_session) refresh();
}

bool LocalMediaLearningPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress && _session) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key repeats its press: only the first one acts, and none is typed.
    if (key->isAutoRepeat() && studyKey(key->key(), true)) return true;
    if (_session->inputKey(key->key())) return true;
    // The page's key: "1" opens the statistics rather than being typed.
    if (key->key() == Qt::Key_1 && _session->pageKey(key->key(), true)) return true;
    // Esc clears the word, then leaves the field for the control bar; from there it goes back.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      if (key->isAutoRepeat()) return true;
      if (!_input->text().isEmpty()) {
        _session->setInput(QString());
        _input->clear();
      } else if (!focusGroup(focusGroups().at(1))) {
        setFocus(Qt::OtherFocusReason);
      }
      return true;
    }
  }
  if (watched == _body && event->type() == QEvent::Resize) layoutBody();
  if (watched == _scrim && event->type() == QEvent::MouseButtonPress && _session) {
    // A tap beside the floating panel closes it and keeps the rail.
    _session->setSidebar(_session->sidebarVisible(), false, _session->sidebarTab());
    return true;
  }
  if (watched == _window && event->type() == QEvent::Close && _session && !_windowMayClose && !_session->left()) {
    // The window waits for this screen's leave (pause and save), at most a few seconds.
    event->ignore();
    QPointer<LocalMediaLearningPage> self(this);
    (void)closeAfterLeave(_session, _window, [self] {
      if (self) self->_windowMayClose = true;
    });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool LocalMediaLearningPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    lookUpAppearance();
    watchWindow();
  }
  return handled;
}

void LocalMediaLearningPage::watchWindow() {
  QWidget* top = window();
  if (top == this || top == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = top;
  _window->installEventFilter(this);
}

void LocalMediaLearningPage::lookUpAppearance() {
  AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  if (settings == _appearance) return;
  if (_appearance) disconnect(_appearance, nullptr, this, nullptr);
  _appearance = settings;
  if (!settings) return;
  auto follow = [this] {
    if (_appearance && _session) _session->setLayout(_appearance->layout());
  };
  connect(settings, &AppearanceSettings::changed, this, follow);
  follow();
  scheduleRefresh();
}

QCoro::Task<bool> LocalMediaLearningPage::mayLeave() {
  if (!_session || _session->left()) co_return true;
  (void)_session->leave();
  co_return false;
}

QCoro::Task<bool> LocalMediaLearningPage::askCompletion(LocalMediaItem item) {
  const QString text = QStringLiteral("本次学习已完成\n共 %1 句，已学习 %2 句，已忽略 %3 句。")
                           .arg(item.subtitles().size())
                           .arg(item.mastered().size())
                           .arg(item.ignored().size());
  auto* dialog = new CompletionDialog(
      {QStringLiteral("🎉 恭喜完成！"), text, QStringLiteral("继续复习"), QStringLiteral("完成学习")}, this);
  dialog->setObjectName(QStringLiteral("local-completion-dialog"));
  styleStudyDialog(dialog, true);
  dialog->acceptButton()->setObjectName(QStringLiteral("local-continue-review"));
  dialog->rejectButton()->setObjectName(QStringLiteral("local-finish-study"));
  const int result = co_await openDialog(dialog);
  co_return result == QDialog::Accepted;
}

// --- tools ---

OwnedTask<> LocalMediaLearningPage::learningTool(QString value) {
  if (!_session) co_return;
  LocalMediaStudySession* s = _session;
  if (s->disposed() || s->completing() || s->leaving() || s->toolOpen()) co_return;
  if (value == QLatin1String("screenshot")) {
    co_await s->captureScreenshot();
    co_return;
  }
  if (value == QLatin1String("view-screenshot")) {
    co_await viewScreenshot();
    co_return;
  }
  if (value == QLatin1String("note")) {
    co_await editNote();
    co_return;
  }
  s->openTool();
  if (value == QLatin1String("history")) {
    // The statistics include this visit.
    co_await s->save();
    if (!_session) co_return;
  }
  const LocalMediaItem item = _session->item();
  const auto cue = _session->sentence();
  QWidget* screen = nullptr;
  if (value == QLatin1String("export"))
    screen = new LocalSubtitleExportPage(item);
  else if (value == QLatin1String("review"))
    screen = new LocalReviewSettingsPage(&_session->reviewSettings());
  else if (value == QLatin1String("history"))
    screen = new LocalMediaHistoryPage(_store, item);
  else if (value == QLatin1String("notebook") && cue)
    screen = new LocalMediaNotebookPage(item, _session->index());
  else if (value == QLatin1String("ai") && cue)
    screen = new LocalMediaAiPage(cue->text(), cue->translation(), _session->lookupWord());
  if (screen) {
    if (Navigator* navigator = Navigator::of(this))
      co_await navigator->push(screen);
    else
      delete screen;
  }
  if (_session) _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::openSettings() {
  if (!_session) co_return;
  LocalMediaStudySession* s = _session;
  if (s->disposed() || s->completing() || s->leaving() || s->toolOpen()) co_return;
  s->openTool();
  if (Navigator* navigator = Navigator::of(this)) co_await navigator->push(new SettingsPage());
  if (_session) _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::adjustOffset() {
  if (!_session || _session->disposed() || _session->toolOpen()) co_return;
  _session->pause();
  _session->openTool();
  auto* dialog = new OffsetDialog(_session->item().subtitleOffsetMs(), this);
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  const int result = co_await openDialog(dialog);
  const qint64 value = dialog->value();
  if (!_session) co_return;
  if (result == QDialog::Accepted) _session->applyOffset(value);
  _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::editNote() {
  if (!_session || _session->disposed() || !_session->sentence()) co_return;
  // The note belongs to this sentence even if playback moves on meanwhile.
  const int index = _session->index();
  auto* dialog = new NoteDialog(index, _session->item().notes().value(index), this);
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  _session->openTool();
  const int result = co_await openDialog(dialog);
  const QString text = dialog->text();
  co_await QCoro::sleepFor(std::chrono::milliseconds(kNoteCloseWaitMs));
  if (!_session) co_return;
  if (result == QDialog::Accepted) _session->setNote(index, text);
  _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::viewScreenshot() {
  if (!_session) co_return;
  const std::optional<QString> name = _session->currentScreenshot();
  if (!name) co_return;
  const int index = _session->index();
  _session->openTool();
  auto* dialog = new ScreenshotDialog(index, this);
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  QPointer<ScreenshotDialog> shown(dialog);
  auto read = [](LocalMediaStore& store, QString name, QPointer<ScreenshotDialog> dialog) -> QCoro::Task<void> {
    std::optional<QByteArray> bytes;
    try {
      bytes = co_await store.readScreenshot(name);
    } catch (...) {
      bytes.reset();
    }
    if (dialog) dialog->show(bytes);
  };
  (void)read(_store, *name, shown);
  co_await openDialog(dialog);
  if (_session) _session->returnFromDialog();
}

void LocalMediaLearningPage::changeLayout(LocalMediaLayout layout) {
  if (!_session) return;
  if (layout == _session->layout()) {
    _session->focusInput();
    return;
  }
  _session->setLayout(layout);
  if (_onLayoutChanged) _onLayoutChanged(layout);
  _session->focusInput();
  if (_appearance) (void)saveLayout(layout);
}

OwnedTask<> LocalMediaLearningPage::saveLayout(LocalMediaLayout layout) {
  QPointer<AppearanceSettings> settings = _appearance;
  if (!settings) co_return;
  const bool ok = co_await settings->selectLayout(layout);
  if (ok || !settings || !_session || _session->disposed()) co_return;
  if (settings->layout() == layout && !settings->errorText().isEmpty())
    SnackBar::show(this, settings->errorText(), kSnackMs);
}

OwnedTask<> LocalMediaLearningPage::saveSubtitles() {
  if (!_session) co_return;
  const bool saved = co_await _session->save();
  if (saved) SnackBar::show(this, QStringLiteral("字幕已保存"), kSnackMs);
}
