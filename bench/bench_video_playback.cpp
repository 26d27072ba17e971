// The study view's playback against the mpv program, the display server counted on both sides.
//
// Each run puts one player on an X server of its own, started for that run (a long-used server
// costs more per frame): the study view in a child process of this program, or `mpv` with the same
// output kind. Both are measured over the same window, from the command to play (the file open
// and its first frame shown) until the position reaches the given seconds: the player's CPU
// (its own process), the X server's CPU, frames presented and dropped. The view presents a frame
// when it paints it: a frame replaced before its paint counts as dropped. Runs alternate between
// the sides, at every window size given.
//   bench_video_playback [seconds] [runs] [WxH ...] [--film FILE]
// (defaults: 60 s, 2 runs, 1280x720 and 1920x1080). Needs Xvfb and mpv; a Release build.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <optional>

#include "support/await_task.h"
#include "support/test_media.h"
#include "bench_report.h"
#include "playback_bench.h"

using namespace playback_bench;

namespace {

struct Figures {
  int64_t advanced = 0;  // frames the playback position moved over
  int64_t presented = 0;
  int64_t engineDrops = 0;  // decoder and output drops the engine counted
  double playerCpu = 0;
  double serverCpu = 0;
  double wall = 0;
  qint64 bytesCopied = -1;  // of frame pixels through the CPU (the view only)
  QString decoder;
  QString path;
  bool cut = false;  // stopped by the time limit before reaching the end of the window
  bool ok = false;
  double perFrame(double cpu) const { return presented > 0 ? cpu * 1000 / double(presented) : 0; }
  int64_t dropped() const { return std::max<int64_t>(0, advanced - presented); }
  // Real time is kept when the window took no more than 10 % longer than the film it played.
  bool lateBy(int seconds) const { return wall > seconds * 1.1; }
};

// ---- an X server for one run

class XServer {
 public:
  explicit XServer(QSize size) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return;
    for (int number = 70; number < 100; ++number) {
      if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
      _process.start(xvfb, {QStringLiteral(":%1").arg(number), "-screen", "0",
                            QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                            "-nolisten", "tcp", "-noreset"});
      if (!_process.waitForStarted()) return;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      for (int i = 0; i < 200 && !QFileInfo::exists(socket) && _process.state() == QProcess::Running; ++i)
        QThread::msleep(20);
      if (QFileInfo::exists(socket) && _process.state() == QProcess::Running) {
        _display = QStringLiteral(":%1").arg(number);
        return;
      }
      _process.kill();
      _process.waitForFinished();
    }
  }
  ~XServer() {
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
    _process.waitForFinished();
  }
  const QString& display() const { return _display; }
  double cpu() const { return processCpuSeconds(_process.processId()); }

 private:
  QProcess _process;
  QString _display;
};

QProcessEnvironment environmentFor(const QString& display) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("MIREVALE_MPV_AO", "null");
  environment.remove("QT_SCALE_FACTOR");
  return environment;
}

// ---- the study view, in a child process: prints "started" when it tells the player to play,
// then one line of figures when the window ends.

int viewChild(const QString& film, int seconds, QSize size) {
  Ours ours(size);
  awaitTask(ours.playback->open(film, true));
  spinUntil([&] { return ours.duration > 0ms; });
  spinUntil([&] { return ours.view()->framesDrawn() > 0; });
  spinUntil([] { return false; }, 500);  // the first frame and the GL context settle
  auto* mpv = static_cast<mpv_handle*>(ours.player->engineHandle());
  const auto engine = [&] {
    return std::pair{std::max<int64_t>(0, intProperty(mpv, "estimated-frame-number")),
                     std::max<int64_t>(0, intProperty(mpv, "decoder-frame-drop-count")) +
                         std::max<int64_t>(0, intProperty(mpv, "vo-drop-frame-count"))};
  };
  const auto [frameBefore, dropsBefore] = engine();
  const int paintedBefore = ours.view()->framesDrawn();
  const qint64 bytesBefore = ours.view()->bytesCopied();
  std::printf("started\n");
  std::fflush(stdout);
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  const double start = nowMs();
  awaitTask(ours.playback->play());
  const milliseconds end(seconds * 1000);
  spinUntil([&] { return ours.completed || (!ours.positions.empty() && ours.positions.back() >= end); },
            seconds * 2000.0 + 10000);
  const double wall = (nowMs() - start) / 1000.0;
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  const auto [frameAfter, dropsAfter] = engine();
  const bool cut = !ours.completed && (ours.positions.empty() || ours.positions.back() < end);
  char* decoder = mpv_get_property_string(mpv, "hwdec-current");
  const auto path = ours.view()->path();
  std::printf("figures %lld %d %lld %.4f %.4f %lld %d %s|%s\n", (long long)(frameAfter - frameBefore),
              ours.view()->framesDrawn() - paintedBefore, (long long)(dropsAfter - dropsBefore), cpu, wall,
              (long long)(ours.view()->bytesCopied() - bytesBefore), cut ? 1 : 0,
              decoder && *decoder ? decoder : "no", path ? VideoViewBox::pathName(*path) : "none");
  std::fflush(stdout);
  mpv_free(decoder);
  return 0;
}

