/*
 * Builds an SQLite file with the tables of the older local database: albums, media and sentence
 * records. The constructor creates or opens the file and makes those tables. insert writes one row
 * at a time through prepared statements cached by their SQL text, and close finalizes those
 * statements before closing the connection.
 */
#include "support/legacy_database_writer.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace {

// The columns carry no types, so SQLite stores each value with the type it was bound with, which
// insert picks from the variant.
const char* const kAlbums = "CREATE TABLE user_local_album (id, name, is_deleted, directory_path)";
const char* const kMedia =
    "CREATE TABLE user_local_media (id, album_id, file_name, file_path, is_deleted, created_at, subtitle_path, "
    "adjusted_subtitle_path, translated_subtitle_path)";
const char* const kRecords =
    "CREATE TABLE user_local_media_sentence_record (id, media_id, start_time, end_time, text, status, is_deleted, "
    "updated_at, translation, next_review, start_review_time, review_progress, last_review_time, attempt_count, "
    "correct_count, error_count, note, notes)";

// SQLITE_DONE and SQLITE_ROW count as success so that the result of sqlite3_step passes the same
// check.
void check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

LegacyDatabaseWriter::LegacyDatabaseWriter(const QString& path, Tables tables) {
  check(_db, sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        "open");
  if (tables != Tables::withoutAlbums) exec(QString::fromLatin1(kAlbums));
  // The media table is always made. Tables can only leave out the albums or the records table.
  exec(QString::fromLatin1(kMedia));
  if (tables != Tables::withoutRecords) exec(QString::fromLatin1(kRecords));
}

LegacyDatabaseWriter::~LegacyDatabaseWriter() { close(); }

void LegacyDatabaseWriter::close() {
  for (sqlite3_stmt* statement : std::as_const(_statements)) sqlite3_finalize(statement);
  _statements.clear();
  // Statements are finalized first so the connection closes at once. Setting _db to null makes a
  // second close, such as the destructor's after an explicit one, do nothing.
  if (_db) sqlite3_close_v2(_db);
  _db = nullptr;
}

void LegacyDatabaseWriter::exec(const QString& sql) {
  check(_db, sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), "exec");
}

void LegacyDatabaseWriter::insert(const QString& table, Cells cells) {
  QStringList columns;
  for (const auto& cell : cells) columns.append(cell.first);
  // Example: table user_local_album with cells id and name gives "INSERT INTO user_local_album
  // (id,name) VALUES (?,?)".
  const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, columns.join(u','), QStringList(columns.size(), QStringLiteral("?")).join(u','));
  // This is a reference into the map: a new SQL text adds an empty entry that prepare then fills.
  // The same columns in the same order reuse one statement, while a different order prepares
  // another.
  sqlite3_stmt*& statement = _statements[sql];
  if (!statement) check(_db, sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &statement, nullptr), "prepare");
  int at = 1;
  for (const auto& cell : cells) {
    const LegacyValue& value = cell.second;
    int code = SQLITE_OK;
    if (const auto* integer = std::get_if<qint64>(&value)) {
      code = sqlite3_bind_int64(statement, at, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      code = sqlite3_bind_double(statement, at, *real);
    } else if (const auto* text = std::get_if<QString>(&value)) {
      const QByteArray utf8 = text->toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` is destroyed
      // at the end of this branch, before the step.
      code = sqlite3_bind_text(statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (const auto* blob = std::get_if<QByteArray>(&value)) {
      code = sqlite3_bind_blob(statement, at, blob->constData(), int(blob->size()), SQLITE_TRANSIENT);
    } else {
      // Any other alternative of the value binds NULL.
      code = sqlite3_bind_null(statement, at);
    }
    check(_db, code, "bind");
    ++at;
  }
  check(_db, sqlite3_step(statement), "insert");
  // The statement is reset and its bindings cleared so the cached statement starts the next insert
  // with no leftover state or values.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}
