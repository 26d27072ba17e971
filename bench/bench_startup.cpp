// Start-up to the first painted frame: the program (host window, engine, application logic and
// plug-ins, as the Linux host starts them) against a plain Qt Widgets window built here, each
// started as a new process, interleaved, on the same platform (offscreen unless QT_QPA_PLATFORM
// says otherwise). Also prints the libraries each has mapped at that frame.
//
// Usage: bench_startup [runs] (default 11). Run a Release build for meaningful figures.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <cstdio>
#include <vector>

namespace {

const QString kFolder = QStringLiteral(MIREVALE_BIN_DIR "/bench");

struct Start {
  double ms = -1;
  int libraries = 0;
};

// Milliseconds from starting the process to its "frame" line; the libraries it has mapped then.
Start startOnce(const QString& program, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  timer.start();
  process.start(program, {});
  Start start;
  QByteArray out;
  while (process.waitForReadyRead(30000)) {
    out += process.readAllStandardOutput();
    if (out.contains("frame\n")) {
      start.ms = double(timer.nsecsElapsed()) / 1e6;
      break;
    }
  }
  if (start.ms >= 0) {
    QProcess maps;
    maps.start(QStringLiteral("cat"), {QStringLiteral("/proc/%1/maps").arg(process.processId())});
    maps.waitForFinished(5000);
    QList<QByteArray> seen;
    for (const QByteArray& line : maps.readAllStandardOutput().split('\n')) {
      const qsizetype slash = line.indexOf('/');
      if (slash < 0 || !line.contains(".so")) continue;
      const QByteArray path = line.mid(slash);
      if (!seen.contains(path)) seen.append(path);
    }
    start.libraries = int(seen.size());
  } else {
    std::fprintf(stderr, "%s gave no frame: %s\n", qPrintable(program), process.readAllStandardError().constData());
  }
  process.kill();
  process.waitForFinished(5000);
  return start;
}

struct Figures {
  std::vector<double> times;
  int libraries = 0;
  double at(double fraction) const {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[size_t(double(sorted.size() - 1) * fraction)];
  }
};

void print(const char* name, const Figures& figures) {
  std::printf("  %-36s min %7.1f  median %7.1f  max %7.1f ms   %3d libraries mapped\n", name, figures.at(0),
              figures.at(0.5), figures.at(1), figures.libraries);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
  QTemporaryDir home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // A first start: no tokens, no settings.
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));

  Figures program, minimal;
  // One start of each first, so both find the libraries in the page cache.
  startOnce(kFolder + QStringLiteral("/bench_startup_program"), environment);
  startOnce(kFolder + QStringLiteral("/bench_startup_minimal"), environment);
  for (int run = 0; run < runs; ++run) {
    const std::pair<Figures*, const char*> both[] = {{&program, "bench_startup_program"},
                                                     {&minimal, "bench_startup_minimal"}};
    for (const auto& [figures, name] : both) {
      const Start start = startOnce(kFolder + QLatin1Char('/') + QLatin1String(name), environment);
      if (start.ms < 0) return 1;
      figures->times.push_back(start.ms);
      figures->libraries = start.libraries;
    }
  }
  std::printf("start-up to the first painted frame, %d runs (%s):\n", runs,
              qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"))));
  print("the program", program);
  print("a minimal Qt Widgets window (anchor)", minimal);
  std::printf("  program / anchor: median %.2f, min %.2f (aim 1.5)\n", program.at(0.5) / minimal.at(0.5),
              program.at(0) / minimal.at(0));
  return 0;
}
