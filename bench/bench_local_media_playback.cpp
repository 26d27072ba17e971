// The study screen's player against a bare libmpv program and the mpv program, in one run on one
// file (a moving 1080p/25 H.264 + AAC test pattern made by ffmpeg):
//   - open to ready (player made, file loaded, duration known),
//   - 200 sentence seeks while paused, from the command to the confirmed position,
//   - N seconds of playback through the view, frames shown and dropped and CPU time, next to
//     `mpv` playing the same file with the same output kind.
// Run under Xvfb with a Release build:
//   xvfb-run -a -s "-screen 0 1920x1200x24" bench_local_media_playback [seconds] [seeks] [film]
// A film made beforehand (ffmpeg's testsrc2, seconds + 5 long) skips making one here, which on a
// busy machine can take longer than the helper's time limit.

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <mpv/client.h>
#include <mpv/render.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "mpv_video_view.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"
#include "support/test_media.h"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Stats {
  double median = 0;
  double p95 = 0;
};

Stats stats(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * (values.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.95)};
}

// Sentence starts spread over the film, the same for both players.
std::vector<milliseconds> seekTargets(int count, milliseconds duration) {
  std::vector<milliseconds> targets;
  uint32_t state = 12345;
  const int64_t span = duration.count() - 3000;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    targets.push_back(milliseconds(1000 + int64_t(state >> 8) % span));
  }
  return targets;
}

// The controller's confirmation: a position not more than 180 ms before the target and not
// more than 350 ms after it.
bool confirms(milliseconds position, milliseconds target) {
  return position >= target - 180ms && position <= target + 350ms;
}

