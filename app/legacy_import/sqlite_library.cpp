/*
 * Loads the system SQLite library at run time and fills SqliteLibrary's function pointers from it.
 * get runs load once through a function-local static, so every caller receives the same table or
 * the same null.
 */
#include "legacy_import/sqlite_library.h"

#include <QLibrary>
#include <QtGlobal>

namespace {

// Casts the resolved symbol to the pointer's own type and logs the missing name when it is absent.
template <class F>
bool resolve(QLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.resolve(name));
  if (!function) qWarning("SQLite has no %s: %s", name, qPrintable(library.errorString()));
  return function != nullptr;
}

const SqliteLibrary* load() {
  // Static, because the address returned must outlive this call.
  static SqliteLibrary api;
  QLibrary library(QStringLiteral("sqlite3"), 0);  // never unloaded: the functions stay in use
  if (!library.load()) {
    qWarning("SQLite is not available: %s", qPrintable(library.errorString()));
    return nullptr;
  }
  // The && chain stops at the first missing function. The table may then be partly filled, but
  // null is returned.
  const bool all = resolve(library, "sqlite3_open_v2", api.open_v2) &&
                   resolve(library, "sqlite3_close_v2", api.close_v2) &&
                   resolve(library, "sqlite3_db_config", api.db_config) &&
                   resolve(library, "sqlite3_enable_load_extension", api.enable_load_extension) &&
                   resolve(library, "sqlite3_exec", api.exec) && resolve(library, "sqlite3_errcode", api.errcode) &&
                   resolve(library, "sqlite3_prepare_v2", api.prepare_v2) &&
                   resolve(library, "sqlite3_finalize", api.finalize) && resolve(library, "sqlite3_step", api.step) &&
                   resolve(library, "sqlite3_column_count", api.column_count) &&
                   resolve(library, "sqlite3_column_name", api.column_name) &&
                   resolve(library, "sqlite3_column_type", api.column_type) &&
                   resolve(library, "sqlite3_column_int64", api.column_int64) &&
                   resolve(library, "sqlite3_column_double", api.column_double) &&
                   resolve(library, "sqlite3_column_text", api.column_text) &&
                   resolve(library, "sqlite3_column_blob", api.column_blob) &&
                   resolve(library, "sqlite3_column_bytes", api.column_bytes);
  return all ? &api : nullptr;
}

}  // namespace

const SqliteLibrary* SqliteLibrary::get() {
  // Function-local static initialisation runs once even when the first calls come from several
  // threads.
  static const SqliteLibrary* const loaded = load();
  return loaded;
}
