#pragma once
// What the playback benchmarks share: clocks, CPU counters, an event loop that sleeps between
// events, and the study screen's player in a window of its own.

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <mpv/client.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "mpv_video_view.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"

namespace playback_bench {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

inline double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds so far (user + system) from a /proc stat file.
inline double statCpuSeconds(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = file.readAll();
  // The command name is in parentheses and may hold spaces: count fields after the last ")".
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  const double ticks = double(sysconf(_SC_CLK_TCK));
  return (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;  // utime, stime
}

// Of another process.
inline double processCpuSeconds(qint64 pid) { return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid)); }

// Of this process's main thread, the UI thread.
inline double uiThreadCpuSeconds() { return statCpuSeconds(QStringLiteral("/proc/self/task/%1/stat").arg(getpid())); }

inline int64_t intProperty(mpv_handle* mpv, const char* name) {
  int64_t value = -1;
  mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value);
  return value;
}

// Sleeps in the event loop between events (a busy loop would count as the view's CPU).
inline void spinUntil(const std::function<bool()>& done, double timeoutMs = 10000) {
  QTimer tick;  // wakes the loop to look again
  tick.start(5);
  const double start = nowMs();
  while (!done() && nowMs() - start < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The study screen's player, its view filling a window of `size`.
struct Ours {
  MpvVideoLibraries libraries;
  MpvVideoOutput output;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<NativeLocalMediaPlayback> playback;
  VideoPlayer* player = nullptr;  // owned by `playback`
  std::vector<milliseconds> positions;
  milliseconds duration{0};
  bool completed = false;

  explicit Ours(QSize size) {
    QString error;
    auto made = libraries.createPlayer(&error);
    player = made.get();
    playback = std::make_unique<NativeLocalMediaPlayback>(std::move(made), &output);
    QObject::connect(playback.get(), &LocalMediaPlayback::positionChanged,
                     [this](milliseconds p) { positions.push_back(p); });
    QObject::connect(playback.get(), &LocalMediaPlayback::durationChanged,
                     [this](milliseconds d) { duration = d; });
    QObject::connect(playback.get(), &LocalMediaPlayback::completedChanged,
                     [this](bool c) { completed = c; });
    window = std::make_unique<QWidget>();
    QWidget* view = playback->videoView();
    view->setParent(window.get());
    window->resize(size);
    view->setGeometry(QRect(QPoint(), size));
    window->show();
    window->activateWindow();
  }
  ~Ours() {
    awaitTask(playback->dispose());
    playback.reset();
  }
  VideoViewBox* view() { return static_cast<VideoViewBox*>(playback->videoView()); }
};

}  // namespace playback_bench
