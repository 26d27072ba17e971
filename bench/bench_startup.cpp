// Start-up to the first painted frame: the program (host window, engine, application logic and
// plug-ins, as the Linux host starts them) against a plain Qt Widgets window built here, each
// started as a new process, interleaved, on the same platform (offscreen unless QT_QPA_PLATFORM
// says otherwise). Also prints the libraries each has mapped at that frame, and the memory each
// holds after 5 s idle from then (resident set and proportional set size), and where the program's
// time goes next to the anchor's: the stages each reports ("mark <stage> <steady clock ns>") before
// its frame.
//
// Usage: bench_startup [runs] [idle seconds] (default 11 runs, 5 s; 0 s measures no memory). Run a
// Release build for meaningful figures.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <cstdio>
#include <vector>

#include "bench_report.h"

namespace {

const QString kFolder = QStringLiteral(MIREVALE_BIN_DIR "/bench");

int idleMs = 5000;

// The program's marks, in order, and what ends at each; the last stage ends at the frame.
const char* const kMarks[] = {"main", "runtime", "opened"};
const char* const kStages[] = {"exec and linking, up to main()", "the Qt application",
                               "the window made (the program: logic loaded,", "event loop to the first frame"};
const char* const kStageNotes[] = {"", "", "  entry run, plug-ins registered)", ""};
constexpr int kStageCount = 4;

struct Start {
  double ms = -1;
  int libraries = 0;
  double rssMiB = -1;  // after idleMs idle
  double pssMiB = -1;
  std::vector<double> stageMs;  // kStageCount when every mark came
};

qint64 steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Durations of the stages from the marks in `out`, the process started at `startNs`.
std::vector<double> stagesOf(const QByteArray& out, qint64 startNs, double frameMs) {
  std::vector<double> ends;
  for (const char* name : kMarks) {
    const QByteArray prefix = QByteArray("mark ") + name + ' ';
    const qsizetype at = out.indexOf(prefix);
    if (at < 0) return {};
    const qsizetype end = out.indexOf('\n', at);
    ends.push_back(double(out.mid(at + prefix.size(), end - at - prefix.size()).toLongLong() - startNs) / 1e6);
  }
  ends.push_back(frameMs);
  std::vector<double> stages;
  double from = 0;
  for (double to : ends) {
    stages.push_back(to - from);
    from = to;
  }
  return stages;
}

// The value in kB of a "Name:   123 kB" line of a /proc file, in MiB; negative when missing.
double procMiB(qint64 pid, const char* file, const char* name) {
  QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(name)) return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return -1;
}

// Milliseconds from starting the process to its "frame" line; the libraries it has mapped then.
Start startOnce(const QString& program, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  QElapsedTimer timer;
  const qint64 startNs = steadyNs();
  timer.start();
  process.start(program, {});
  Start start;
  QByteArray out;
  while (process.waitForReadyRead(30000)) {
    out += process.readAllStandardOutput();
    if (out.contains("frame\n")) {
      start.ms = double(timer.nsecsElapsed()) / 1e6;
      start.stageMs = stagesOf(out, startNs, start.ms);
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
    if (idleMs > 0) {
      QThread::msleep(idleMs);
      start.rssMiB = procMiB(process.processId(), "status", "VmRSS:");
      start.pssMiB = procMiB(process.processId(), "smaps_rollup", "Pss:");
    }
  } else {
    std::fprintf(stderr, "%s gave no frame: %s\n", qPrintable(program), process.readAllStandardError().constData());
  }
  process.kill();
  process.waitForFinished(5000);
  return start;
}

double at(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[size_t(double(values.size() - 1) * fraction)];
}

struct Figures {
  std::vector<double> times, rss, pss;
  std::vector<double> stages[kStageCount];
  int libraries = 0;
  double at(double fraction) const { return ::at(times, fraction); }
};

void print(const char* name, const Figures& figures) {
  std::printf("  %-36s min %7.1f  median %7.1f  max %7.1f ms   %3d libraries mapped\n", name, figures.at(0),
              figures.at(0.5), figures.at(1), figures.libraries);
}

void printMemory(const char* name, const std::vector<double>& values) {
  std::printf("  %-36s min %7.1f  median %7.1f  max %7.1f MiB\n", name, at(values, 0), at(values, 0.5),
              at(values, 1));
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
  if (argc > 2) idleMs = std::max(0, atoi(argv[2])) * 1000;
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
      figures->rss.push_back(start.rssMiB);
      figures->pss.push_back(start.pssMiB);
      for (size_t stage = 0; stage < start.stageMs.size(); ++stage) figures->stages[stage].push_back(start.stageMs[stage]);
    }
  }
  std::printf("start-up to the first painted frame, %d runs (%s):\n", runs,
              qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"))));
  print("the program", program);
  print("a minimal Qt Widgets window (anchor)", minimal);
  std::printf("  program / anchor: median %.2f, min %.2f (aim 1.2)\n", program.at(0.5) / minimal.at(0.5),
              program.at(0) / minimal.at(0));
  if (!program.stages[0].empty() && !minimal.stages[0].empty()) {
    std::printf("the stages (median ms):                         program   anchor\n");
    for (int stage = 0; stage < kStageCount; ++stage) {
      std::printf("  %-46s %7.1f  %7.1f\n", kStages[stage], at(program.stages[stage], 0.5),
                  at(minimal.stages[stage], 0.5));
      if (*kStageNotes[stage]) std::printf("  %s\n", kStageNotes[stage]);
    }
  }
  if (idleMs > 0) {
    std::printf("memory after %d s idle from the first frame:\n", idleMs / 1000);
    printMemory("the program, resident (VmRSS)", program.rss);
    printMemory("the anchor, resident (VmRSS)", minimal.rss);
    printMemory("the program, proportional (Pss)", program.pss);
    printMemory("the anchor, proportional (Pss)", minimal.pss);
    std::printf("  program / anchor: VmRSS median %.2f, Pss median %.2f (aim 1.5)\n", at(program.rss, 0.5) / at(minimal.rss, 0.5),
                at(program.pss, 0.5) / at(minimal.pss, 0.5));
  }
  return 0;
}
