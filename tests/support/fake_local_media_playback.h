#pragma once

// A scripted player for the study session: it records every command, lets the test report
// positions, durations, the end of media and errors, and completes commands on the next turn of
// the event loop (or holds them until the test completes or fails them).

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

#include "base/async.h"
#include "study/local_media_playback.h"

class FakeLocalMediaPlayback : public LocalMediaPlayback {
  Q_OBJECT

 public:
  FakeLocalMediaPlayback() = default;
  ~FakeLocalMediaPlayback() override;

  // Every command as "open <path> video|audio", "play", "pause", "seek <ms>", "rate <rate>",
  // "screenshot", "dispose", in the order they were issued.
  QStringList commands;
  // Commands named here ("open", "seek", ...) fail.
  QSet<QString> failing;
  // Held commands wait for completeNext() / failNext().
  bool holdCommands = false;
  // Reported once when open completes; none reports nothing.
  std::optional<qint64> durationOnOpen = 60000;
  // After every seek the target is reported (as the real wrapper does after a playback restart).
  bool reportSeeks = true;
  QByteArray screenshotBytes;

  int heldCount() const { return int(_held.size()); }
  // The oldest held command; empty when none.
  QString heldCommand() const { return _held.empty() ? QString() : _held.front().entry; }
  void completeNext();
  void failNext();
  // The commands since the last call (clears the list).
  QStringList take();
  bool isDisposed() const { return _disposed; }

  void reportPosition(qint64 ms) { emit positionChanged(std::chrono::milliseconds(ms)); }
  void reportDuration(qint64 ms) { emit durationChanged(std::chrono::milliseconds(ms)); }
  void reportCompleted(bool completed) { emit completedChanged(completed); }
  void reportError(const QString& text) { emit errorOccurred(text); }

  QCoro::Task<> open(QString path, bool video) override;
  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> seek(std::chrono::milliseconds position) override;
  QCoro::Task<> setRate(double rate) override;
  QCoro::Task<std::optional<QByteArray>> screenshot() override;
  QWidget* videoView() override;
  QCoro::Task<> dispose() override;

 private:
  struct Held {
    QString entry;
    SharedFuture<bool> gate;
  };
  // Records the command and waits for its turn to complete; throws when it fails.
  QCoro::Task<> run(QString name, QString entry);

  std::deque<Held> _held;
  bool _disposed = false;
  QPointer<QWidget> _view;
};
