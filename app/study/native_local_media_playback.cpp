/*
 * Puts a VideoPlayer made by the engine plug-ins behind the LocalMediaPlayback interface. Each
 * command throws StateError once the player is gone, awaits the matching player call, and turns a
 * failed result into StateError with the engine's text. The player reports back through the
 * listener callbacks at the end, which convert seconds to milliseconds and emit a signal only when
 * the value differs from the last one emitted. dispose() detaches and closes the player once,
 * leaving _player null so that any later command throws.
 */
#include "study/native_local_media_playback.h"

#include <QObject>

#include <cmath>

#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/video_output.h"

namespace {

// Non-finite or negative times become zero. Others round to the nearest millisecond, halves going
// away from zero: 1.2345 s gives 1234.5, which becomes 1235 ms.
std::chrono::milliseconds toMilliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Shared by every command, so that each engine failure surfaces as the same StateError.
void check(const VideoCommandResult& result) {
  if (!result.ok) throw StateError(result.error);
}

}  // namespace

// Registers as the player's listener so its reports arrive as the callbacks below. A null player
// is accepted, and every command then throws.
NativeLocalMediaPlayback::NativeLocalMediaPlayback(std::unique_ptr<VideoPlayer> player,
                                                   VideoOutput* output, QObject* parent)
    : LocalMediaPlayback(parent), _player(std::move(player)), _output(output) {
  if (_player) _player->addListener(this);
}

// Detached first, so the player no longer calls into this object while the rest is torn down.
NativeLocalMediaPlayback::~NativeLocalMediaPlayback() {
  if (_player) _player->removeListener(this);
  // The view goes with the widget tree it was placed in; one never placed goes here.
  if (_viewObject && !_viewObject->parent()) delete _viewObject.data();
  _player.reset();
}

std::unique_ptr<LocalMediaPlayback> NativeLocalMediaPlayback::create() {
  auto* libraries = platformService<VideoLibraries>(plugin_names::videoLibraries);
  auto* output = platformService<VideoOutput>(plugin_names::videoOutput);
  if (!libraries || !output) return nullptr;
  QString error;
  std::unique_ptr<VideoPlayer> player = libraries->createPlayer(&error);
  if (!player) return nullptr;
  return std::make_unique<NativeLocalMediaPlayback>(std::move(player), output);
}

// _video is remembered for screenshot(). Audio-only opens bind no view.
QCoro::Task<> NativeLocalMediaPlayback::open(QString path, bool video) {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  _video = video;
  // The output exists and is bound before the file opens, so the first frame has somewhere to go.
  if (video) check(_output->bind(videoView(), _player.get()));
  check(co_await _player->open(std::move(path), video));
}

QCoro::Task<> NativeLocalMediaPlayback::play() {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  check(co_await _player->setPaused(false));
}

QCoro::Task<> NativeLocalMediaPlayback::pause() {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  check(co_await _player->setPaused(true));
}

QCoro::Task<> NativeLocalMediaPlayback::seek(std::chrono::milliseconds position) {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  check(co_await _player->seek(double(position.count()) / 1000.0));
}

QCoro::Task<> NativeLocalMediaPlayback::setRate(double rate) {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  check(co_await _player->setRate(rate));
}

// Audio-only media and an empty JPEG both give nullopt; an engine failure throws instead.
QCoro::Task<std::optional<QByteArray>> NativeLocalMediaPlayback::screenshot() {
  if (!_player) throw StateError(QStringLiteral("the player is released"));
  if (!_video) co_return std::nullopt;
  const VideoScreenshotResult result = co_await _player->screenshot();
  if (!result.ok) throw StateError(result.error);
  if (result.jpeg.isEmpty()) co_return std::nullopt;
  co_return result.jpeg;
}

// Made lazily, once per view object. If that object is destroyed, the QPointer clears and the next
// call makes a new view. Without an output, this returns null.
QWidget* NativeLocalMediaPlayback::videoView() {
  if (!_viewObject && _output) {
    const VideoView view = _output->createView();
    _view = view.widget;
    _viewObject = view.object;
  }
  return _viewObject ? _view : nullptr;
}

// Runs at most once. The player is moved out, so every later command sees it as released.
QCoro::Task<> NativeLocalMediaPlayback::dispose() {
  if (_disposed) co_return;
  _disposed = true;
  if (!_player) co_return;
  _player->removeListener(this);
  // Held here so the player outlives its own close even if this wrapper is deleted meanwhile.
  std::shared_ptr<VideoPlayer> player(std::move(_player));
  co_await player->close();
}

// Repeated equal positions are dropped, except right after a seek. The seek's own report is always
// emitted, even when it lands where playback already was.
void NativeLocalMediaPlayback::positionReported(double seconds, bool afterSeek) {
  const auto position = toMilliseconds(seconds);
  if (!afterSeek && _lastPosition == position) return;
  _lastPosition = position;
  emit positionChanged(position);
}

// The first report always emits, because _lastDuration starts empty.
void NativeLocalMediaPlayback::durationReported(double seconds) {
  const auto duration = toMilliseconds(seconds);
  if (_lastDuration == duration) return;
  _lastDuration = duration;
  emit durationChanged(duration);
}

// Emits only on a change between reached and not reached; the first report always emits.
void NativeLocalMediaPlayback::endReached(bool reached) {
  if (_lastCompleted == reached) return;
  _lastCompleted = reached;
  emit completedChanged(reached);
}

void NativeLocalMediaPlayback::errorReported(const QString& text) { emit errorOccurred(text); }

void NativeLocalMediaPlayback::playerClosing() {}
