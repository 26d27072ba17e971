#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "appearance/local_media_layout.h"
#include "library/local_media.h"
#include "ui/navigator.h"

class AppearanceSettings;
class LocalMediaStore;
class LocalMediaStudySession;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The study screen of one local item, pushed by the library screen. `onLayoutChanged` reports a
// layout chosen here so the library follows it. The session behind it does the work; this view
// shows the player's picture, the current cue and the main controls, and routes keys, focus, the
// application lifecycle and the main window's closing to the session.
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

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build();
  void refresh();
  void focusInput();
  void lookUpAppearance();
  void watchWindow();
  bool otherTextFieldFocused() const;
  QCoro::Task<bool> askCompletion(LocalMediaItem item);
  QToolButton* addButton(QLayout* row, const QString& key, const QString& text, std::function<void()> action);

  LocalMediaStore& _store;
  std::function<void(LocalMediaLayout)> _onLayoutChanged;
  QPointer<LocalMediaStudySession> _session;
  QPointer<AppearanceSettings> _appearance;
  QPointer<QWidget> _window;
  bool _windowMayClose = false;

  QLabel* _title = nullptr;
  QProgressBar* _opening = nullptr;
  QLabel* _error = nullptr;
  QWidget* _videoArea = nullptr;
  QVBoxLayout* _videoLayout = nullptr;
  QPointer<QWidget> _videoView;
  QLabel* _waiting = nullptr;
  QLabel* _masked = nullptr;
  QLabel* _original = nullptr;
  QLabel* _translation = nullptr;
  QLabel* _notice = nullptr;
  QLabel* _progress = nullptr;
  QLineEdit* _input = nullptr;
  QToolButton* _previous = nullptr;
  QToolButton* _play = nullptr;
  QToolButton* _pause = nullptr;
  QToolButton* _next = nullptr;
  QToolButton* _repeat = nullptr;
  QToolButton* _autoSkip = nullptr;
  QToolButton* _originalToggle = nullptr;
  QToolButton* _translationToggle = nullptr;
  QToolButton* _videoToggle = nullptr;
  QToolButton* _complete = nullptr;
  QToolButton* _ignore = nullptr;
  QToolButton* _retry = nullptr;
  QToolButton* _submit = nullptr;
  QToolButton* _back = nullptr;
};
