// What a user waits for in the local library store: listing and saving with a large index, and
// importing a 1 GiB file next to `cp` and `dd conv=fsync` of the same file on the same disk. Also prints the longest
// time the event loop went without a turn during each, since all file work belongs on a worker
// (on a busy machine that gap includes the time the scheduler let the main thread wait).
//
// Usage: bench_local_media_store [folder on the disk to measure] [waits] (default: the system temp
// folder; with "waits", only the 5,000-media figures). Run a Release build for meaningful figures.

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <simdjson.h>

#include "base/json.h"
#include "library/local_media_store.h"
#include "bench_words.h"
#include "support/await_task.h"
#include "bench_report.h"
#include "bench_steady_simdjson.h"

namespace {

// A gibibyte import on a slow disk still ends well within this.
constexpr int kTaskLimitMs = 10 * 60 * 1000;





// One item as the study screen leaves it: cues with translations, some study state.
LocalMediaItem makeItem(Random& random, const QString& root, int number, int cueCount) {
  LocalMediaItem::Fields fields;
  fields.id = QStringLiteral("%1-%2").arg(0x18e0000000000 + number, 0, 16).arg(number, 16, 16, QLatin1Char('0'));
  fields.title = QStringLiteral("Episode %1 第%1集").arg(number + 1);
  fields.path = root + QStringLiteral("/files/") + fields.id + QStringLiteral(".mp4");
  fields.album = QStringLiteral("Season %1").arg(number / 24 + 1);
  fields.video = true;
  qint64 start = 0;
  for (int cue = 0; cue < cueCount; ++cue) {
    const qint64 length = 800 + random.below(3000);
    fields.subtitles.append(LocalSubtitle(start, start + length,
                                          pickWords(random, englishWords(), 3 + random.below(6), QStringLiteral(" ")),
                                          pickWords(random, chineseWords(), 2 + random.below(4), QString())));
    start += length + random.below(400);
    if (random.below(3) == 0) fields.mastered.insert(cue);
    if (random.below(10) == 0) fields.reviewAt.insert(cue, 1710000000000 + random.below(1 << 30));
    if (random.below(8) == 0) fields.history.insert(cue, LocalSentenceHistory(3, 2, 1, 1710000000000));
  }
  fields.positionMs = start / 2;
  fields.studyMsByDay.insert(QStringLiteral("2024-03-15"), 600000);
  return LocalMediaItem(std::move(fields));
}

QByteArray encodeIndex(const QList<LocalMediaItem>& items) {
  JsonArray array;
  for (const LocalMediaItem& item : items) array.append(item.toJson());
  JsonObject top;
  top.insert(QStringLiteral("version"), 1);
  top.insert(QStringLiteral("items"), std::move(array));
  top.insert(QStringLiteral("library"), LocalMediaLibrary().toJson());
  return toJson(JsonValue(std::move(top)));
}

// Runs the event loop until the task ends; `stall` gets the longest gap between two turns of a
// 1 ms timer meanwhile.
template <class T>
T finish(QCoro::Task<T> task, double* stall = nullptr) {
  QElapsedTimer sinceTick;
  sinceTick.start();
  double longest = 0;
  QTimer ticks;
  ticks.setInterval(1);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  ticks.start();
  auto record = [&] {
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    if (stall) *stall = longest;
  };
  if constexpr (std::is_void_v<T>) {
    awaitTask(std::move(task), kTaskLimitMs);
    record();
  } else {
    T value = awaitTask(std::move(task), kTaskLimitMs);
    record();
    return value;
  }
}

struct Figure {
  double best = 0;
  double median = 0;
  double stall = -1;  // the worst of all runs; negative when no event loop ran
};

template <class F>
Figure measure(int runs, F&& run) {
  std::vector<double> times;
  Figure figure;
  for (int i = 0; i < runs; ++i) {
    double stall = -1;
    QElapsedTimer timer;
    timer.start();
    run(&stall);
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
    figure.stall = std::max(figure.stall, stall);
  }
  std::sort(times.begin(), times.end());
  figure.best = times.front();
  figure.median = times[times.size() / 2];
  return figure;
}

void print(const char* name, const Figure& figure) {
  std::printf("  %-34s best %8.1f ms  median %8.1f ms", name, figure.best, figure.median);
  if (figure.stall >= 0) std::printf("  longest event-loop gap %6.1f ms", figure.stall);
  std::printf("\n");
}

// List and save with an index of `itemCount` items of `cueCount` cues each.
void indexFigures(const QString& base, int itemCount, int cueCount) {
  QTemporaryDir support(base + QStringLiteral("/mirevale-bench-XXXXXX"));
  LocalMediaStore store([path = support.path()] { return path; });
  const QString root = store.rootPath();
  QDir().mkpath(root + QStringLiteral("/files"));
  Random random;
  QList<LocalMediaItem> items;
  for (int i = 0; i < itemCount; ++i) items.append(makeItem(random, root, i, cueCount));
  const QByteArray text = encodeIndex(items);
  std::printf("index of %d items x %d cues: %.1f MiB%s\n", itemCount, cueCount, double(text.size()) / (1 << 20),
              text.size() > LocalMediaStore::maxIndexBytes ? " (over the 20 MiB cap: not stored, in memory only)" : "");
  if (text.size() > LocalMediaStore::maxIndexBytes) {
    // What one operation would cost without the cap: parse with records, then encode.
    print("parse + read records (memory)", measure(3, [&](double*) {
            const JsonValue document = parseJson(text);
            QList<LocalMediaItem> read;
            for (const JsonValue& item : document["items"].toArray())
              read.append(LocalMediaItem::fromJson(item.toObject()));
          }));
    print("encode records (memory)", measure(3, [&](double*) { (void)encodeIndex(items); }));
    return;
  }
  QFile file(root + QStringLiteral("/index.json"));
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    std::fprintf(stderr, "cannot write the index\n");
    return;
  }
  file.close();
  print("list", measure(5, [&](double* stall) { (void)finish(store.list(), stall); }));
  print("library", measure(5, [&](double* stall) { (void)finish(store.library(), stall); }));
  int position = 0;
  const LocalMediaItem one = items.at(itemCount / 2);
  print("save of one item",
        measure(5, [&](double* stall) { finish(store.save(one.copyWith({.positionMs = ++position})), stall); }));
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2], times.back()};
}