Figures viewRun(const QString& self, const QString& film, int seconds, QSize size) {
  Figures figures;
  XServer server(size);
  if (server.display().isEmpty()) return figures;
  QProcess child;
  child.setProcessEnvironment(environmentFor(server.display()));
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(self, {"--view-child", film, QString::number(seconds), QString::number(size.width()),
                     QString::number(size.height())});
  double serverBefore = -1;
  QByteArray line;
  const double deadline = nowMs() + seconds * 2000.0 + 60000;
  while (nowMs() < deadline) {
    if (!child.canReadLine() && !child.waitForReadyRead(1000)) {
      if (child.state() != QProcess::Running) break;
      continue;
    }
    line = child.readLine().trimmed();
    if (line == "started") serverBefore = server.cpu();
    if (line.startsWith("figures ")) break;
  }
  const double serverAfter = server.cpu();
  child.waitForFinished(20000);
  const QList<QByteArray> parts = line.mid(8).split('|');
  const QList<QByteArray> numbers = parts.value(0).split(' ');
  if (serverBefore < 0 || numbers.size() < 8) return figures;
  figures.advanced = numbers[0].toLongLong();
  figures.presented = numbers[1].toLongLong();
  figures.engineDrops = numbers[2].toLongLong();
  figures.playerCpu = numbers[3].toDouble();
  figures.wall = numbers[4].toDouble();
  figures.bytesCopied = numbers[5].toLongLong();
  figures.cut = numbers[6] == "1";
  figures.decoder = QString::fromUtf8(numbers[7]);
  figures.path = QString::fromUtf8(parts.value(1));
  figures.serverCpu = serverAfter - serverBefore;
  figures.ok = true;
  return figures;
}

// ---- the mpv program over the same window

Figures mpvRun(const QString& film, int seconds, QSize size, bool gl, bool everyFrame) {
  Figures figures;
  const QString mpvPath = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (mpvPath.isEmpty()) return figures;
  XServer server(size);
  if (server.display().isEmpty()) return figures;
  QTemporaryDir dir;
  const QString socket = dir.filePath("ipc");
  QProcess process;
  process.setProcessEnvironment(environmentFor(server.display()));
  QStringList arguments{"--no-config", "--hwdec=auto-safe", "--ao=null", "--pause",
                        QStringLiteral("--geometry=%1x%2+0+0").arg(size.width()).arg(size.height()),
                        "--keep-open=yes", "--idle=no", "--really-quiet", "--input-ipc-server=" + socket, film};
  if (everyFrame) arguments << "--framedrop=no";
  // Xvfb has no GLX context mpv accepts; EGL on X11 works.
  arguments << (gl ? QStringList{"--vo=gpu", "--gpu-context=x11egl"} : QStringList{"--vo=x11"});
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
  const auto engine = [&] {
    return std::pair{std::max<int64_t>(0, int64_t(number("estimated-frame-number"))),
                     std::max<int64_t>(0, int64_t(number("decoder-frame-drop-count"))) +
                         std::max<int64_t>(0, int64_t(number("vo-drop-frame-count")))};
  };
  // Open and its first frame, as the view had before its window started.
  const double openStart = nowMs();
  while (number("duration") <= 0 && nowMs() - openStart < 20000) QThread::msleep(20);
  QThread::msleep(500);

  const auto [frameBefore, dropsBefore] = engine();
  const double cpuBefore = processCpuSeconds(process.processId());
  const double serverBefore = server.cpu();
  const double start = nowMs();
  ask("[\"set_property\",\"pause\",false]");
  double position = 0;
  for (;;) {
    QThread::msleep(20);
    position = number("time-pos");
    if (position >= seconds || process.state() != QProcess::Running || nowMs() - start > seconds * 2000.0 + 10000)
      break;
  }
  figures.wall = (nowMs() - start) / 1000.0;
  figures.playerCpu = processCpuSeconds(process.processId()) - cpuBefore;
  figures.serverCpu = server.cpu() - serverBefore;
  const auto [frameAfter, dropsAfter] = engine();
  figures.advanced = frameAfter - frameBefore;
  figures.engineDrops = dropsAfter - dropsBefore;
  figures.presented = std::max<int64_t>(0, figures.advanced - figures.engineDrops);
  figures.cut = position < seconds;
  figures.decoder = ask("[\"get_property\",\"hwdec-current\"]").toString();
  if (figures.decoder.isEmpty()) figures.decoder = QStringLiteral("no");
  figures.path = gl ? QStringLiteral("mpv --vo=gpu") : QStringLiteral("mpv --vo=x11");
  figures.ok = figures.advanced > 0;
  ipc.write("{\"command\":[\"quit\"]}\n");
  ipc.waitForBytesWritten(1000);
  process.waitForFinished(10000);
  return figures;
}

