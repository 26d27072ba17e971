#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "plugins/video_libraries.h"
#include "ui/lifetime.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

// The player of one audio or video lesson, over the video libraries and video output plug-ins.
// One component has one lesson: the detail screen makes a new one (with a new engine player)
// for every lesson it shows. Playback starts only when the learner presses play; the saved
// position is applied at the first positive duration.
//
// Only absolute http and https addresses are opened: anything else shows the media error and
// never reaches the engine.
class CourseMedia : public QWidget, private VideoPlayerListener {
  Q_OBJECT
 public:
  CourseMedia(QString url, bool isVideo, qint64 startSeconds,
              std::function<void(qint64)> onPosition, std::function<void()> onPause,
              std::function<void()> onPlay, QWidget* parent = nullptr);
  ~CourseMedia() override;

  // Whole seconds; the start position while there is no engine player.
  qint64 position() const;
  bool playing() const;
  bool ready() const { return _ready; }
  const QString& error() const { return _error; }
  double rate() const { return _rate; }
  bool loop() const { return _loop; }
  // Completes once the engine has paused (at once without a player).
  OwnedTask<> pause();
  // (Re)makes the engine player; also "重试播放".
  OwnedTask<> open();

  OwnedTask<> togglePlay();
  OwnedTask<> seekTo(qint64 milliseconds);
  OwnedTask<> setRate(double rate);
  OwnedTask<> setLoop(bool loop);

  static const QList<double>& rates();
  static QString rateLabel(double rate);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void positionReported(double seconds, bool afterSeek) override;
  void durationReported(double seconds) override;
  void errorReported(const QString& text) override;
  void playingChanged(bool playing) override;
  void playerClosing() override;

  void render();
  void releasePlayer();
  void placeVideo();

  QString _url;
  bool _isVideo;
  qint64 _startSeconds;
  std::function<void(qint64)> _onPosition;
  std::function<void()> _onPause;
  std::function<void()> _onPlay;

  // Shared with its own close, which may outlast this component.
  std::shared_ptr<VideoPlayer> _player;
  QPointer<QWidget> _videoView;
  bool _ready = false;
  bool _seeked = false;
  bool _loop = false;
  QString _error;
  int _openGeneration = 0;
  double _rate = 1.0;
  bool _playing = false;
  qint64 _positionMs = 0;
  qint64 _durationMs = 0;
  bool _opened = false;
  bool _sliderHeld = false;

  QWidget* _videoArea = nullptr;
  QWidget* _errorRow = nullptr;
  QLabel* _errorLabel = nullptr;
  QPushButton* _retry = nullptr;
  QProgressBar* _progress = nullptr;
  QSlider* _slider = nullptr;
  QLabel* _sliderLabel = nullptr;
  QPushButton* _play = nullptr;
  QLabel* _time = nullptr;
  QComboBox* _speed = nullptr;
  QPushButton* _loopChip = nullptr;
};
