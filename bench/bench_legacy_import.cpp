// What a user waits for in the legacy import: the preview of a large old library whose media were
// moved. An old database of 2,000 media and 200,000 sentence records, a relocated folder of
// 100,000 files (each media with its subtitle file, and unrelated files around them). Prints the
// total time of each preview and the longest time the event loop went without a turn meanwhile
// (a 1 ms timer on the UI thread measures the gaps), with the UI thread's CPU during that gap: a
// gap without CPU is the scheduler's, not work on the UI thread. The anchor is the same event loop
// with the same 1 ms probe and no preview: the UI thread's CPU that the probe costs by itself.
// The first preview runs on a cold cache (the kernel's page, directory and inode caches dropped,
// which needs root; where that is refused, the run says so and the row is warm), the others warm.
//
// Usage: bench_legacy_import [folder to build the library in] (default: the system temp folder).
// Run a Release build for meaningful figures.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench_words.h"
#include "legacy_import/local_legacy_importer.h"
#include "library/local_media_store.h"
#include "support/await_task.h"
#include "support/legacy_database_writer.h"
#include "bench_report.h"

namespace {

constexpr int kAlbums = 20;
constexpr int kMedia = 2000;
constexpr int kRecordsPerMedia = 100;
constexpr int kFolderFiles = 100000;

// CPU time of the calling thread: on a loaded machine a long gap can be the scheduler's, not work
// done on the UI thread.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString srtTime(qint64 ms) {
  return QString::asprintf("%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::exit(1);
  }
}

// The old library: its database and the folder the media were moved to.
void buildLibrary(const QString& root) {
  Random random;
  const QString moved = root + QStringLiteral("/moved");
  LegacyDatabaseWriter db(root + QStringLiteral("/tovrin_20250925.db"));
  db.exec(QStringLiteral("BEGIN"));
  int files = 0;
  for (int a = 0; a < kAlbums; ++a) {
    db.album({{QStringLiteral("id"), qint64(a + 1)},
              {QStringLiteral("name"), QStringLiteral("专辑 %1").arg(a + 1)},
              {QStringLiteral("directory_path"), QStringLiteral("E:\\旧媒体\\Album %1").arg(a + 1)}});
    QDir().mkpath(moved + QStringLiteral("/Album %1").arg(a + 1));
  }
  qint64 recordId = 1;
  for (int m = 0; m < kMedia; ++m) {
    const int album = m % kAlbums + 1;
    const QString name = QStringLiteral("Episode %1.mp4").arg(m + 1);
    const QString folder = moved + QStringLiteral("/Album %1").arg(album);
    db.media({{QStringLiteral("id"), qint64(m + 1)},
              {QStringLiteral("album_id"), qint64(album)},
              {QStringLiteral("file_name"), name},
              {QStringLiteral("file_path"), QStringLiteral("E:\\旧媒体\\Album %1\\%2").arg(album).arg(name)},
              {QStringLiteral("created_at"), qint64(1700000000000 + m)},
              {QStringLiteral("subtitle_path"), QStringLiteral("E:\\旧媒体\\Album %1\\Episode %2.srt").arg(album).arg(m + 1)}});
    writeFile(folder + u'/' + name, "media");
    QString srt;
    qint64 start = 0;
    for (int s = 0; s < kRecordsPerMedia; ++s) {
      const qint64 length = 800 + random.below(3000);
      const QString text = pickWords(random, englishWords(), 3 + random.below(6), QStringLiteral(" ")) +
                           QStringLiteral(" %1").arg(s);
      srt += QString::number(s + 1) + u'\n' + srtTime(start) + QStringLiteral(" --> ") + srtTime(start + length) +
             u'\n' + text + QStringLiteral("\n\n");
      // Every tenth record was made before the timing was adjusted: matched by its text.
      const qint64 shift = s % 10 == 0 ? 120 : 0;
      db.record({{QStringLiteral("id"), recordId++},
                 {QStringLiteral("media_id"), qint64(m + 1)},
                 {QStringLiteral("start_time"), start + shift},
                 {QStringLiteral("end_time"), start + length + shift},
                 {QStringLiteral("text"), text},
                 {QStringLiteral("status"), qint64(random.below(5))},
                 {QStringLiteral("updated_at"), qint64(random.below(1 << 30))},
                 {QStringLiteral("next_review"), qint64(1710000000000 + random.below(1 << 30))},
                 {QStringLiteral("attempt_count"), qint64(random.below(6))},
                 {QStringLiteral("note"), random.below(20) == 0 ? LegacyValue(text) : LegacyValue(LegacyNull{})}});
      start += length + random.below(400);
    }
    writeFile(folder + QStringLiteral("/Episode %1.srt").arg(m + 1), srt.toUtf8());
    files += 2;
  }
  db.exec(QStringLiteral("COMMIT"));
  db.close();
  // Unrelated files around the media: other downloads, covers, notes.
  for (int i = 0; files < kFolderFiles; ++i) {
    const QString folder = moved + QStringLiteral("/other/%1/%2").arg(i / 1000).arg(i / 50 % 20);
    if (i % 50 == 0) QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/file %1.jpg").arg(i), {});
    ++files;
  }
}

