// An old database whose text fields hold twenty million characters each (about 480 MB in all, as
// a damaged or hostile file can): how long the import preview takes to refuse those rows and how
// much memory the process needs meanwhile. The anchor is SQLite alone stepping through the same
// rows of the same file and asking each value's size, the least any reader must do.
//
// Usage: bench_legacy_oversized [folder to build the database in] (default: the system temp
// folder). Run a Release build for meaningful figures.

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include "legacy_import/local_legacy_importer.h"
#include "library/local_media_store.h"
#include "support/await_task.h"
#include "support/legacy_database_writer.h"
#include "bench_report.h"

namespace {

constexpr int kHugeMedia = 24;
constexpr int kHugeCharacters = 20'000'000;

// The process's peak resident memory so far, in MiB.
double peakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  }
  return -1;
}

// Starts the peak over from the memory in use now (Linux 4.0 and later).
void resetPeak() {
  QFile file(QStringLiteral("/proc/self/clear_refs"));
  if (file.open(QIODevice::WriteOnly)) file.write("5");
}

void buildDatabase(const QString& path) {
  LegacyDatabaseWriter db(path);
  db.exec(QStringLiteral("BEGIN"));
  db.album({{QStringLiteral("id"), qint64(1)}, {QStringLiteral("name"), QStringLiteral("专辑")}});
  const QString huge(kHugeCharacters, u'x');
  for (int m = 0; m < kHugeMedia; ++m) {
    db.media({{QStringLiteral("id"), qint64(m + 1)},
              {QStringLiteral("album_id"), qint64(1)},
              {QStringLiteral("file_name"), QStringLiteral("Episode %1.mp4").arg(m + 1)},
              {QStringLiteral("file_path"), huge}});
  }
  db.exec(QStringLiteral("COMMIT"));
}

// SQLite alone over the same file: every row of the three tables, every value's size.
qint64 stepThrough(const QString& path) {
  sqlite3* db = nullptr;
  qint64 bytes = 0;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    for (const char* sql : {"SELECT * FROM user_local_album", "SELECT * FROM user_local_media",
                            "SELECT * FROM user_local_media_sentence_record"}) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) continue;
      while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) bytes += sqlite3_column_bytes(statement, i);
      }
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close_v2(db);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  printLoadAverage();
  const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir folder(base + QStringLiteral("/bench-legacy-huge-XXXXXX"));
  QTemporaryDir support(base + QStringLiteral("/bench-legacy-huge-store-XXXXXX"));
  if (!folder.isValid() || !support.isValid()) {
    std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
    return 1;
  }
  const QString database = folder.path() + QStringLiteral("/tovrin_1.db");
  buildDatabase(database);
  std::printf("database: %d media with a %d-character path each, %.0f MB; peak so far %.0f MiB\n", kHugeMedia,
              kHugeCharacters, double(QFileInfo(database).size()) / 1e6, peakMiB());

  resetPeak();
  QElapsedTimer timer;
  timer.start();
  const qint64 bytes = stepThrough(database);
  const double anchorMs = double(timer.nsecsElapsed()) / 1e6;
  std::printf("anchor (SQLite steps through %lld bytes): %7.0f ms, peak %.0f MiB\n", static_cast<long long>(bytes),
              anchorMs, peakMiB());

  const QString supportPath = support.path();
  LocalMediaStore store([supportPath] { return supportPath; });
  LocalLegacyImporter importer(store);
  resetPeak();
  timer.restart();
  const LegacyImportPreview preview = awaitTask(importer.preview(database, std::nullopt), 10 * 60 * 1000);
  const double previewMs = double(timer.nsecsElapsed()) / 1e6;
  int damaged = 0;
  for (const LegacyMediaPreview& media : preview.media)
    damaged += media.blockReason == SqliteLegacyDatabaseReader::oversizedField ? 1 : 0;
  std::printf("preview (%d of %d media refused as damaged): %7.0f ms, peak %.0f MiB; preview / anchor %.2f\n",
              damaged, int(preview.media.size()), previewMs, peakMiB(), previewMs / anchorMs);
  return 0;
}
