/*
 * Implements the scripted player by sending every command through run(). run() records the
 * command's text in `commands`, then awaits a one-shot gate. A zero-delay timer opens that gate,
 * or it waits in `_held` until completeNext() or failNext() settles it. After the gate, run()
 * throws StateError if the player was destroyed meanwhile, if the gate reported false, or if the
 * command's name is in `failing`. open() and seek() then emit the configured duration or the seek
 * target, but only while the object still exists.
 */
#include "support/fake_local_media_playback.h"

#include <QTimer>

#include "base/errors.h"

FakeLocalMediaPlayback::~FakeLocalMediaPlayback() {
  // Held gates are settled with false rather than dropped, so no awaiting command stays pending
  // once the player is gone.
  for (auto& held : _held) held.gate.complete(false);
  // The view is deleted here only when nobody reparented it; a widget embedded in a screen is left
  // to its parent, and the QPointer is null if it was already deleted.
  if (_view && !_view->parent()) delete _view;
}

// Releases the oldest held command first, in issue order; with nothing held the call does nothing.
void FakeLocalMediaPlayback::completeNext() {
  if (_held.empty()) return;
  // The entry is copied out and popped before completing, in case completing resumes the waiting
  // coroutine at once and it holds or releases another command.
  auto held = _held.front();
  _held.pop_front();
  held.gate.complete(true);
}

// Like completeNext, but the gate reports false, so run() throws "fake <name> failed".
void FakeLocalMediaPlayback::failNext() {
  if (_held.empty()) return;
  auto held = _held.front();
  _held.pop_front();
  held.gate.complete(false);
}

// Copy then clear: after open and play a call returns two entries, and the next call with nothing
// new returns an empty list.
QStringList FakeLocalMediaPlayback::take() {
  QStringList taken = commands;
  commands.clear();
  return taken;
}

QCoro::Task<> FakeLocalMediaPlayback::run(QString name, QString entry) {
  commands << entry;
  SharedFuture<bool> gate;
  if (holdCommands) {
    _held.push_back({entry, gate});
  } else {
    // Even unheld commands finish on a later event loop turn, never inside the call that issued
    // them.
    QTimer::singleShot(0, this, [gate]() mutable { gate.complete(true); });
  }
  QPointer<FakeLocalMediaPlayback> self(this);
  const bool ok = co_await gate;
  // The gate may be completed from the destructor, so `this` is used only after this null check.
  if (!self) throw StateError(QStringLiteral("player gone"));
  // `failing` is checked after the wait, so a failing command that is held still waits for its
  // release before it throws.
  if (!ok || failing.contains(name)) throw StateError(QStringLiteral("fake %1 failed").arg(name));
}

QCoro::Task<> FakeLocalMediaPlayback::open(QString path, bool video) {
  QPointer<FakeLocalMediaPlayback> self(this);
  co_await run(QStringLiteral("open"), QStringLiteral("open %1 %2").arg(path, video ? "video" : "audio"));
  // Reached only when run() did not throw, so a failed open reports no duration.
  if (self && durationOnOpen) reportDuration(*durationOnOpen);
}

QCoro::Task<> FakeLocalMediaPlayback::play() { co_await run(QStringLiteral("play"), QStringLiteral("play")); }

QCoro::Task<> FakeLocalMediaPlayback::pause() { co_await run(QStringLiteral("pause"), QStringLiteral("pause")); }

QCoro::Task<> FakeLocalMediaPlayback::seek(std::chrono::milliseconds position) {
  QPointer<FakeLocalMediaPlayback> self(this);
  co_await run(QStringLiteral("seek"), QStringLiteral("seek %1").arg(position.count()));
  // For example, seek(5000 ms) emits positionChanged(5000) when reportSeeks is set.
  if (self && reportSeeks) reportPosition(position.count());
}

QCoro::Task<> FakeLocalMediaPlayback::setRate(double rate) {
  co_await run(QStringLiteral("rate"), QStringLiteral("rate %1").arg(rate));
}

QCoro::Task<std::optional<QByteArray>> FakeLocalMediaPlayback::screenshot() {
  co_await run(QStringLiteral("screenshot"), QStringLiteral("screenshot"));
  // An empty `screenshotBytes` means no image, so the task yields nullopt rather than an empty
  // array.
  co_return screenshotBytes.isEmpty() ? std::nullopt : std::optional<QByteArray>(screenshotBytes);
}

QWidget* FakeLocalMediaPlayback::videoView() {
  // Created once, lazily; if the widget is deleted elsewhere the QPointer clears and a fresh one
  // is made.
  if (!_view) {
    _view = new QWidget;
    _view->setObjectName(QStringLiteral("fake-video-view"));
    _view->setAttribute(Qt::WA_StyledBackground);
    _view->setStyleSheet(QStringLiteral("background: black;"));
  }
  return _view;
}

QCoro::Task<> FakeLocalMediaPlayback::dispose() {
  // Set before the command runs, so isDisposed() is true even while dispose is held or after it
  // fails.
  _disposed = true;
  co_await run(QStringLiteral("dispose"), QStringLiteral("dispose"));
}
