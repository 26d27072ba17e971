#pragma once

// What the study screen needs of a media player. The session controller drives playback only
// through this interface, so its logic runs against any player that keeps the contract below
// (the tests script one; the program uses the libmpv one).
//
// Streams are signals, emitted on the UI thread:
//   positionChanged   playback position reports; the controller filters them. After every
//                     completed seek the position is reported once even when it did not change,
//                     so a seek to where a paused player already stands is still confirmed.
//   durationChanged   media length reports without consecutive duplicates; a zero length may come
//                     before the length is known.
//   completedChanged  end-of-media flag without consecutive duplicates.
//   errorOccurred     the engine's error texts.
//
// Commands complete on the UI thread. The controller never has two in flight, subscribes before
// open, calls setRate and seek after open, screenshot only for video items, and dispose last.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QWidget;

class LocalMediaPlayback : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~LocalMediaPlayback() override = default;

  // Video: makes the video output first. Opens `path` as the only playlist entry without
  // playing, then turns the engine's subtitle tracks off.
  virtual QCoro::Task<> open(QString path, bool video) = 0;
  virtual QCoro::Task<> play() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> seek(std::chrono::milliseconds position) = 0;
  // 0 < rate <= 4.
  virtual QCoro::Task<> setRate(double rate) = 0;
  // A JPEG of the current video frame; nullopt or empty when there is no picture.
  virtual QCoro::Task<std::optional<QByteArray>> screenshot() = 0;
  // Audio: a plain black box. Video: the engine's view, contained and centred on black, no
  // controls of its own, keeping the display awake while playing, pausing when the application
  // goes to the background. Owned by the caller's widget tree once placed there.
  virtual QWidget *videoView() = 0;
  // Releases the player and its video output; nothing else is called afterwards.
  virtual QCoro::Task<> dispose() = 0;

 signals:
  void positionChanged(std::chrono::milliseconds position);
  void durationChanged(std::chrono::milliseconds duration);
  void completedChanged(bool completed);
  void errorOccurred(const QString &text);
};
