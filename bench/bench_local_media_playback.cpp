// The study screen's player against a bare libmpv program and the mpv program, in one run on one
// file (a moving 1080p/25 H.264 + AAC test pattern made by ffmpeg):
//   - open to ready (player made, file loaded, duration known),
//   - 200 sentence seeks while paused, from the command to the confirmed position,
//   - N seconds of playback through the view, frames presented and dropped and CPU per presented
//     frame, next to `mpv` playing the same file with the same output kind over the same window
//     (as it is, and made to show every frame: `--framedrop=no`),
//   - a typed letter (sent through the X server where it can be) to the end of the window's flush
//     that shows it while the view plays, next to a plain label's text change to the same end in
//     the same window at the same time (the anchor).
// Run under Xvfb with a Release build:
//   xvfb-run -a -s "-screen 0 1920x1200x24" bench_local_media_playback [seconds] [seeks] [film]
// (0 seeks: the playback and typing figures only).
// A film made beforehand (ffmpeg's testsrc2, seconds + 5 long) skips making one here, which on a
// busy machine can take longer than the helper's time limit.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <mpv/client.h>
#include <mpv/render.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "mpv_video_view.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"
#include "support/test_media.h"
#include "bench_report.h"

#ifdef MIREVALE_BENCH_XTEST
// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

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

