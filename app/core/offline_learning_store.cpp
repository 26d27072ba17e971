/*
 * Keeps the last signed-in identity and per-account documents as JSON files in a supplied
 * directory. Each public operation is queued through serial, and its file work is handed to
 * onWorker. The static helpers build a path (creating the folder), read with a size cap, and write
 * with writeFileAtomic.
 */
#include "core/offline_learning_store.h"

#include <QDir>
#include <QFile>

#include "core/errors.h"
#include "core/files.h"

namespace {

const QString kIdentityName = QStringLiteral("offline-profile");

QString accountName(qint64 accountId) { return QStringLiteral("learning-%1").arg(accountId); }

// A file that is already missing is not an error; only a failed removal throws, carrying the path.
void removeFile(const QString& path) {
  QFile file(path);
  if (file.exists() && !file.remove())
    throw FileSystemError(QStringLiteral("无法删除文件：%1").arg(file.errorString()), path);
}

}  // namespace

OfflineLearningStore::OfflineLearningStore(DirectoryProvider directory, Clock clock)
    : _directory(std::move(directory)), _clock(std::move(clock)) {}

// The provider is asked again on every call and the folder is ensured each time. For the name
// "learning-7" the path is "<folder>/tovrin-learning-7.json".
QString OfflineLearningStore::filePath(const DirectoryProvider& directory, const QString& name) {
  const QString folder = directory();
  ensureDirectory(folder);
  return folder + QStringLiteral("/tovrin-") + name + QStringLiteral(".json");
}

// A missing file gives none, a file over maxFileBytes throws StateError, and content that is not a
// JSON object throws FormatException.
std::optional<JsonObject> OfflineLearningStore::readDocument(const QString& path) {
  CappedRead read = readFileCapped(path, maxFileBytes);
  if (read.status == CappedRead::Missing) return std::nullopt;
  if (read.status == CappedRead::TooLarge)
    throw StateError(QStringLiteral("本机下载文件过大，请清理下载后重试"));
  JsonValue value = parseJson(read.data);
  if (!value.isObject()) throw FormatException(QStringLiteral("offline file is not a JSON object"));
  return value.toObject();
}

void OfflineLearningStore::writeDocument(const QString& path, const JsonValue& document) {
  writeFileAtomic(path, toJson(document));
}

QCoro::Task<void> OfflineLearningStore::rememberIdentity(JsonObject profile) {
  // The lambda holds its own copies of the provider and the profile, so it reads no member of the
  // store when it runs.
  return serial([directory = _directory, profile = std::move(profile)]() -> QCoro::Task<void> {
    const JsonValue& username = profile.value(QStringLiteral("username"));
    const JsonValue& role = profile.value(QStringLiteral("role"));
    // The id is kept as given; a null username or role falls back to a default.
    JsonObject record{
        {QStringLiteral("id"), profile.value(QStringLiteral("id"))},
        {QStringLiteral("username"),
         username.isNull() ? JsonValue(QStringLiteral("学习者")) : username},
        {QStringLiteral("role"), role.isNull() ? JsonValue(QStringLiteral("user")) : role},
    };
    co_await onWorker([directory, record = std::move(record)] {
      writeDocument(filePath(directory, kIdentityName), record);
    });
  });
}

QCoro::Task<std::optional<JsonObject>> OfflineLearningStore::identity() {
  return serial([directory = _directory]() -> QCoro::Task<std::optional<JsonObject>> {
    co_return co_await onWorker(
        [directory] { return readDocument(filePath(directory, kIdentityName)); });
  });
}

QCoro::Task<void> OfflineLearningStore::clearIdentity(qint64 accountId) {
  return serial([directory = _directory, accountId]() -> QCoro::Task<void> {
    co_await onWorker([directory, accountId] {
      // The account file is removed first, so if that throws, the identity record stays.
      removeFile(filePath(directory, accountName(accountId)));
      const QString identityPath = filePath(directory, kIdentityName);
      std::optional<JsonObject> record = readDocument(identityPath);
      // For accountId 42, the identity file is deleted only if its "id" equals JsonValue(42).
      if (record && record->value(QStringLiteral("id")) == JsonValue(accountId))
        removeFile(identityPath);
    });
  });
}

QCoro::Task<void> OfflineLearningStore::forgetIdentity() {
  return serial([directory = _directory]() -> QCoro::Task<void> {
    co_await onWorker([directory] { removeFile(filePath(directory, kIdentityName)); });
  });
}