void printRun(const char* name, const Figures& f, int seconds) {
  if (!f.ok) {
    std::printf("  %-14s did not run\n", name);
    return;
  }
  std::printf("  %-14s presented %lld of %lld, dropped %lld (engine %lld), wall %.1f s%s%s\n", name,
              (long long)f.presented, (long long)f.advanced, (long long)f.dropped(), (long long)f.engineDrops,
              f.wall, f.lateBy(seconds) ? "  NOT REAL TIME" : "", f.cut ? "  CUT" : "");
  std::printf("  %-14s per presented frame: player %.2f ms + server %.2f ms = %.2f ms; decoder %s; %s",
              "", f.perFrame(f.playerCpu), f.perFrame(f.serverCpu), f.perFrame(f.playerCpu + f.serverCpu),
              qPrintable(f.decoder), qPrintable(f.path));
  if (f.bytesCopied >= 0)
    std::printf("; %.1f MB copied per presented frame", f.presented ? f.bytesCopied / 1e6 / double(f.presented) : 0.0);
  std::printf("\n");
}

struct Sums {
  double cpu = 0;
  int64_t presented = 0;
  void add(const Figures& f) {
    if (!f.ok) return;
    cpu += f.playerCpu + f.serverCpu;
    presented += f.presented;
  }
  double perFrame() const { return presented ? cpu * 1000 / double(presented) : 0; }
};

std::optional<QSize> parseSize(const QString& text) {
  const QStringList parts = text.split('x');
  bool w = false, h = false;
  if (parts.size() != 2) return std::nullopt;
  const QSize size(parts[0].toInt(&w), parts[1].toInt(&h));
  if (!w || !h || size.isEmpty()) return std::nullopt;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && !qstrcmp(argv[1], "--view-child")) {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return viewChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QSize(std::atoi(argv[4]), std::atoi(argv[5])));
  }
  printLoadAverage();
  QCoreApplication app(argc, argv);
  int seconds = 60, runs = 2;
  QList<QSize> sizes;
  QString film;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument == u"--film" && i + 1 < argc) {
      film = QString::fromLocal8Bit(argv[++i]);
    } else if (const auto size = parseSize(argument)) {
      sizes.append(*size);
    } else if (positional++ == 0) {
      seconds = argument.toInt();
    } else {
      runs = argument.toInt();
    }
  }
  if (sizes.isEmpty()) sizes = {QSize(1280, 720), QSize(1920, 1080)};
  if (seconds <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: bench_video_playback [seconds] [runs] [WxH ...] [--film FILE]\n");
    return 2;
  }
  QTemporaryDir dir;
  if (film.isEmpty()) {
    film = dir.filePath("film.mp4");
    std::printf("making a %d s 1080p/25 film with ffmpeg...\n", seconds + 5);
    std::fflush(stdout);
    makeMovingTestVideo(film, seconds + 5, 1920, 1080, 25);
  }
  const QString self = QCoreApplication::applicationFilePath();
  // The view takes OpenGL where a context can be made on the X server; mpv the same kind.
  const bool gl = qgetenv("MIREVALE_VIDEO_RENDERER") != "sw";
  std::printf("%d s of 1080p/25 playback, %d runs per side and size, alternating; each run on a new X server\n",
              seconds, runs);
  for (const QSize size : sizes) {
    std::printf("\n%dx%d window:\n", size.width(), size.height());
    Sums view, mpv, mpvEvery;
    for (int run = 0; run < runs; ++run) {
      std::printf(" run %d\n", run + 1);
      // Alternate which side goes first, so neither always meets the same load.
      const auto viewSide = [&] {
        const Figures f = viewRun(self, film, seconds, size);
        printRun("study view", f, seconds);
        view.add(f);
      };
      if (run % 2) viewSide();
      const Figures theirs = mpvRun(film, seconds, size, gl, false);
      printRun("mpv", theirs, seconds);
      mpv.add(theirs);
      const Figures every = mpvRun(film, seconds, size, gl, true);
      printRun("mpv no drop", every, seconds);
      mpvEvery.add(every);
      if (run % 2 == 0) viewSide();
    }
    std::printf(" player + server per presented frame over all runs: view %.2f ms, mpv %.2f ms, mpv no drop %.2f ms\n",
                view.perFrame(), mpv.perFrame(), mpvEvery.perFrame());
    if (mpv.perFrame() > 0 && mpvEvery.perFrame() > 0)
      std::printf(" ratio view / mpv %.2f, view / mpv no drop %.2f (aim <= 1.1)\n", view.perFrame() / mpv.perFrame(),
                  view.perFrame() / mpvEvery.perFrame());
  }
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, file)) std::printf("\nload average at the end: %s", text);
    std::fclose(file);
  }
  return 0;
}