// Sleeps in the event loop between events (a busy loop would count as the view's CPU).
void spinUntil(const std::function<bool()>& done, double timeoutMs = 10000) {
  QTimer tick;  // wakes the loop to look again
  tick.start(5);
  const double start = nowMs();
  while (!done() && nowMs() - start < timeoutMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

// Open to ready, the same span on both sides: from making the player to its duration known;
// its shutdown afterwards counts on neither.
double oursOpen(const QString& film) {
  const double start = nowMs();
  Ours ours(QSize(640, 360));
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  const double ready = nowMs();
  return ready - start;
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
  Bare bare;
  bare.open(film);
  const double ready = nowMs();
  return ready - start;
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
//
// Both sides are measured over the same window: from the moment playback starts (the paused
// player told to play, after the file is open and its first frame shown) until the position
// reaches `seconds`. Start-up, probing and shutdown count on neither side. CPU comes from the
// process's own counters (getrusage here, /proc/<pid>/stat for mpv) read at both ends; frames
// and drops are the engine's counters at both ends.

struct PlaybackFigures {
  int drawn = -1;  // new frames painted by the view (ours only)
  double uiCpu = -1;  // of the UI thread (ours only)
  int64_t advanced = 0;  // frames the playback position moved over
  int64_t decoderDrops = 0;
  int64_t outputDrops = 0;
  double cpu = 0;
  double wall = 0;
  bool stoppedEarly = false;
  int64_t presented() const { return std::max<int64_t>(0, advanced - decoderDrops - outputDrops); }
  double cpuMsPerFrame() const { return presented() > 0 ? cpu * 1000 / double(presented()) : 0; }
  // Dropped frames are decoded too: the cost per frame played, shown or not.
  double cpuMsPerPlayedFrame() const { return advanced > 0 ? cpu * 1000 / double(advanced) : 0; }
};

struct Counters {
  int64_t frame = 0;
  int64_t decoderDrops = 0;
  int64_t outputDrops = 0;
};

int64_t intProperty(mpv_handle* mpv, const char* name) {
  int64_t value = -1;
  mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value);
  return value;
}

void account(PlaybackFigures& figures, const Counters& before, const Counters& after) {
  figures.advanced = after.frame - before.frame;
  figures.decoderDrops = after.decoderDrops - before.decoderDrops;
  figures.outputDrops = after.outputDrops - before.outputDrops;
}

// CPU seconds so far (user + system) from a /proc stat file.
double statCpuSeconds(const QString& path) {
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
double processCpuSeconds(qint64 pid) { return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid)); }

// Of this process's main thread, the UI thread.
double uiThreadCpuSeconds() { return statCpuSeconds(QStringLiteral("/proc/self/task/%1/stat").arg(getpid())); }

PlaybackFigures oursPlayback(const QString& film, int seconds) {
  Ours ours(QSize(1280, 720));
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  spinUntil([] { return false; }, 500);  // the first frame and the GL context settle
  auto* mpv = static_cast<mpv_handle*>(ours.player->engineHandle());
  const auto counters = [&] {
    return Counters{std::max<int64_t>(0, intProperty(mpv, "estimated-frame-number")),
                    std::max<int64_t>(0, intProperty(mpv, "decoder-frame-drop-count")),
                    std::max<int64_t>(0, intProperty(mpv, "vo-drop-frame-count"))};
  };
  PlaybackFigures figures;
  const Counters before = counters();
  const int drawnBefore = ours.view()->framesDrawn();
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  const double uiBefore = uiThreadCpuSeconds();
  const double start = nowMs();
  awaitTask(ours.playback->play());
  spinUntil([&] { return ours.completed || (!ours.positions.empty() && ours.positions.back() >= milliseconds(seconds * 1000)); },
            seconds * 1000.0 + 10000);
  figures.wall = (nowMs() - start) / 1000.0;
  figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  figures.uiCpu = uiThreadCpuSeconds() - uiBefore;
  figures.drawn = ours.view()->framesDrawn() - drawnBefore;
  account(figures, before, counters());
  figures.stoppedEarly = figures.wall < seconds * 0.9;
  return figures;
}

PlaybackFigures mpvProgram(const QString& film, int seconds, const QString& vo, const QStringList& extra = {}) {
  PlaybackFigures figures;
  const QString mpvPath = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (mpvPath.isEmpty()) return figures;
  QTemporaryDir dir;
  const QString socket = dir.filePath("ipc");
  QProcess process;
  QStringList arguments{"--no-config", "--hwdec=no", "--ao=null", "--pause",
                        "--geometry=1280x720", "--keep-open=yes", "--idle=no",
                        "--really-quiet", "--input-ipc-server=" + socket, film};
  arguments << extra;
  // Xvfb has no GLX context mpv accepts; EGL on X11 works.
  arguments << (vo == u"gpu" ? QStringList{"--vo=gpu", "--gpu-context=x11egl"} : QStringList{"--vo=" + vo});
  process.start(mpvPath, arguments);
  process.waitForStarted();
  QLocalSocket ipc;
  for (int i = 0; i < 200 && ipc.state() != QLocalSocket::ConnectedState; ++i) {
    ipc.connectToServer(socket);
    if (!ipc.waitForConnected(50)) QThread::msleep(20);
  }
  // One request and its answer's "data"; events and other answers are skipped.
  auto ask = [&](const QByteArray& command) -> QJsonValue {
    ipc.write("{\"command\":" + command + ",\"request_id\":7}\n");
    ipc.waitForBytesWritten(1000);
    for (int i = 0; i < 100; ++i) {
      while (ipc.canReadLine()) {
        const QJsonObject answer = QJsonDocument::fromJson(ipc.readLine()).object();
        if (answer.value("request_id").toInt() != 7) continue;
        return answer.value("data");
      }
      ipc.waitForReadyRead(50);
    }
    return QJsonValue();
  };
  auto number = [&](const char* property) {
    return ask(QByteArray("[\"get_property\",\"") + property + "\"]").toDouble(-1);
  };
  const auto counters = [&] {
    return Counters{std::max<int64_t>(0, int64_t(number("estimated-frame-number"))),
                    std::max<int64_t>(0, int64_t(number("decoder-frame-drop-count"))),
                    std::max<int64_t>(0, int64_t(number("vo-drop-frame-count")))};
  };
  // Open and its first frame, as the study view had before its window started.
  const double openStart = nowMs();
  while (number("duration") <= 0 && nowMs() - openStart < 20000) QThread::msleep(20);
  QThread::msleep(500);

  const Counters before = counters();
  const double cpuBefore = processCpuSeconds(process.processId());
  const double start = nowMs();
  ask("[\"set_property\",\"pause\",false]");
  for (;;) {
    QThread::msleep(20);
    if (number("time-pos") >= seconds || process.state() != QProcess::Running ||
        nowMs() - start > (seconds + 20) * 1000.0)
      break;
  }
  figures.wall = (nowMs() - start) / 1000.0;
  figures.cpu = processCpuSeconds(process.processId()) - cpuBefore;
  account(figures, before, counters());
  figures.stoppedEarly = figures.wall < seconds * 0.9;
  ipc.write("{\"command\":[\"quit\"]}\n");
  ipc.waitForBytesWritten(1000);
  process.waitForFinished(10000);
  return figures;
}

void printPlayback(const char* name, const PlaybackFigures& figures) {
  std::printf("  %-12s presented %lld of %lld frames, decoder drops %lld, output drops %lld", name,
              (long long)figures.presented(), (long long)figures.advanced, (long long)figures.decoderDrops,
              (long long)figures.outputDrops);
  if (figures.drawn >= 0) std::printf(", painted %d", figures.drawn);
  std::printf(", wall %.1f s, CPU %.2f s = %.2f ms per presented frame", figures.wall, figures.cpu,
              figures.cpuMsPerFrame());
  std::printf(", %.2f ms per frame played", figures.cpuMsPerPlayedFrame());
  if (figures.uiCpu >= 0) std::printf(" (UI thread %.2f s)", figures.uiCpu);
  std::printf("%s\n", figures.stoppedEarly ? "  (playback stopped early)" : "");
}

// Sees the end of each window's sync: Qt paints a window's dirty widgets and flushes its backing
// store, video and all, to the screen while it handles the window's UpdateRequest.
class FlushWatchingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  std::function<void(QObject*)> synced;  // after each UpdateRequest, with its receiver
  bool notify(QObject* receiver, QEvent* event) override {
    const bool updateRequest = event->type() == QEvent::UpdateRequest;
    const bool handled = QApplication::notify(receiver, event);
    if (updateRequest && synced) synced(receiver);
    return handled;
  }
};

