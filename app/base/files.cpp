#include "base/files.h"

#include "base/async.h"
#include "base/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

QString lastSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString fileSystemFailureText() { return QStringLiteral("文件读取或保存失败，请检查文件权限和可用空间"); }

bool isFileSystemFailure(const std::exception& error) {
  return dynamic_cast<const FileSystemError*>(&error) != nullptr ||
         dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr;
}

bool syncHandle(int handle) {
#ifdef Q_OS_WIN
  return _commit(handle) == 0;
#else
  return ::fsync(handle) == 0;
#endif
}

void syncDirectoryOf(const QString& path) {
#ifndef Q_OS_WIN
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  const int handle = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
#else
  Q_UNUSED(path);
#endif
}

std::filesystem::path toFilesystemPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFilesystemPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

namespace {

// Fresh memory costs a fault for every page first written; a large buffer filled at once asks
// for large pages (a hint: the system may give small ones).
void adviseLargePages(char* data, size_t size) {
#ifdef __linux__
  constexpr uintptr_t large = uintptr_t(2) << 20;
  if (size < 2 * large) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + large - 1) & ~(large - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(large - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  Q_UNUSED(data);
  Q_UNUSED(size);
#endif
}

}  // namespace

CappedRead readFileCapped(const QString& path, qint64 cap, qsizetype spare) {
  Q_ASSERT(cap >= 0);
  const QFileInfo info(path);
  if (!info.exists()) return {CappedRead::Missing, {}};
  if (!info.isFile()) throw FileSystemError(QStringLiteral("not a regular file"), path);

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    if (!QFileInfo::exists(path)) return {CappedRead::Missing, {}};
    throw FileSystemError(QStringLiteral("cannot open file: %1").arg(file.errorString()), path);
  }
  const qint64 size = file.size();
  if (size > cap) return {CappedRead::TooLarge, {}};

  // One byte beyond the cap tells a file that grew since its size was taken (or whose size the
  // system does not report) from one that fits.
  const qint64 limit = cap < std::numeric_limits<qint64>::max() ? cap + 1 : cap;
  QByteArray data;
  data.reserve(std::min(size + 1, limit) + spare);
  adviseLargePages(data.data(), size_t(data.capacity()));
  data.resize(std::min(size + 1, limit));
  qint64 total = 0;
  for (;;) {
    if (total == data.size()) {
      if (total >= limit) break;
      data.resize(std::min(limit, data.size() * 2 + 4096));
    }
    const qint64 count = file.read(data.data() + total, data.size() - total);
    if (count < 0)
      throw FileSystemError(QStringLiteral("cannot read file: %1").arg(file.errorString()), path);
    if (count == 0) break;
    total += count;
  }
  if (total > cap) return {CappedRead::TooLarge, {}};
  data.resize(total);
  return {CappedRead::Ok, std::move(data)};
}

void writeFileAtomic(const QString& path, QByteArrayView data) {
  const QString next = path + QStringLiteral(".next");
  QFile file(next);
  bool opened = false;
  const auto fail = [&](const QString& reason) {
    file.close();
    if (opened) QFile::remove(next);
    throw FileSystemError(QStringLiteral("cannot write file: %1").arg(reason), path);
  };

  // A ".next" left by an interrupted write is replaced, never written through (it could be a
  // link to somewhere else).
  QFile::remove(next);
  // A file someone restricted (a secret kept 0600) stays restricted after being replaced.
  const QFileInfo old(path);
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered;
  if (!(old.isFile() ? file.open(mode, old.permissions()) : file.open(mode))) fail(file.errorString());
  opened = true;

  qint64 written = 0;
  while (written < data.size()) {
    const qint64 count = file.write(data.data() + written, data.size() - written);
    if (count <= 0) fail(file.errorString());
    written += count;
  }
  if (!file.flush()) fail(file.errorString());
  if (!syncHandle(file.handle())) fail(lastSystemError());
  file.close();
  if (file.error() != QFileDevice::NoError) fail(file.errorString());

  std::error_code error;
  std::filesystem::rename(toFilesystemPath(next), toFilesystemPath(path), error);
  if (error) fail(QString::fromStdString(error.message()));
  syncDirectoryOf(path);
}

void ensureDirectory(const QString& path) {
  if (!QDir().mkpath(path)) throw FileSystemError(QStringLiteral("cannot create folder"), path);
}

// The work is a named local: GCC 12 destroys some temporaries inside a co_await operand twice.
QCoro::Task<CappedRead> readFileCappedAsync(QString path, qint64 cap) {
  auto work = [path = std::move(path), cap] { return readFileCapped(path, cap); };
  CappedRead result = co_await onWorker(std::move(work));
  co_return result;
}

QCoro::Task<void> writeFileAtomicAsync(QString path, QByteArray data) {
  auto work = [path = std::move(path), data = std::move(data)] { writeFileAtomic(path, data); };
  co_await onWorker(std::move(work));
}

void writeChosenFile(const QString& path, QByteArrayView data) {
  // A unique temporary name beside the file, so a file of the user's is never in the way; a
  // link is written through to its target and stays a link.
  QString target = path;
  const QFileInfo info(path);
  if (info.isSymLink()) target = info.symLinkTarget();
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly))
    throw FileSystemError(QStringLiteral("cannot write file: %1").arg(file.errorString()), path);
  if (file.write(data.data(), data.size()) != data.size() || !file.commit())
    throw FileSystemError(QStringLiteral("cannot write file: %1").arg(file.errorString()), path);
}

QCoro::Task<void> writeChosenFileAsync(QString path, QByteArray data) {
  auto work = [path = std::move(path), data = std::move(data)] { writeChosenFile(path, data); };
  co_await onWorker(std::move(work));
}
