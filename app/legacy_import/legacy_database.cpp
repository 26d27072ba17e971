/*
 * Reads a legacy SQLite database into a snapshot of albums, media and sentence records without
 * opening the chosen file itself. readSnapshot checks the path, size and rollback journal, then
 * copies the database and its -wal log into a new temporary folder. It refuses if the originals
 * changed during the copy, then opens the copy read-only with defensive settings. The copy must
 * pass quick_check and hold the two required tables. Each table's columns and row count are
 * checked before its rows are read, with large tables split into parts on helper threads. Any
 * SQLite error becomes one message, and the temporary folder is removed in every outcome.
 */
#include "legacy_import/legacy_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/errors.h"
#include "base/files.h"
#include "legacy_import/sqlite_library.h"

namespace {

namespace fs = std::filesystem;

const QString kChooseExisting = QStringLiteral("请选择存在的旧版数据库文件");
const QString kTooLarge = QStringLiteral("旧数据库超过 512 MB，请先在旧版备份并整理后再导入");
const QString kPendingRollback = QStringLiteral("旧数据库仍有未完成的回滚日志，请先在旧版正常打开并关闭后重新预览");
const QString kLogTooLarge = QStringLiteral("旧数据库日志过大，请关闭旧版后再选择数据库");
const QString kChanging = QStringLiteral("旧数据库正在变化，请关闭旧版后重新预览");
const QString kCheckFailed = QStringLiteral("旧数据库校验失败，请选择完整备份");
const QString kNoTables = QStringLiteral("所选数据库没有旧版本地专辑和媒体表");
const QString kMissingColumns =
    QStringLiteral("旧数据库的本地媒体字段不完整，暂不能安全迁入，请选择完整的旧版数据库");
const QString kTooManyRows = QStringLiteral("旧数据库记录过多，请先拆分备份");
const QString kUnreadable =
    QStringLiteral("旧数据库无法读取，请关闭旧版，并选择完整的 SQLite 数据库及其同目录日志");

// How many leading bytes of the rollback journal hasPendingRollback reads.
constexpr qint64 kJournalHeaderBytes = 28;

// Marked noreturn so callers need nothing after it. The StateError carries the text shown to the
// user.
[[noreturn]] void refuse(const QString& message) { throw StateError(message); }

// Any failure reported by SQLite itself; the reader replaces it with one user text.
struct SqliteFailure {};

// Type, modification time and size, as compared before and after the copy.
struct FileStatus {
  fs::file_type type = fs::file_type::not_found;
  fs::file_time_type modified{};
  std::uintmax_t size = 0;
  // The defaulted equality compares type, time and size together. It is used for the log, while
  // the database is compared by time and size only.
  friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// A missing file is not an error and yields the default status: not_found, zero time and zero
// size. Size is read only for regular files.
FileStatus statusOf(const QString& path) {
  const fs::path native = toFilesystemPath(path);
  std::error_code error;
  FileStatus status;
  status.type = fs::status(native, error).type();
  // Any failure other than "no such file" is reported as a filesystem error.
  if (error && error != std::errc::no_such_file_or_directory)
    throw FileSystemError(QStringLiteral("cannot read the file's status"), path);
  if (status.type == fs::file_type::not_found) return FileStatus{};
  status.modified = fs::last_write_time(native, error);
  if (!error && status.type == fs::file_type::regular) status.size = fs::file_size(native, error);
  if (error) throw FileSystemError(QStringLiteral("cannot read the file's status"), path);
  return status;
}

void copyFile(const QString& from, const QString& to) {
  std::error_code error;
  // copy_file with default options fails if the target exists; the target lies in a freshly
  // created folder.
  fs::copy_file(toFilesystemPath(from), toFilesystemPath(to), error);
  // The copy is private to this read; it may have inherited a read-only mode from the original.
  if (!error) fs::permissions(toFilesystemPath(to), fs::perms::owner_read | fs::perms::owner_write, error);
  if (error) throw FileSystemError(QStringLiteral("cannot copy the database"), from);
}

// --- SQLite over the copy ---

class Connection {
 public:
  // The connection is opened read-only and without SQLite's own locking; in the code shown, each
  // connection is used by one thread at a time. Any failing step throws SqliteFailure.
  explicit Connection(const QString& path) : _sqlite(library()) {
    const int opened = _sqlite.open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
    if (opened != SQLITE_OK) throw SqliteFailure{};
    // The copy's schema is outside input: nothing in it may write, load code or call functions
    // with side effects.
    check(_sqlite.db_config(_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
    check(_sqlite.db_config(_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
    check(_sqlite.enable_load_extension(_db, 0));
    check(_sqlite.db_config(_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
  }
  ~Connection() { _sqlite.close_v2(_db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return _db; }
  const SqliteLibrary& sqlite() const { return _sqlite; }
  static void check(int code) {
    if (code != SQLITE_OK) throw SqliteFailure{};
  }
  void execute(const char* sql) { check(_sqlite.exec(_db, sql, nullptr, nullptr, nullptr)); }

 private:
  // A null library is thrown as SqliteFailure, so it ends as the same unreadable message as any
  // other SQLite error.
  static const SqliteLibrary& library() {
    const SqliteLibrary* loaded = SqliteLibrary::get();
    if (!loaded) throw SqliteFailure{};
    return *loaded;
  }

  const SqliteLibrary& _sqlite;
  sqlite3* _db = nullptr;
};

class Statement {
 public:
  Statement(const Connection& connection, const QByteArray& sql)
      : _sqlite(connection.sqlite()), _db(connection.handle()) {
    Connection::check(_sqlite.prepare_v2(_db, sql.constData(), int(sql.size()), &_statement, nullptr));
  }
  ~Statement() { _sqlite.finalize(_statement); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // True for a row, false at the end.
  bool next() {
    // Any result other than a row or the end, such as busy or an error, throws.
    const int code = _sqlite.step(_statement);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw SqliteFailure{};
  }

  int columnCount() const { return _sqlite.column_count(_statement); }
  QString columnName(int column) const {
    const char* name = _sqlite.column_name(_statement, column);
    // SQLite returns a null name when it runs out of memory.
    if (!name) throw SqliteFailure{};
    return QString::fromUtf8(name);
  }

  // A text or blob over maxFieldBytes is null and sets `oversized`; its size is asked before
  // anything is converted (for a stored text or blob that asks for no conversion either).
  LegacyValue value(int column, bool* oversized = nullptr) const {
    // The type is taken first and the size checked before any conversion. For example, a text
    // longer than maxFieldBytes comes back as LegacyNull with `oversized` set, and its bytes are
    // never copied.
    const int type = _sqlite.column_type(_statement, column);
    if ((type == SQLITE_TEXT || type == SQLITE_BLOB) &&
        _sqlite.column_bytes(_statement, column) > SqliteLegacyDatabaseReader::maxFieldBytes) {
      if (oversized) *oversized = true;
      return LegacyNull{};
    }
    switch (type) {
      case SQLITE_INTEGER:
        return qint64(_sqlite.column_int64(_statement, column));
      case SQLITE_FLOAT:
        return _sqlite.column_double(_statement, column);
      case SQLITE_TEXT: {
        // By its byte count, so a text with an embedded NUL is read whole.
        const auto* text = reinterpret_cast<const char*>(_sqlite.column_text(_statement, column));
        // The byte count is asked after column_text, so it is the length of the text just
        // returned.
        const int bytes = _sqlite.column_bytes(_statement, column);
        // A null pointer means either an empty value or out of memory; only the second throws, and
        // the first gives an empty string.
        if (!text) failIfOutOfMemory();
        return text ? QString::fromUtf8(text, bytes) : QString();
      }
      case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(_sqlite.column_blob(_statement, column));
        const int bytes = _sqlite.column_bytes(_statement, column);
        // Handled as for text: only an out-of-memory null throws, and other nulls give an empty
        // byte array.
        if (!blob) failIfOutOfMemory();
        return blob ? QByteArray(blob, bytes) : QByteArray();
      }
      default:
        // SQLITE_NULL, and any type not handled above, reads as null.
        return LegacyNull{};
    }
  }

 private:
  void failIfOutOfMemory() const {
    if (_sqlite.errcode(_db) == SQLITE_NOMEM) throw SqliteFailure{};
  }

  const SqliteLibrary& _sqlite;
  sqlite3* _db;
  sqlite3_stmt* _statement = nullptr;
};

// A connection to the private copy with nothing in it allowed to write or trust the schema.
std::unique_ptr<Connection> openCopy(const QString& copy) {
  auto connection = std::make_unique<Connection>(copy);
  connection->execute("PRAGMA query_only = ON");
  connection->execute("PRAGMA trusted_schema = OFF");
  return connection;
}

// Rows `offset` up to `offset + count` of a table in the order a plain select gives them.
QList<LegacyRow> readRows(Connection& connection, const QByteArray& table, qint64 offset, qint64 count,
                          const std::shared_ptr<const QStringList>& columns) {
  // The table name is one of the fixed names and the numbers are computed here, so nothing from
  // the file enters the SQL. Parts are slices of the same unchanged copy taken with LIMIT and
  // OFFSET.
  Statement select(connection, "SELECT * FROM " + table + " LIMIT " + QByteArray::number(count) + " OFFSET " +
                                   QByteArray::number(offset));
  const int width = select.columnCount();
  // The width must match the column list read earlier, or values would sit under the wrong names.
  if (width != columns->size()) throw SqliteFailure{};
  // All rows of a part share one value block, and each row holds its start offset and width into
  // it instead of a list of its own.
  const auto block = std::make_shared<QList<LegacyValue>>();
  block->reserve(count * width);
  QList<LegacyRow> rows;
  rows.reserve(count);
  while (select.next()) {
    const qsizetype first = block->size();
    // The flag is reset for each row, so only the row holding an oversized field is marked
    // damaged.
    bool oversized = false;
    for (int i = 0; i < width; ++i) block->append(select.value(i, &oversized));
    rows.append(LegacyRow(columns, block, first, width,
                          oversized ? &SqliteLegacyDatabaseReader::oversizedField : nullptr));
  }
  return rows;
}

// A large table is read in parts side by side, each over a connection of its own to the copy:
// converting 200,000 rows on one thread is most of the preview's wait.
constexpr qint64 kRowsPerPart = 25000;

// The rows of one of the three fixed tables; the statements hold no text from the database or
// the user.
QList<LegacyRow> readTable(Connection& connection, const QString& copy, const QSet<QString>& tables,
                           const QString& table, int limit, const QStringList& required,
                           const LegacyThreadStarter& startThread) {
  // The optional records table gives no rows when absent; the two required tables were checked
  // before.
  if (!tables.contains(table)) return {};
  const QByteArray name = table.toUtf8();
  QStringList names;
  {
    Statement info(connection, "PRAGMA table_info(" + name + ")");
    int nameColumn = -1;
    for (int i = 0; i < info.columnCount(); ++i) {
      if (info.columnName(i) == QLatin1String("name")) nameColumn = i;
    }
    if (nameColumn < 0) throw SqliteFailure{};
    while (info.next()) {
      const LegacyValue column = info.value(nameColumn);
      // Column names that are not text are skipped and so cannot satisfy a required column.
      if (const QString* text = std::get_if<QString>(&column)) names.append(*text);
    }
  }
  for (const QString& column : required) {
    // This throws a StateError, not a SqliteFailure, so copyAndRead passes its specific text
    // through.
    if (!names.contains(column)) refuse(kMissingColumns);
  }

  qint64 total = 0;
  {
    Statement count(connection, "SELECT count(*) FROM " + name);
    if (!count.next()) throw SqliteFailure{};
    const LegacyValue rows = count.value(0);
    if (!std::holds_alternative<qint64>(rows)) throw SqliteFailure{};
    total = std::get<qint64>(rows);
  }
  // The limit is checked before any rows are read.
  if (total > limit) refuse(kTooManyRows);

  QStringList columnNames;
  {
    // LIMIT 0 gives the select's column names without reading rows, and readRows later checks its
    // width against them.
    Statement select(connection, "SELECT * FROM " + name + " LIMIT 0");
    for (int i = 0; i < select.columnCount(); ++i) columnNames.append(select.columnName(i));
  }
  const auto columns = std::make_shared<const QStringList>(std::move(columnNames));

  // One core stays for the UI thread (and the media folder listed meanwhile).
  const qint64 parts =
      std::clamp<qint64>((total + kRowsPerPart - 1) / kRowsPerPart, 1, std::max(1, QThread::idealThreadCount() - 1));
  const qint64 partRows = (total + parts - 1) / parts;
  // Each part writes only its own slot in read and failures, so the helpers share these vectors
  // without locks.
  std::vector<QList<LegacyRow>> read(static_cast<size_t>(parts));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(parts));
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(parts - 1));
  // The parts read here: the first, and any whose thread could not be started.
  std::vector<qint64> here{0};
  for (qint64 part = 1; part < parts; ++part) {
    // Captured by reference: everything used lives on this stack until the joins below.
    std::function<void()> work = [&, part] {
      try {
        // Each helper opens its own connection because the caller's connection is in use on this
        // thread meanwhile.
        const std::unique_ptr<Connection> own = openCopy(copy);
        read[size_t(part)] = readRows(*own, name, part * partRows, partRows, columns);
      } catch (...) {
        failures[size_t(part)] = std::current_exception();
      }
    };
    try {
      // startThread, when given, replaces std::thread; if either throws, the part is read here
      // instead.
      helpers.push_back(startThread ? startThread(std::move(work)) : std::thread(std::move(work)));
    } catch (...) {
      // The system gave no thread for it: read here, after the first part.
      here.push_back(part);
    }
  }
  // Part 0 and any fallback parts run on this thread while the helpers work.
  for (const qint64 part : here) {
    try {
      read[size_t(part)] = readRows(connection, name, part * partRows, partRows, columns);
    } catch (...) {
      failures[size_t(part)] = std::current_exception();
    }
  }
  // Every helper is joined before anything is rethrown, so no thread still writes into the vectors
  // when the function leaves.
  for (std::thread& helper : helpers)
    if (helper.joinable()) helper.join();
  // The first failure in part order is rethrown, and the others are dropped.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // Parts are appended in offset order so the rows follow the order of one plain select.
  QList<LegacyRow> rows = std::move(read[0]);
  rows.reserve(total);
  for (size_t part = 1; part < read.size(); ++part) rows.append(std::move(read[part]));
  // Rows added or lost between the count and the parts would make a wrong snapshot.
  if (rows.size() != total) throw SqliteFailure{};
  return rows;
}

LegacyDatabaseSnapshot readOpenCopy(const QString& copy, const LegacyThreadStarter& startThread) {
  const std::unique_ptr<Connection> opened = openCopy(copy);
  Connection& connection = *opened;

  {
    // quick_check must give exactly one row reading "ok"; any reported problem adds rows or
    // changes the text.
    Statement check(connection, "PRAGMA quick_check");
    int rows = 0;
    bool ok = false;
    while (check.next()) {
      ++rows;
      const LegacyValue first = check.value(0);
      const QString* text = std::get_if<QString>(&first);
      ok = text && *text == QLatin1String("ok");
    }
    if (rows != 1 || !ok) refuse(kCheckFailed);
  }

  QSet<QString> tables;
  {
    Statement list(connection, "SELECT name FROM sqlite_master WHERE type = 'table'");
    while (list.next()) {
      const LegacyValue name = list.value(0);
      if (const QString* text = std::get_if<QString>(&name)) tables.insert(*text);
    }
  }
  // Albums and media are required; the sentence record table may be missing.
  if (!tables.contains(QStringLiteral("user_local_media")) || !tables.contains(QStringLiteral("user_local_album")))
    refuse(kNoTables);

  using Reader = SqliteLegacyDatabaseReader;
  LegacyDatabaseSnapshot snapshot;
  // Each table has its own row limit, and any refusal stops the whole snapshot.
  snapshot.albums = readTable(connection, copy, tables, QStringLiteral("user_local_album"), Reader::maxAlbums,
                              {QStringLiteral("id"), QStringLiteral("name")}, startThread);
  snapshot.media = readTable(connection, copy, tables, QStringLiteral("user_local_media"), Reader::maxMedia,
                             {QStringLiteral("id"), QStringLiteral("album_id"), QStringLiteral("file_name"),
                              QStringLiteral("file_path")},
                             startThread);
  snapshot.records = readTable(connection, copy, tables, QStringLiteral("user_local_media_sentence_record"),
                               Reader::maxRecords,
                               {QStringLiteral("id"), QStringLiteral("media_id"), QStringLiteral("start_time"),
                                QStringLiteral("end_time"), QStringLiteral("text"), QStringLiteral("status")},
                               startThread);
  return snapshot;
}

// Steps from the copy onwards, inside the temporary folder `directory`.
LegacyDatabaseSnapshot copyAndRead(const QString& databasePath, const QString& directory,
                                   const LegacyThreadStarter& startThread) {
  const QString copy = directory + QStringLiteral("/legacy.db");
  // The log is looked for beside the original and copied beside the copy under the same suffix,
  // the name SQLite looks for next to a database.
  const QString log = databasePath + QStringLiteral("-wal");

  // Statuses are taken before copying and again after, so a change during the copy is caught.
  const FileStatus databaseBefore = statusOf(databasePath);
  const FileStatus logBefore = statusOf(log);
  copyFile(databasePath, copy);
  // The log is copied only when it is a regular file. Its size is checked first against the same
  // limit as the database.
  if (logBefore.type == fs::file_type::regular) {
    if (logBefore.size > std::uintmax_t(SqliteLegacyDatabaseReader::maxFileBytes)) refuse(kLogTooLarge);
    copyFile(log, copy + QStringLiteral("-wal"));
  }
  const FileStatus databaseAfter = statusOf(databasePath);
  const FileStatus logAfter = statusOf(log);
  // The database is compared by time and size, and the log by type, time and size, so its
  // appearing or vanishing also counts. A rollback journal with a non-zero header after the copy
  // also refuses.
  if (databaseAfter.modified != databaseBefore.modified || databaseAfter.size != databaseBefore.size ||
      logAfter != logBefore || SqliteLegacyDatabaseReader::hasPendingRollback(databasePath))
    refuse(kChanging);

  // Only SqliteFailure is replaced with the unreadable text; StateError refusals and filesystem
  // errors pass through as they are.
  try {
    return readOpenCopy(copy, startThread);
  } catch (const SqliteFailure&) {
    refuse(kUnreadable);
  }
}

}  // namespace

// --- rows ---

LegacyRow::LegacyRow(std::shared_ptr<const QStringList> columns, QList<LegacyValue> values, const QString* damage)
    : _columns(std::move(columns)),
      _block(std::make_shared<const QList<LegacyValue>>(std::move(values))),
      _count(_block->size()),
      _damage(damage) {}

LegacyRow LegacyRow::of(std::initializer_list<std::pair<QString, LegacyValue>> cells) {
  QStringList columns;
  QList<LegacyValue> values;
  for (const auto& [column, value] : cells) {
    columns.append(column);
    values.append(value);
  }
  return LegacyRow(std::make_shared<const QStringList>(std::move(columns)), std::move(values));
}

const QStringList& LegacyRow::columns() const {
  static const QStringList none;
  return _columns ? *_columns : none;
}

const LegacyValue* LegacyRow::value(QStringView column) const {
  const qsizetype at = columns().indexOf(column);
  return at < 0 || at >= _count ? nullptr : &values()[size_t(at)];
}

// --- reader ---

const QString SqliteLegacyDatabaseReader::oversizedField =
    QStringLiteral("旧数据库中这条记录的字段超过 64 KB，可能已损坏，未迁入");

QCoro::Task<LegacyDatabaseSnapshot> SqliteLegacyDatabaseReader::read(QString databasePath) const {
  // Boxed: the worker's future keeps a copy of its result until its watcher is deleted on the
  // UI thread, and the last copy of 500,000 rows must not be freed there.
  const std::shared_ptr<LegacyDatabaseSnapshot> box =
      co_await onWorker([databasePath, startThread = _startThread] {
        return std::make_shared<LegacyDatabaseSnapshot>(readSnapshot(databasePath, startThread));
      });
  // Moving out of the box leaves it without the rows, so releasing it later frees nothing large.
  co_return std::move(*box);
}

// No journal file means nothing pending; a journal that cannot be opened throws. An empty or short
// journal is judged by the bytes it has, so an empty one counts as finished.
bool SqliteLegacyDatabaseReader::hasPendingRollback(const QString& databasePath) {
  QFile journal(databasePath + QStringLiteral("-journal"));
  if (!QFileInfo(journal.fileName()).isFile()) return false;
  if (!journal.open(QIODevice::ReadOnly))
    throw FileSystemError(QStringLiteral("cannot read the rollback journal"), journal.fileName());
  const QByteArray head = journal.read(kJournalHeaderBytes);
  journal.close();
  return std::any_of(head.begin(), head.end(), [](char byte) { return byte != 0; });
}

LegacyDatabaseSnapshot SqliteLegacyDatabaseReader::readSnapshot(const QString& databasePath,
                                                                const LegacyThreadStarter& startThread) {
  // Refuses a path containing NUL, a relative path, or anything that is not a regular file.
  if (databasePath.contains(QChar(0)) || !QDir::isAbsolutePath(databasePath) || !QFileInfo(databasePath).isFile())
    refuse(kChooseExisting);
  if (QFileInfo(databasePath).size() > maxFileBytes) refuse(kTooLarge);
  if (hasPendingRollback(databasePath)) refuse(kPendingRollback);

  // QTemporaryDir replaces the trailing XXXXXX with random characters, so each read gets a new
  // folder.
  QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/tovrin-legacy-XXXXXX"));
  if (!directory.isValid()) throw FileSystemError(QStringLiteral("cannot create a temporary folder"));
  // Removal is done explicitly below so its failure can be reported; auto-removal would fail
  // silently.
  directory.setAutoRemove(false);

  LegacyDatabaseSnapshot snapshot;
  std::exception_ptr failure;
  // The failure is held so the folder is removed before anything is rethrown.
  try {
    snapshot = copyAndRead(databasePath, directory.path(), startThread);
  } catch (...) {
    failure = std::current_exception();
  }
  // The connection is closed by now; the copy goes in every outcome.
  if (!directory.remove()) throw FileSystemError(QStringLiteral("cannot remove the temporary folder"), directory.path());
  // If removal fails, that error is thrown instead, and the read's result or failure is dropped.
  if (failure) std::rethrow_exception(failure);
  return snapshot;
}