// Watches the event loop with a 1 ms timer: the longest gap between turns and the UI thread's
// CPU spent inside that gap.
class StallProbe {
 public:
  StallProbe() {
    _ticks.setInterval(1);
    QObject::connect(&_ticks, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    _longest = _longestCpu = 0;
    _cpuAtTick = threadCpuMs();
    _sinceTick.start();
    _ticks.start();
  }
  void stop() {
    tick();
    _ticks.stop();
  }
  double longest() const { return _longest; }
  double longestCpu() const { return _longestCpu; }

 private:
  void tick() {
    const double gap = double(_sinceTick.nsecsElapsed()) / 1e6;
    const double cpu = threadCpuMs();
    if (gap > _longest) {
      _longest = gap;
      _longestCpu = cpu - _cpuAtTick;
    }
    _cpuAtTick = cpu;
    _sinceTick.restart();
  }

  QTimer _ticks;
  QElapsedTimer _sinceTick;
  double _cpuAtTick = 0;
  double _longest = 0;
  double _longestCpu = 0;
};

// The anchor: the UI thread's CPU per second of the event loop turning with the probe alone.
double probeCpuPerSecond() {
  StallProbe probe;
  QEventLoop loop;
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  const double before = threadCpuMs();
  probe.start();
  loop.exec();
  probe.stop();
  return (threadCpuMs() - before) / 2;
}

// Writes the file data out and drops the kernel's clean caches, so the next read comes from the
// disk; what happened, in words.
QString dropCaches() {
  ::sync();
  QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
  if (!control.open(QIODevice::WriteOnly) || control.write("3\n") != 2 || !control.flush())
    return QStringLiteral("could not drop the caches (%1): this row is warm too").arg(control.errorString());
  return QStringLiteral("page, directory and inode caches dropped before it");
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  QCoreApplication app(argc, argv);
  const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir folder(base + QStringLiteral("/bench-legacy-XXXXXX"));
  QTemporaryDir support(base + QStringLiteral("/bench-legacy-store-XXXXXX"));
  if (!folder.isValid() || !support.isValid()) {
    std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
    return 1;
  }
  QElapsedTimer building;
  building.start();
  buildLibrary(folder.path());
  std::printf("built the old library (%d media, %d records, %d files) in %.1f s\n", kMedia, kMedia * kRecordsPerMedia,
              kFolderFiles, double(building.elapsed()) / 1000);

  const QString supportPath = support.path();
  LocalMediaStore store([supportPath] { return supportPath; });
  LocalLegacyImporter importer(store);
  const double probeCpu = probeCpuPerSecond();
  std::printf("anchor: the event loop with the 1 ms probe alone costs the UI thread %.1f ms of CPU per second\n",
              probeCpu);
  // The part of the preview's wait that the database alone takes, read as the preview reads it.
  {
    const SqliteLegacyDatabaseReader reader;
    QElapsedTimer reading;
    reading.start();
    const LegacyDatabaseSnapshot snapshot =
        awaitTask(reader.read(folder.path() + QStringLiteral("/tovrin_20250925.db")), 10 * 60 * 1000);
    std::printf("the database read alone: %.0f ms (%lld records)\n", double(reading.nsecsElapsed()) / 1e6,
                static_cast<long long>(snapshot.records.size()));
  }
  StallProbe probe;
  const QString coldCache = dropCaches();
  for (int run = 0; run < 4; ++run) {
    if (run == 0) std::printf("cold cache: %s\n", qPrintable(coldCache));
    if (run == 1) std::printf("warm cache:\n");
    QElapsedTimer total;
    const double cpuBefore = threadCpuMs();
    total.start();
    probe.start();
    const LegacyImportPreview preview = awaitTask(
        importer.preview(folder.path() + QStringLiteral("/tovrin_20250925.db"), folder.path() + QStringLiteral("/moved")),
        10 * 60 * 1000);
    probe.stop();
    const double elapsed = double(total.nsecsElapsed()) / 1e6;
    const double mainCpu = threadCpuMs() - cpuBefore;
    std::printf("  preview %d: %7.0f ms total, longest main-thread stall %5.1f ms (UI-thread CPU in it %4.1f ms), "
                "UI-thread CPU %5.1f ms against the probe's own %5.1f ms "
                "(importable %d, missing %d, matched %d, unmatched %d)\n",
                run + 1, elapsed, probe.longest(), probe.longestCpu(), mainCpu, probeCpu * elapsed / 1000,
                preview.importableCount(), preview.missing(), preview.matchedRecords(), preview.unmatchedRecords());
  }
  return 0;
}
