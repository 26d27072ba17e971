// The study screen's player against a bare libmpv program, in one run on one file (a moving
// 1080p/25 H.264 + AAC test pattern made by ffmpeg):
//   - open to ready (player made, file loaded, duration known),
//   - 200 sentence seeks while paused, from the command to the confirmed position,
//   - a typed letter (sent through the X server where it can be) to the end of the window's flush
//     that shows it while the view plays, next to a plain label's text change to the same end in
//     the same window at the same time (the anchor).
// Run under Xvfb with a Release build:
//   xvfb-run -a -s "-screen 0 1920x1200x24" bench_local_media_playback [seconds] [seeks] [film]
// (0 seeks: the typing figure only). Playback against the mpv program, with the display server
// counted, is bench_video_playback.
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

#include "support/await_task.h"
#include "support/test_media.h"
#include "bench_report.h"
#include "playback_bench.h"

#ifdef MIREVALE_BENCH_XTEST
// Last: Xlib's macros would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using namespace playback_bench;

namespace {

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
