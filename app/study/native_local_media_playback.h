#pragma once

// The study screen's player over the media engine plug-ins: "video libraries" makes the player,
// "video output" makes its view. Failures of the engine become StateError with its text.

#include <QPointer>

#include <memory>
#include <optional>

#include "plugins/video_libraries.h"
#include "study/local_media_playback.h"

class VideoOutput;

class NativeLocalMediaPlayback : public LocalMediaPlayback, private VideoPlayerListener {
  Q_OBJECT

 public:
  NativeLocalMediaPlayback(std::unique_ptr<VideoPlayer> player, VideoOutput* output,
                           QObject* parent = nullptr);
  ~NativeLocalMediaPlayback() override;

  // From the registered plug-ins; null when the engine or the output is not there.
  static std::unique_ptr<LocalMediaPlayback> create();

  QCoro::Task<> open(QString path, bool video) override;
  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> seek(std::chrono::milliseconds position) override;
  QCoro::Task<> setRate(double rate) override;
  QCoro::Task<std::optional<QByteArray>> screenshot() override;
  QWidget* videoView() override;
  QCoro::Task<> dispose() override;

 private:
  void positionReported(double seconds, bool afterSeek) override;
  void durationReported(double seconds) override;
  void endReached(bool reached) override;
  void errorReported(const QString& text) override;
  void playerClosing() override;

  std::unique_ptr<VideoPlayer> _player;
  VideoOutput* _output;
  // The view's widget, valid while `_viewObject` (the same view) lives.
  QWidget* _view = nullptr;
  QPointer<QObject> _viewObject;
  bool _video = false;
  bool _disposed = false;
  std::optional<std::chrono::milliseconds> _lastPosition;
  std::optional<std::chrono::milliseconds> _lastDuration;
  std::optional<bool> _lastCompleted;
};
