#pragma once

#include <QElapsedTimer>
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "appearance/local_media_layout.h"
#include "library/local_media.h"
#include "ui/lifetime.h"
#include "ui/navigator.h"

class AppearanceSettings;
class ElidedLabel;
class LocalLegacyLearningInput;
class LocalLegacySidebar;
class LocalMediaLearningCards;
class LocalMediaLayoutMenu;
class LocalMediaStore;
class LocalMediaStudySession;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StudyDragHandle;
class StudyProgressStrip;
class StudyTextBand;
class TabList;

// The study screen of one local item, pushed by the library screen. `onLayoutChanged` reports a
// layout chosen here so the library follows it. The session behind it does the work; this view
// draws the session's state (the dark classic arrangement: video, subtitle lines, control bar,
// progress strip and the dictation input, with the side panel and its rail), runs the tools and
// routes keys, focus, the application lifecycle and the main window's closing to the session.
//
// Its sources: local_media_learning_page.cpp (the frame: title bar, video area, rail, refresh
// and layout switch), local_study_classic_body.cpp (the classic player column),
// local_study_keys.cpp (keys, focus and the window's close), local_study_tools.cpp (the tools)
// and local_study_dialogs.cpp; the cards are LocalMediaLearningCards.
class LocalMediaLearningPage : public QWidget, public BackGuard {
  Q_OBJECT
 public:
  LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                         std::function<void(LocalMediaLayout)> onLayoutChanged, QWidget* parent = nullptr);
  ~LocalMediaLearningPage() override;

  // The item as studied now.
  const LocalMediaItem& item() const;
  LocalMediaStore& store() const { return _store; }
  LocalMediaLayout layout() const;
  // Lives on for a moment after the page (it finishes its queued work), then deletes itself.
  LocalMediaStudySession* session() const;

  QCoro::Task<bool> mayLeave() override;

  // The tools, as the menu and the panels run them.
  OwnedTask<> learningTool(QString value);
  OwnedTask<> openSettings();
  OwnedTask<> adjustOffset();
  OwnedTask<> editNote();
  OwnedTask<> viewScreenshot();
  void changeLayout(LocalMediaLayout layout);
  // The repaints since the screen opened (the benchmark reads it).
  int renderCount() const { return _renderCount; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  QWidget* buildTitleBar();
  QWidget* buildPlayerColumn();
  QWidget* buildVideoArea(QWidget* parent);
  QWidget* buildControls();
  QWidget* buildProgress();
  QWidget* buildTimingPanel();
  QWidget* buildRail();
  void scheduleRefresh();
  void render();
  void speakSentence();
  void renderControls(bool compactLayout);
  void renderProgress(bool compactLayout);
  void renderSubtitles();
  void renderTiming();
  void layoutBody();
  // Shows the classic body or the cards, moving the shared video area and timing panel there.
  void showLayout(LocalMediaLayout layout);
  // `typing`: the word field had the focus when the refresh began.
  void followInputEnabled(bool typing);
  void arrangeControls(bool twoRows);
  void focusInput();
  // The screen's keys: held ones act once, the page's come before the focused control's.
  void installKeys();
  // The controls of the classic bar in reading order.
  QList<QWidget*> controlBar() const;
  // What F6 goes round: the word field (or the timing panel), the control bar, the list beside
  // them with the rail.
  QList<QList<QWidget*>> focusGroups() const;
  // Focuses the first control of `group` that can take it; false when none can.
  bool focusGroup(const QList<QWidget*>& group);
  void moveFocusGroup(int step);
  void lookUpAppearance();
  void watchWindow();
  bool otherTextFieldFocused() const;
  bool compact() const;
  QCoro::Task<bool> askCompletion(LocalMediaItem item);
  OwnedTask<> saveLayout(LocalMediaLayout layout);
  OwnedTask<> saveSubtitles();
  // A control that runs `action` and refocuses the word field.
  QToolButton* control(const QString& key, char32_t icon, std::function<void()> action, QWidget* parent);
  // A control of the timing panel: Tab reaches it; pressed by key it keeps the focus.
  void timingControl(QAbstractButton* button, std::function<void()> action);
  // The timing panel's controls in reading order.
  QList<QWidget*> timingControls() const;

  LocalMediaStore& _store;
  std::function<void(LocalMediaLayout)> _onLayoutChanged;
  QPointer<LocalMediaStudySession> _session;
  QPointer<AppearanceSettings> _appearance;
  QPointer<QWidget> _window;
  bool _windowMayClose = false;
  std::optional<LocalMediaLayout> _shownLayout;
  QString _classicSheet;
  LocalMediaLearningCards* _cards = nullptr;
  bool _refreshQueued = false;
  // What a screen reader was last told of the sentence (see speakSentence()).
  int _spokenIndex = -1;
  bool _spokenWaiting = false;
  bool _spokenRevealed = false;
  int _renderCount = 0;
  QElapsedTimer _lastRefresh;

  // Title bar.
  QWidget* _titleBar = nullptr;
  QToolButton* _back = nullptr;
  ElidedLabel* _title = nullptr;
  QToolButton* _tools = nullptr;
  QMenu* _toolsMenu = nullptr;
  LocalMediaLayoutMenu* _layoutMenu = nullptr;
  QToolButton* _settings = nullptr;
  QToolButton* _sidebarToggle = nullptr;

  // Body.
  QWidget* _body = nullptr;
  QWidget* _column = nullptr;
  QWidget* _scrim = nullptr;
  QWidget* _panel = nullptr;
  LocalLegacySidebar* _sidebar = nullptr;
  QWidget* _rail = nullptr;
  QList<QToolButton*> _railTabs;
  TabList* _railTabList = nullptr;
  QToolButton* _railChevron = nullptr;

  // Player column.
  QProgressBar* _opening = nullptr;
  QLabel* _error = nullptr;
  QWidget* _videoArea = nullptr;
  QWidget* _videoFrame = nullptr;
  QPointer<QWidget> _videoView;
  QWidget* _mask = nullptr;
  StudyDragHandle* _maskGrip = nullptr;
  QLabel* _waiting = nullptr;
  QWidget* _subtitles = nullptr;
  QLabel* _original = nullptr;
  QLabel* _translation = nullptr;
  QWidget* _translationLine = nullptr;
  StudyDragHandle* _divider = nullptr;
  QWidget* _controls = nullptr;
  QList<QToolButton*> _controlButtons;
  QWidget* _delayBox = nullptr;
  QComboBox* _delay = nullptr;
  bool _controlsTwoRows = false;
  QToolButton* _previous = nullptr;
  QToolButton* _play = nullptr;
  QToolButton* _pause = nullptr;
  QToolButton* _next = nullptr;
  QToolButton* _repeat = nullptr;
  QToolButton* _autoSkip = nullptr;
  QToolButton* _videoToggle = nullptr;
  QToolButton* _originalToggle = nullptr;
  QToolButton* _translationToggle = nullptr;
  QToolButton* _maskToggle = nullptr;
  QToolButton* _ignore = nullptr;
  QToolButton* _timingToggle = nullptr;
  QWidget* _progress = nullptr;
  QLabel* _progressLeft = nullptr;
  QLabel* _progressRight = nullptr;
  QWidget* _legend = nullptr;
  StudyProgressStrip* _strip = nullptr;
  // The item value itself, not its address, which a later item may reuse.
  using ProgressKey = std::pair<std::optional<LocalMediaItem>, qint64>;
  ProgressKey _progressKey{std::nullopt, 0};
  QList<QColor> _progressColors;
  int _progressDone = 0;
  QStackedWidget* _lower = nullptr;
  QLabel* _empty = nullptr;
  LocalLegacyLearningInput* _learningInput = nullptr;
  // The word field of the layout shown; the classic one.
  QLineEdit* _input = nullptr;
  QLineEdit* _classicInput = nullptr;
  bool _inputEnabled = false;

  // Timing panel.
  QWidget* _timing = nullptr;
  QScrollArea* _timingScroll = nullptr;
  QLabel* _cueTimes = nullptr;
  QToolButton* _merge = nullptr;
  QToolButton* _split = nullptr;
  QToolButton* _delete = nullptr;
  QToolButton* _saveCues = nullptr;
  QPushButton* _offset = nullptr;
  QLabel* _timeNow = nullptr;
  QLabel* _timeLength = nullptr;
  QSlider* _position = nullptr;
  QComboBox* _speed = nullptr;
};
