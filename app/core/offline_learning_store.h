#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/async.h"
#include "core/clock.h"
#include "core/json.h"

// Per-account downloads and offline answers, and the identity of the last signed-in account,
// each in its own JSON file in the application support directory. Nothing is kept in memory:
// every operation re-reads its file, one operation at a time.
class OfflineLearningStore {
 public:
  static constexpr qint64 maxFileBytes = 20 * 1024 * 1024;

  OfflineLearningStore(DirectoryProvider directory, Clock clock);

  // Replaces the identity record with the profile's id, username and role.
  QCoro::Task<void> rememberIdentity(JsonObject profile);
  // The identity record, or none when there is no file.
  QCoro::Task<std::optional<JsonObject>> identity();
  // Removes the account's document and, when it names this account, the identity record.
  QCoro::Task<void> clearIdentity(qint64 accountId);
  // Removes the identity record whatever account it names: new tokens of an account not yet
  // known must never restore an older account's session.
  QCoro::Task<void> forgetIdentity();

  // Path of "tovrin-<name>.json" in the support directory, creating the directory.
  static QString filePath(const DirectoryProvider& directory, const QString& name);
  // Bounded read of one file: none when missing; the content must be a JSON object.
  static std::optional<JsonObject> readDocument(const QString& path);
  static void writeDocument(const QString& path, const JsonValue& document);

 private:
  template <class F>
  auto serial(F operation) {
    return _serial.run(std::move(operation));
  }

  DirectoryProvider _directory;
  Clock _clock;
  SerialQueue _serial;
};
