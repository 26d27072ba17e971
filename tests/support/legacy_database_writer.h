#pragma once

// Writes databases in the previous version's format with the SQLite C API, for the legacy import's
// tests and benchmark. Columns are declared without a type, so a test stores exactly the kind of
// value it gives (the text "7" stays text).

#include <QHash>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

#include "legacy_import/legacy_database.h"

struct sqlite3;
struct sqlite3_stmt;

class LegacyDatabaseWriter {
 public:
  using Cells = std::initializer_list<std::pair<QString, LegacyValue>>;
  enum class Tables { all, withoutRecords, withoutAlbums };

  // Creates the file (which must not exist yet) with the old tables; throws std::runtime_error on
  // any SQLite failure.
  explicit LegacyDatabaseWriter(const QString& path, Tables tables = Tables::all);
  ~LegacyDatabaseWriter();
  LegacyDatabaseWriter(const LegacyDatabaseWriter&) = delete;
  LegacyDatabaseWriter& operator=(const LegacyDatabaseWriter&) = delete;

  void exec(const QString& sql);
  void insert(const QString& table, Cells cells);
  void album(Cells cells) { insert(QStringLiteral("user_local_album"), cells); }
  void media(Cells cells) { insert(QStringLiteral("user_local_media"), cells); }
  void record(Cells cells) { insert(QStringLiteral("user_local_media_sentence_record"), cells); }
  // Closes the connection; the writer can no longer be used.
  void close();
  sqlite3* handle() const { return _db; }

 private:
  sqlite3* _db = nullptr;
  QHash<QString, sqlite3_stmt*> _statements;
};