void printSpread(const char* name, const Spread& figures) {
  std::printf("  %-42s min %7.1f  median %7.1f  max %7.1f ms\n", name, figures.min, figures.median, figures.max);
}

#ifdef Q_OS_LINUX
// The plain C anchor of a save: the same bytes written to a file and flushed.
double writeAndSync(const QString& path, const QByteArray& bytes) {
  QElapsedTimer timer;
  timer.start();
  const int handle = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0 || ::write(handle, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(handle) != 0)
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  ::close(handle);
  return double(timer.nsecsElapsed()) / 1e6;
}

// What the store's rules add to that anchor, in plain C: the bytes go to "<file>.next", which is
// flushed, renamed over the file, and the folder flushed so the rename lasts.
double writeSyncRenameAndSyncFolder(const QString& path, const QByteArray& bytes) {
  QElapsedTimer timer;
  timer.start();
  const QByteArray target = QFile::encodeName(path), next = target + ".next";
  const int handle = ::open(next.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (handle < 0 || ::write(handle, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(handle) != 0 ||
      ::close(handle) != 0 || ::rename(next.constData(), target.constData()) != 0)
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0) std::fprintf(stderr, "cannot flush the folder of %s\n", qPrintable(path));
  ::close(folder);
  return double(timer.nsecsElapsed()) / 1e6;
}
#endif

// What the library screen and the study screen wait for with 5,000 media: the first list of a
// store that has just started, next to simdjson parsing the same file with a warm parser, cold
// (read into new memory each time, as the store does) and in a steady state (one buffer), and one item saved, next to a C write and fsync
// of the bytes the save wrote. Interleaved runs, figures min/median/max.
void waitFigures(const QString& base) {
  constexpr int kItems = 5000;
  constexpr int kRuns = 9;
  QTemporaryDir support(base + QStringLiteral("/mirevale-bench-XXXXXX"));
  const auto provider = [path = support.path()] { return path; };
  LocalMediaStore writer(provider);
  const QString root = writer.rootPath();
  QDir().mkpath(root + QStringLiteral("/files"));
  Random random;
  QList<LocalMediaItem> items;
  for (int i = 0; i < kItems; ++i) items.append(makeItem(random, root, i, 24));
  const QString indexPath = root + QStringLiteral("/index.json");
  {
    QFile file(indexPath);
    const QByteArray text = encodeIndex(items);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      std::fprintf(stderr, "cannot write the index\n");
      return;
    }
  }
  std::printf("%d media, an index of %.1f MiB (%s):\n", kItems, double(QFileInfo(indexPath).size()) / (1 << 20),
              qPrintable(support.path()));

  simdjson::dom::parser parser;
  const auto simdjsonParse = [&] {
    QElapsedTimer timer;
    timer.start();
    QFile file(indexPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    simdjson::dom::element document;
    if (parser.parse(text.constData(), size_t(text.size())).get(document) != simdjson::SUCCESS)
      std::fprintf(stderr, "simdjson refused the index\n");
    return double(timer.nsecsElapsed()) / 1e6;
  };
  // The steady state (SteadySimdjson); the cold anchor above reads into fresh memory.
  QByteArray kept;
  {
    QFile file(indexPath);
    file.open(QIODevice::ReadOnly);
    kept = file.readAll();
  }
  SteadySimdjson steadyAnchor(kept);
  simdjsonParse();  // warm
  std::vector<double> firstList, anchor, steady;
  for (int run = 0; run < kRuns; ++run) {
    anchor.push_back(simdjsonParse());
    steady.push_back(steadyAnchor.parse());
    LocalMediaStore fresh(provider);
    QElapsedTimer timer;
    timer.start();
    const QList<LocalMediaItem> listed = finish(fresh.list());
    firstList.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (listed.size() != kItems) std::fprintf(stderr, "listed %lld items\n", qlonglong(listed.size()));
  }
  const Spread list = spread(firstList), parse = spread(anchor), settled = spread(steady);
  printSpread("first list of a new store", list);
  printSpread("simdjson, cold: read into new memory + parse", parse);
  printSpread("simdjson, steady state: same buffer, parse", settled);
  std::printf("  first list / cold anchor: median %.2f; / steady-state anchor: median %.2f (aim 4, and 150 ms)\n",
              list.median / parse.median, list.median / settled.median);

#ifdef Q_OS_LINUX
  LocalMediaStore store(provider);
  (void)finish(store.list());
  std::vector<double> saves, writes, renamed;
  const LocalMediaItem one = items.at(kItems / 2);
  const QString plain = support.filePath(QStringLiteral("plain.json"));
  const QString replaced = support.filePath(QStringLiteral("replaced.json"));
  // Saves are short and the disk is shared: more runs for a steadier median.
  constexpr int kSaveRuns = 25;
  for (int run = 0; run < kSaveRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    finish(store.save(one.copyWith({.positionMs = run + 1})));
    saves.push_back(double(timer.nsecsElapsed()) / 1e6);
    QFile file(indexPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    writes.push_back(writeAndSync(plain, bytes));
    renamed.push_back(writeSyncRenameAndSyncFolder(replaced, bytes));
  }
  const Spread save = spread(saves), write = spread(writes), rules = spread(renamed);
  std::printf("  %d saves (the index was parsed again %lld times for them):\n", kSaveRuns,
              qlonglong(store.indexParses() - 1));
  printSpread("one item saved", save);
  printSpread("C write + fsync of the same bytes (anchor)", write);
  printSpread("C: the same through .next, rename, folder fsync", rules);
  std::printf("  save / anchor: median %.2f (aim 1.3); the rename and folder flush alone: median %.2f;\n"
              "  save / C with the rename and folder flush: median %.2f\n",
              save.median / write.median, rules.median / write.median, save.median / rules.median);
#endif
}

// 1 GiB of incompressible bytes written out (no holes), flushed, so both copies read real data.
bool makeLargeFile(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  Random random;
  QByteArray block(4 << 20, Qt::Uninitialized);
  for (qint64 written = 0; written < size; written += block.size()) {
    auto* words = reinterpret_cast<quint64*>(block.data());
    for (qsizetype i = 0; i < block.size() / 8; ++i) words[i] = random.next();
    if (file.write(block) != block.size()) return false;
  }
  file.flush();
#ifdef Q_OS_LINUX
  ::fsync(file.handle());
#endif
  return true;
}

double timedProcess(const QString& program, const QStringList& arguments) {
  QElapsedTimer timer;
  timer.start();
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(-1);
  if (process.exitCode() != 0) std::fprintf(stderr, "%s failed\n", qPrintable(program));
  return double(timer.nsecsElapsed()) / 1e6;
}

void importFigures(const QString& base) {
  QTemporaryDir support(base + QStringLiteral("/mirevale-bench-XXXXXX"));
  const QString source = support.filePath(QStringLiteral("source.mp4"));
  const qint64 size = qint64(1) << 30;
  if (!makeLargeFile(source, size)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
    return;
  }
  std::printf("import of a 1 GiB file (%s):\n", qPrintable(support.path()));
  LocalMediaStore store([path = support.path()] { return path; });
  const QString copy = support.filePath(QStringLiteral("cp-copy.mp4"));
  constexpr int kRuns = 3;
  std::vector<double> cp, ddSync, imported;
  double stall = 0;
  // Interleaved, so neither side always finds the page cache warmer.
  for (int run = 0; run < kRuns; ++run) {
    cp.push_back(timedProcess(QStringLiteral("cp"), {source, copy}));
    QFile::remove(copy);
    // The fair anchor: a copy flushed to the disk before it ends, as the import's is.
    ddSync.push_back(timedProcess(QStringLiteral("dd"), {QStringLiteral("if=") + source, QStringLiteral("of=") + copy,
                                                          QStringLiteral("bs=1M"), QStringLiteral("conv=fsync"),
                                                          QStringLiteral("status=none")}));
    QFile::remove(copy);
    QElapsedTimer timer;
    timer.start();
    double runStall = 0;
    const LocalImportOutcome outcome =
        finish(store.importFileResult(QString(), QStringLiteral("source.mp4"), source), &runStall);
    imported.push_back(double(timer.nsecsElapsed()) / 1e6);
    stall = std::max(stall, runStall);
    if (run + 1 < kRuns) finish(store.remove(outcome.item.id()));
  }
  const auto best = [](std::vector<double> times) { return *std::min_element(times.begin(), times.end()); };
  std::printf("  %-34s best %8.1f ms\n", "cp", best(cp));
  std::printf("  %-34s best %8.1f ms\n", "dd bs=1M conv=fsync", best(ddSync));
  std::printf("  %-34s best %8.1f ms  longest event-loop gap %6.1f ms\n", "importFileResult", best(imported), stall);
  std::printf("  import / cp %.2f, import / dd conv=fsync %.2f (aim 1.15)\n", best(imported) / best(cp),
              best(imported) / best(ddSync));

  // The same file again: found as a duplicate by comparing its 1 GiB with the stored copy.
  double compareStall = 0;
  QElapsedTimer timer;
  timer.start();
  const LocalImportOutcome again =
      finish(store.importFileResult(QString(), QStringLiteral("again.mp4"), source), &compareStall);
  std::printf("  %-34s      %8.1f ms  longest event-loop gap %6.1f ms (created: %s)\n", "import of the same file again",
              double(timer.nsecsElapsed()) / 1e6, compareStall, again.created ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  QCoreApplication app(argc, argv);
  const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  try {
    // 2,000 items of 500 cues take far more than the 20 MiB cap (a cue needs some 60 bytes even
    // with one-word lines), so the figures come in three shapes around it.
    waitFigures(base);
    if (argc > 2 && QByteArrayView(argv[2]) == "waits") return 0;
    indexFigures(base, 2000, 500);
    indexFigures(base, 2000, 70);
    indexFigures(base, 200, 500);
    importFigures(base);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