// From an act to the end of the first flush of `window` that carries the target's new look:
// the target painted once `changed` holds, then the window's sync over.
struct FlushClock : QObject {
  FlushWatchingApplication& app;
  QWidget* window;
  QWidget* target = nullptr;
  std::function<bool()> changed;
  bool painted = false;
  double flushedAt = -1;
  int timeouts = 0;

  FlushClock(FlushWatchingApplication& app, QWidget* window) : app(app), window(window) {
    app.synced = [this](QObject* receiver) {
      if (painted && flushedAt < 0 && (receiver == this->window || receiver == this->window->windowHandle()))
        flushedAt = nowMs();
    };
  }
  ~FlushClock() override { app.synced = nullptr; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == target && changed()) painted = true;
    return false;
  }
  double measure(QWidget* what, std::function<bool()> done, const std::function<void()>& act) {
    target = what;
    changed = std::move(done);
    painted = false;
    flushedAt = -1;
    const double start = nowMs();
    act();
    spinUntil([&] { return flushedAt >= 0; }, 2000);
    target = nullptr;
    if (flushedAt < 0) ++timeouts;
    return flushedAt >= 0 ? flushedAt - start : 2000;
  }
};

// A key press and release as the desktop delivers them: through the X server (XTest) on xcb,
// else through Qt's window-system input, as a platform plug-in hands keys in.
struct KeySender {
#ifdef MIREVALE_BENCH_XTEST
  Display* display = nullptr;
#endif
  QWindow* window;

  explicit KeySender(QWindow* window) : window(window) {
#ifdef MIREVALE_BENCH_XTEST
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
      int event = 0, error = 0, major = 0, minor = 0;
      if (XTestQueryExtension(x11->display(), &event, &error, &major, &minor)) display = x11->display();
    }
#endif
  }
  const char* path() const {
#ifdef MIREVALE_BENCH_XTEST
    if (display) return "XTest through the X server";
#endif
    return "Qt's window-system input";
  }
  void letter(int index) {
#ifdef MIREVALE_BENCH_XTEST
    if (display) {
      const KeyCode code = XKeysymToKeycode(display, XK_a + index);
      XTestFakeKeyEvent(display, code, 1, 0);
      XTestFakeKeyEvent(display, code, 0, 0);
      XFlush(display);
      return;
    }
#endif
    QTest::keyClick(window, Qt::Key(Qt::Key_A + index), Qt::NoModifier);
  }
};

struct Typing {
  Stats typed;
  Stats label;
  const char* keyPath = "";
  int timeouts = 0;
};

