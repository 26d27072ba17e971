#pragma once

// The video libraries plug-in's service: the media engine. It makes one player per study screen.
// Commands complete on the UI thread with result values, never exceptions, so nothing is thrown
// across the library boundary. Reports reach the player's listeners on the UI thread.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

struct VideoCommandResult {
  bool ok = false;
  QString error;  // the engine's text when !ok

  static VideoCommandResult success() { return {true, {}}; }
  static VideoCommandResult failure(QString error) { return {false, std::move(error)}; }
};

struct VideoScreenshotResult {
  bool ok = false;
  QByteArray jpeg;  // empty when there is no picture (audio, no frame yet)
  QString error;
};

// Everything is called on the UI thread. A listener that goes away first removes itself.
class VideoPlayerListener {
 public:
  // `afterSeek`: the report that follows a completed seek, sent even when the position is the
  // same as before.
  virtual void positionReported(double seconds, bool afterSeek) {}
  virtual void durationReported(double seconds) {}
  virtual void endReached(bool reached) {}
  virtual void errorReported(const QString& text) {}
  // Playing: a file is loaded, not paused and not at its end.
  virtual void playingChanged(bool playing) {}
  // The player is about to release the engine: drop everything bound to it now.
  virtual void playerClosing() {}

 protected:
  ~VideoPlayerListener() = default;
};

class VideoPlayer {
 public:
  // Releases the engine without waiting for it when close() was not awaited.
  virtual ~VideoPlayer() = default;

  virtual void addListener(VideoPlayerListener* listener) = 0;
  virtual void removeListener(VideoPlayerListener* listener) = 0;

  // Opens `path` as the only playlist entry, paused; `video` false never decodes a picture.
  // Completes when the file is loaded or has failed to load.
  virtual QCoro::Task<VideoCommandResult> open(QString path, bool video) = 0;
  // Whether the video shows the subtitle track the media carries (the engine picks it; off by
  // default, for screens that draw their own lines). Takes effect at the next open.
  virtual QCoro::Task<VideoCommandResult> showMediaSubtitles(bool shown) = 0;
  // The engine's loop mode: at its end the one file plays on from its start without stopping,
  // or (false) playback stops there.
  virtual QCoro::Task<VideoCommandResult> setLoop(bool loop) = 0;
  virtual QCoro::Task<VideoCommandResult> setPaused(bool paused) = 0;
  // A precise seek to an absolute position; completes when the engine has taken the command
  // (the position report after it confirms the landing).
  virtual QCoro::Task<VideoCommandResult> seek(double seconds) = 0;
  virtual QCoro::Task<VideoCommandResult> setRate(double rate) = 0;
  // A JPEG of the current video frame at the video's size; empty for audio.
  virtual QCoro::Task<VideoScreenshotResult> screenshot() = 0;
  // Stops the engine; completes once it is released. Nothing else is called afterwards.
  virtual QCoro::Task<VideoCommandResult> close() = 0;

  // For the video output plug-in: the engine's handle (an mpv_handle*), and the call it makes
  // once it can draw, after which the player decodes the video track.
  virtual void* engineHandle() = 0;
  virtual void videoOutputReady(bool ready) = 0;
};

class VideoLibraries {
 public:
  static constexpr char interfaceId[] = "mirevale.VideoLibraries/1";
  virtual ~VideoLibraries() = default;
  // Null with `error` set when the engine cannot make a player.
  virtual std::unique_ptr<VideoPlayer> createPlayer(QString* error) = 0;
};