void spinUntil(const std::function<bool()>& done, double timeoutMs = 10000) {
  const double start = nowMs();
  while (!done() && nowMs() - start < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// ---- the study screen's player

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

double oursOpen(const QString& film) {
  const double start = nowMs();
  Ours ours(QSize(640, 360));
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  return nowMs() - start;
}

std::vector<double> oursSeeks(const QString& film, const std::vector<milliseconds>& targets) {
  Ours ours(QSize(640, 360));
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  std::vector<double> times;
  for (milliseconds target : targets) {
    const size_t before = ours.positions.size();
    const double start = nowMs();
    auto seeking = ours.playback->seek(target);
    auto confirmed = [&] {
      for (size_t i = before; i < ours.positions.size(); ++i)
        if (confirms(ours.positions[i], target)) return true;
      return false;
    };
    spinUntil(confirmed);
    times.push_back(nowMs() - start);
    awaitTask(std::move(seeking));
  }
  return times;
}

// ---- a bare libmpv program: the same options, a software render context drawn as frames come

struct Bare {
  mpv_handle* mpv = nullptr;
  mpv_render_context* render = nullptr;
  std::mutex lock;
  std::condition_variable wake;
  bool signalled = false;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 360 * 4 + 64);

  static void signal(void* self) {
    auto* bare = static_cast<Bare*>(self);
    std::lock_guard guard(bare->lock);
    bare->signalled = true;
    bare->wake.notify_one();
  }

  Bare() {
    mpv = mpv_create();
    for (auto [name, value] : {std::pair{"config", "no"}, {"terminal", "no"}, {"load-scripts", "no"},
                               {"keep-open", "yes"}, {"idle", "yes"}, {"pause", "yes"},
                               {"hr-seek", "yes"}, {"sid", "no"}, {"vo", "libmpv"}, {"ao", "null"},
                               {"demuxer-max-bytes", "64MiB"}, {"demuxer-max-back-bytes", "32MiB"},
                               {"sw-fast", "yes"}})
      mpv_set_option_string(mpv, name, value);
    mpv_initialize(mpv);
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_create(&render, mpv, params);
    mpv_render_context_set_update_callback(render, &Bare::signal, this);
    mpv_set_wakeup_callback(mpv, &Bare::signal, this);
    mpv_observe_property(mpv, 1, "time-pos", MPV_FORMAT_DOUBLE);
  }
  ~Bare() {
    mpv_render_context_free(render);
    mpv_terminate_destroy(mpv);
  }

  void draw() {
    if (!(mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME)) return;
    int size[2] = {640, 360};
    size_t stride = 640 * 4;
    int block = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels.data()},
                                 {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(render, params);
  }

  // Runs the program's loop until `until` accepts an event.
  template <class F>
  void loop(F until) {
    for (;;) {
      {
        std::unique_lock guard(lock);
        wake.wait_for(guard, 100ms, [this] { return signalled; });
        signalled = false;
      }
      draw();
      for (;;) {
        mpv_event* event = mpv_wait_event(mpv, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        if (until(*event)) return;
      }
    }
  }

  void open(const QString& film) {
    const QByteArray path = film.toUtf8();
    const char* command[] = {"loadfile", path.constData(), nullptr};
    mpv_command_async(mpv, 0, command);
    loop([](const mpv_event& e) { return e.event_id == MPV_EVENT_FILE_LOADED; });
    double duration = 0;
    while (mpv_get_property(mpv, "duration", MPV_FORMAT_DOUBLE, &duration) < 0 || duration <= 0)
      QThread::msleep(1);
  }
};

double bareOpen(const QString& film) {
  const double start = nowMs();
  {
    Bare bare;
    bare.open(film);
  }
  return nowMs() - start;
}

std::vector<double> bareSeeks(const QString& film, const std::vector<milliseconds>& targets) {
  Bare bare;
  bare.open(film);
  std::vector<double> times;
  for (milliseconds target : targets) {
    const double start = nowMs();
    const QByteArray seconds = QByteArray::number(target.count() / 1000.0, 'f', 3);
    const char* command[] = {"seek", seconds.constData(), "absolute+exact", nullptr};
    mpv_command_async(bare.mpv, 1, command);
    // The same confirmation as the study player's: a reported position near the target.
    bare.loop([target](const mpv_event& e) {
      if (e.event_id != MPV_EVENT_PROPERTY_CHANGE) return false;
      const auto* property = static_cast<const mpv_event_property*>(e.data);
      if (property->format != MPV_FORMAT_DOUBLE) return false;
      const double ms = *static_cast<double*>(property->data) * 1000;
      return confirms(milliseconds(qint64(ms + 0.5)), target);
    });
    times.push_back(nowMs() - start);
  }
  return times;
}

// ---- playback

struct PlaybackFigures {
  int drawn = -1;  // new frames painted by the view (ours only)
  int64_t decoded = 0;
  int64_t decoderDrops = 0;
  int64_t outputDrops = 0;
  double cpu = 0;
  double wall = 0;
  bool pausedByOthers = false;
};

int64_t intProperty(mpv_handle* mpv, const char* name) {
  int64_t value = -1;
  mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value);
  return value;
}

PlaybackFigures oursPlayback(const QString& film, int seconds) {
  Ours ours(QSize(1280, 720));
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  spinUntil([] { return false; }, 500);  // the first frame and the GL context settle
  auto* mpv = static_cast<mpv_handle*>(ours.player->engineHandle());
  PlaybackFigures figures;
  const int drawnBefore = ours.view()->framesDrawn();
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  const double start = nowMs();
  awaitTask(ours.playback->play());
  spinUntil([&] { return ours.completed || (!ours.positions.empty() && ours.positions.back() >= milliseconds(seconds * 1000)); },
            seconds * 1000.0 + 10000);
  figures.wall = (nowMs() - start) / 1000.0;
  figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  figures.drawn = ours.view()->framesDrawn() - drawnBefore;
  // The engine's own counters, read through the player the view is bound to.
  figures.decoded = intProperty(mpv, "estimated-frame-number");
  figures.decoderDrops = intProperty(mpv, "decoder-frame-drop-count");
  figures.outputDrops = intProperty(mpv, "vo-drop-frame-count");
  figures.pausedByOthers = figures.wall < seconds * 0.9;
  return figures;
}

PlaybackFigures mpvProgram(const QString& film, int seconds, const QString& vo) {
  PlaybackFigures figures;
  const QString mpvPath = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (mpvPath.isEmpty()) return figures;
  QTemporaryDir dir;
  const QString socket = dir.filePath("ipc");
  QProcess process;
  QStringList arguments{"--no-config", "--hwdec=no", "--ao=null",
                              "--geometry=1280x720", "--keep-open=yes", "--idle=no",
                              "--really-quiet", "--input-ipc-server=" + socket,
                              "--length=" + QString::number(seconds + 1), film};
  // Xvfb has no GLX context mpv accepts; EGL on X11 works.
  arguments << (vo == u"gpu" ? QStringList{"--vo=gpu", "--gpu-context=x11egl"} : QStringList{"--vo=" + vo});
  const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
  const double start = nowMs();
  process.start(mpvPath, arguments);
  process.waitForStarted();
  QLocalSocket ipc;
  for (int i = 0; i < 200 && ipc.state() != QLocalSocket::ConnectedState; ++i) {
    ipc.connectToServer(socket);
    if (!ipc.waitForConnected(50)) QThread::msleep(20);
  }
  auto ask = [&](const char* property) -> int64_t {
    const QByteArray request = QByteArray("{\"command\":[\"get_property\",\"") + property + "\"]}\n";
    ipc.write(request);
    ipc.waitForBytesWritten(1000);
    for (int i = 0; i < 50; ++i) {
      while (ipc.canReadLine()) {
        const QJsonObject answer = QJsonDocument::fromJson(ipc.readLine()).object();
        if (answer.contains("data")) return answer.value("data").toInteger(-1);
        if (answer.value("error").toString() != "success" && answer.contains("error")) return -1;
      }
      ipc.waitForReadyRead(100);
    }
    return -1;
  };
  // Wait until the film has played `seconds`, then read the counters.
  for (;;) {
    QThread::msleep(200);
    const QByteArray request = "{\"command\":[\"get_property\",\"time-pos\"]}\n";
    ipc.write(request);
    ipc.waitForBytesWritten(1000);
    double position = 0;
    for (int i = 0; i < 20; ++i) {
      if (ipc.canReadLine()) {
        const QJsonObject answer = QJsonDocument::fromJson(ipc.readLine()).object();
        if (answer.contains("data")) {
          position = answer.value("data").toDouble();
          break;
        }
        continue;
      }
      ipc.waitForReadyRead(50);
    }
    if (position >= seconds || process.state() != QProcess::Running ||
        nowMs() - start > (seconds + 20) * 1000.0)
      break;
  }
  figures.decoded = ask("estimated-frame-number");
  figures.decoderDrops = ask("decoder-frame-drop-count");
  figures.outputDrops = ask("vo-drop-frame-count");
  figures.wall = (nowMs() - start) / 1000.0;
  ipc.write("{\"command\":[\"quit\"]}\n");
  ipc.waitForBytesWritten(1000);
  process.waitForFinished(10000);
  figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("MIREVALE_MPV_AO", "null");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int seekCount = argc > 2 ? std::atoi(argv[2]) : 200;

  QTemporaryDir dir;
  QString film = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  if (film.isEmpty()) {
    film = dir.filePath("film.mp4");
    std::printf("making a %d s 1080p/25 film with ffmpeg...\n", seconds + 5);
    std::fflush(stdout);
    makeMovingTestVideo(film, seconds + 5, 1920, 1080, 25);
  }
  const milliseconds duration(qint64(mediaDuration(film) * 1000));
  std::printf("platform %s, playback view renderer %s\n\n", qPrintable(QGuiApplication::platformName()),
              VideoViewBox::openGlAvailable() ? "OpenGL" : "software");

  // Opens and seeks draw through the software renderer on both sides.
  qputenv("MIREVALE_VIDEO_RENDERER", "sw");
  // Open to ready, alternating so both see the same cache state.
  std::vector<double> oursOpens, bareOpens;
  for (int i = 0; i < 5; ++i) {
    bareOpens.push_back(bareOpen(film));
    oursOpens.push_back(oursOpen(film));
  }
  const Stats oursOpenStats = stats(oursOpens), bareOpenStats = stats(bareOpens);
  std::printf("open to ready (5 runs, median): study player %.1f ms, bare libmpv %.1f ms, ratio %.2f\n",
              oursOpenStats.median, bareOpenStats.median, oursOpenStats.median / bareOpenStats.median);

  const auto targets = seekTargets(seekCount, duration);
  const Stats oursSeek = stats(oursSeeks(film, targets));
  const Stats bareSeek = stats(bareSeeks(film, targets));
  qunsetenv("MIREVALE_VIDEO_RENDERER");
  std::printf("%d sentence seeks, command to confirmed position:\n", seekCount);
  std::printf("  study player  median %.1f ms  p95 %.1f ms\n", oursSeek.median, oursSeek.p95);
  std::printf("  bare libmpv   median %.1f ms  p95 %.1f ms\n", bareSeek.median, bareSeek.p95);
  std::printf("  ratio         median %.2f     p95 %.2f   (aim <= 1.2)\n\n",
              oursSeek.median / bareSeek.median, oursSeek.p95 / bareSeek.p95);

  const bool gl = VideoViewBox::openGlAvailable();
  const PlaybackFigures ours = oursPlayback(film, seconds);
  const PlaybackFigures theirs = mpvProgram(film, seconds, gl ? "gpu" : "x11");
  std::printf("%d s of 1080p/25 playback in a 1280x720 window (%s):\n", seconds,
              gl ? "OpenGL; mpv --vo=gpu --gpu-context=x11egl" : "software; mpv --vo=x11");
  std::printf("  study view  frames %lld, decoder drops %lld, output drops %lld, drawn %d, wall %.1f s, CPU %.1f s%s\n",
              (long long)ours.decoded, (long long)ours.decoderDrops, (long long)ours.outputDrops,
              ours.drawn, ours.wall, ours.cpu, ours.pausedByOthers ? "  (playback stopped early)" : "");
  std::printf("  mpv         frames %lld, decoder drops %lld, output drops %lld, wall %.1f s, CPU %.1f s\n",
              (long long)theirs.decoded, (long long)theirs.decoderDrops,
              (long long)theirs.outputDrops, theirs.wall, theirs.cpu);
  std::printf("  dropped by the study view: %d of %d frames; CPU ratio %.2f (aim <= 1.3)\n",
              std::max(0, seconds * 25 - ours.drawn), seconds * 25, ours.cpu / theirs.cpu);
  return 0;
}