// While the view plays: letters typed into a field below the video, each to the end of the
// window's flush that shows it, and, in turn, a plain label's text change to the same end. The
// pauses between rounds vary so the rounds fall at every point of the frame cycle.
Typing typingWhilePlaying(FlushWatchingApplication& app, const QString& film, int rounds) {
  Ours ours(QSize(1280, 720));
  ours.window->resize(1280, 780);
  auto* field = new QLineEdit(ours.window.get());
  field->setGeometry(0, 724, 600, 50);
  auto* label = new QLabel(ours.window.get());
  label->setGeometry(640, 724, 600, 50);
  field->show();
  label->show();
  // A blinking cursor repaints the field on its own.
  QApplication::setCursorFlashTime(0);
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  awaitTask(ours.playback->play());
  spinUntil([] { return false; }, 1000);
  ours.window->activateWindow();
  field->setFocus();
  spinUntil([&] { return ours.window->isActiveWindow() && field->hasFocus(); }, 2000);
  FlushClock clock(app, ours.window.get());
  KeySender keys(ours.window->windowHandle());
  field->installEventFilter(&clock);
  label->installEventFilter(&clock);
  std::vector<double> typed, labelled;
  for (int round = 0; round < rounds; ++round) {
    if (round % 20 == 0) field->clear();
    const qsizetype length = field->text().size();
    const QChar letter = QChar(u'a' + round % 26);
    typed.push_back(clock.measure(
        field, [&] { return field->text().size() > length && field->text().back() == letter; },
        [&] { keys.letter(round % 26); }));
    spinUntil([] { return false; }, 15 + round * 7 % 40);
    const QString text = QStringLiteral("word %1").arg(round);
    labelled.push_back(clock.measure(label, [&] { return label->text() == text; }, [&] { label->setText(text); }));
    spinUntil([] { return false; }, 15 + round * 11 % 40);
  }
  return {stats(typed), stats(labelled), keys.path(), clock.timeouts};
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  qputenv("MIREVALE_MPV_AO", "null");
  FlushWatchingApplication app(argc, argv);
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

  // 0 seeks: playback and typing only.
  if (seekCount > 0) {
    // Opens and seeks draw through the software renderer on both sides.
    qputenv("MIREVALE_VIDEO_RENDERER", "sw");
    // Open to ready, alternating so both see the same cache state.
    std::vector<double> oursOpens, bareOpens;
    for (int i = 0; i < 5; ++i) {
      bareOpens.push_back(bareOpen(film));
      oursOpens.push_back(oursOpen(film));
    }
    const Stats oursOpenStats = stats(oursOpens), bareOpenStats = stats(bareOpens);
    std::printf("open to ready, shutdown not counted (5 runs, median): study player %.1f ms, bare libmpv %.1f ms, ratio %.2f\n",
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
  }

  const bool gl = VideoViewBox::openGlAvailable();
  const PlaybackFigures ours = oursPlayback(film, seconds);
  const PlaybackFigures theirs = mpvProgram(film, seconds, gl ? "gpu" : "x11");
  // mpv drops late frames where the view shows them all; made to show every frame, its cost per
  // frame shown is the like-for-like anchor.
  const PlaybackFigures everyFrame = mpvProgram(film, seconds, gl ? "gpu" : "x11", {"--framedrop=no"});
  std::printf("%d s of 1080p/25 playback in a 1280x720 window (%s), both over the same window:\n", seconds,
              gl ? "OpenGL; mpv --vo=gpu --gpu-context=x11egl" : "software; mpv --vo=x11");
  printPlayback("study view", ours);
  printPlayback("mpv", theirs);
  printPlayback("mpv, no drop", everyFrame);
  std::printf("  CPU per presented frame, study view / mpv: %.2f (aim <= 1.1); drops %lld against mpv's %lld\n",
              theirs.cpuMsPerFrame() > 0 ? ours.cpuMsPerFrame() / theirs.cpuMsPerFrame() : 0.0,
              (long long)(ours.decoderDrops + ours.outputDrops), (long long)(theirs.decoderDrops + theirs.outputDrops));
  std::printf("  CPU per frame played (drops included), study view / mpv: %.2f\n",
              theirs.cpuMsPerPlayedFrame() > 0 ? ours.cpuMsPerPlayedFrame() / theirs.cpuMsPerPlayedFrame() : 0.0);
  std::printf("  CPU per presented frame, study view / mpv --framedrop=no: %.2f; drops %lld against its %lld\n",
              everyFrame.cpuMsPerFrame() > 0 ? ours.cpuMsPerFrame() / everyFrame.cpuMsPerFrame() : 0.0,
              (long long)(ours.decoderDrops + ours.outputDrops),
              (long long)(everyFrame.decoderDrops + everyFrame.outputDrops));

  const Typing typing = typingWhilePlaying(app, film, 200);
  std::printf("\ntyped letter to the end of the window's flush that shows it, while the view plays (200 rounds,\n"
              "  the key sent by %s; the anchor: a plain label's text set in the same window):\n",
              typing.keyPath);
  std::printf("  typed letter   median %.2f ms  p95 %.2f ms (aim p95 <= 16)\n", typing.typed.median, typing.typed.p95);
  std::printf("  plain label    median %.2f ms  p95 %.2f ms\n", typing.label.median, typing.label.p95);
  std::printf("  ratio          median %.2f     p95 %.2f\n", typing.typed.median / typing.label.median,
              typing.typed.p95 / typing.label.p95);
  if (typing.timeouts > 0) std::printf("  %d rounds saw no flush within 2 s (counted as 2000 ms)\n", typing.timeouts);
  return 0;
}
