#pragma once

// The previous version's library database, read as a snapshot of its three tables. SQLite only
// ever opens a verified private copy of the user's file, read-only; the user's database, journal
// and log are only read and copied.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <variant>

// One column value as SQLite stores it.
struct LegacyNull {
  friend bool operator==(LegacyNull, LegacyNull) = default;
};
using LegacyValue = std::variant<LegacyNull, qint64, double, QString, QByteArray>;

// One row: every column of its table, in the table's column order. The column names are shared
// by all rows of a table, and the rows of one read share the block that holds their values.
class LegacyRow {
 public:
  LegacyRow() = default;
  // `damage`, when given, is a text that outlives every row (the reader's own).
  LegacyRow(std::shared_ptr<const QStringList> columns, QList<LegacyValue> values, const QString* damage = nullptr);
  // The `count` values of `block` from `first` on.
  LegacyRow(std::shared_ptr<const QStringList> columns, std::shared_ptr<const QList<LegacyValue>> block,
            qsizetype first, qsizetype count, const QString* damage = nullptr)
      : _columns(std::move(columns)), _block(std::move(block)), _first(first), _count(count), _damage(damage) {}
  // A row of the given columns and values, for tests and stand-ins.
  static LegacyRow of(std::initializer_list<std::pair<QString, LegacyValue>> cells);

  const QStringList& columns() const;
  std::span<const LegacyValue> values() const {
    return _block ? std::span<const LegacyValue>(_block->constData() + _first, size_t(_count))
                  : std::span<const LegacyValue>();
  }
  // The value of the column of exactly this name; null when the table has no such column.
  const LegacyValue* value(QStringView column) const;
  // Why the reader could not take this row as it is (the user's text), or empty. The values that
  // made it so read as null.
  QString damage() const { return _damage ? *_damage : QString(); }
  bool damaged() const { return _damage; }

 private:
  std::shared_ptr<const QStringList> _columns;
  // One allocation for the values of many rows: a snapshot holds 560,000 rows, and allocating a
  // list for each was most of the read.
  std::shared_ptr<const QList<LegacyValue>> _block;
  qsizetype _first = 0;
  qsizetype _count = 0;
  const QString* _damage = nullptr;  // a pointer, not a text: a snapshot holds 560,000 rows
};

struct LegacyDatabaseSnapshot {
  QList<LegacyRow> albums;   // "user_local_album"
  QList<LegacyRow> media;    // "user_local_media"
  QList<LegacyRow> records;  // "user_local_media_sentence_record"; empty without that table
};

class LegacyDatabaseReader {
 public:
  virtual ~LegacyDatabaseReader() = default;
  // StateError with the user's text when the file is refused; FileSystemError when copying or
  // cleaning up fails.
  virtual QCoro::Task<LegacyDatabaseSnapshot> read(QString databasePath) const = 0;
};

// Starts a thread that runs the given work, as the std::thread constructor does (and throws
// std::system_error like it when the thread cannot start).
using LegacyThreadStarter = std::function<std::thread(std::function<void()>)>;

class SqliteLegacyDatabaseReader : public LegacyDatabaseReader {
 public:
  SqliteLegacyDatabaseReader() = default;
  // `startThread` starts the extra threads that read a large table's parts.
  explicit SqliteLegacyDatabaseReader(LegacyThreadStarter startThread) : _startThread(std::move(startThread)) {}

  static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;
  static constexpr int maxAlbums = 10000;
  static constexpr int maxMedia = 50000;
  static constexpr int maxRecords = 500000;
  // No real title, path, sentence or note comes near this (a note holds at most 10,000
  // characters); a longer text or blob is never converted, and its row is marked damaged.
  static constexpr int maxFieldBytes = 64 * 1024;
  static const QString oversizedField;

  // Runs readSnapshot on a worker thread of its own.
  QCoro::Task<LegacyDatabaseSnapshot> read(QString databasePath) const override;

  // The whole read, blocking: refusals, the verified copy in a fresh "tovrin-legacy-" folder of
  // the system's temporary directory, the read-only snapshot, and the folder's removal whatever
  // happened. A part whose thread cannot be started is read on the calling thread.
  static LegacyDatabaseSnapshot readSnapshot(const QString& databasePath,
                                             const LegacyThreadStarter& startThread = {});
  // Whether "<databasePath>-journal" holds an unfinished rollback journal: any of its first 28
  // bytes is not zero.
  static bool hasPendingRollback(const QString& databasePath);

 private:
  LegacyThreadStarter _startThread;
};
