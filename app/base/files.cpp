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

// Opens a file for a capped read: Missing, TooLarge from its size, or Ok with `file` open.
CappedRead::Status openCapped(QFile& file, const QString& path, qint64 cap) {
  Q_ASSERT(cap >= 0);
  const QFileInfo info(path);
  if (!info.exists()) return CappedRead::Missing;
  if (!info.isFile()) throw FileSystemError(QStringLiteral("not a regular file"), path);
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    if (!QFileInfo::exists(path)) return CappedRead::Missing;
    throw FileSystemError(QStringLiteral("cannot open file: %1").arg(file.errorString()), path);
  }
  return file.size() > cap ? CappedRead::TooLarge : CappedRead::Ok;
}

// Reads the open file into `buffer` (`resize(n)` keeps what was read and gives where the bytes
// go), at most cap + 1 bytes: one byte beyond the cap tells a file that grew since its size was
// taken (or whose size the system does not report) from one that fits. The count read.
template <class Buffer>
qint64 readCapped(QFile& file, const QString& path, qint64 cap, Buffer& buffer) {
  const qint64 limit = cap < std::numeric_limits<qint64>::max() ? cap + 1 : cap;
  qint64 room = std::min(file.size() + 1, limit);
  char* data = buffer.resize(room);
  qint64 total = 0;
  for (;;) {
    if (total == room) {
      if (total >= limit) break;
      room = std::min(limit, room * 2 + 4096);
      data = buffer.resize(room);
    }
    const qint64 count = file.read(data + total, room - total);
    if (count < 0) throw FileSystemError(QStringLiteral("cannot read file: %1").arg(file.errorString()), path);
    if (count == 0) break;
    total += count;
  }
  return total;
}

struct ByteArrayBuffer {
  QByteArray data;
  char* resize(qint64 size) {
    data.resize(size);
    return data.data();
  }
};

// Memory of its own for a read, zeroed. A large one is anonymous memory aligned for large pages
// and asking for them: every fresh page costs a fault when first written, a large page once for
// 512 small ones. A small read keeps small pages (a large one would be zeroed whole).
class PageBuffer {
 public:
  explicit PageBuffer(qsizetype padding) : _padding(size_t(padding)) {}
  ~PageBuffer() { release(); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* resize(qint64 size) {
    const size_t needed = size_t(size) + _padding;
    if (needed > _capacity) {
      const size_t capacity = needed < kLargeRead ? needed : (needed + kLarge - 1) & ~(kLarge - 1);
      char* data = allocate(capacity);
      if (_data) std::memcpy(data, _data, _size);
      release();
      _data = data;
      _capacity = capacity;
    }
    _size = size_t(size);
    return _data;
  }
  size_t capacity() const { return _capacity; }
  // Hands the memory over: the deleter frees it.
  std::shared_ptr<const char> take() {
    const size_t capacity = std::exchange(_capacity, 0);
    return std::shared_ptr<const char>(std::exchange(_data, nullptr), [capacity](const char* data) { dispose(data, capacity); });
  }

 private:
  static constexpr size_t kLarge = size_t(2) << 20;
  static constexpr size_t kLargeRead = 2 * kLarge;

  static char* allocate(size_t capacity) {
#ifdef __linux__
    if (capacity >= kLargeRead) {
      // Mapped with a large page's room to spare, then trimmed to an aligned start.
      void* mapped = mmap(nullptr, capacity + kLarge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) throw std::bad_alloc();
      const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
      const uintptr_t aligned = (begin + kLarge - 1) & ~(kLarge - 1);
      if (aligned > begin) munmap(mapped, aligned - begin);
      munmap(reinterpret_cast<void*>(aligned + capacity), begin + kLarge - aligned);
      madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
      return reinterpret_cast<char*>(aligned);
    }
#endif
    return new char[capacity]();
  }
  static void dispose(const char* data, size_t capacity) {
    if (!data) return;
#ifdef __linux__
    if (capacity >= kLargeRead) {
      munmap(const_cast<char*>(data), capacity);
      return;
    }
#endif
    delete[] data;
  }
  void release() { dispose(std::exchange(_data, nullptr), std::exchange(_capacity, 0)); }

  size_t _padding;
  char* _data = nullptr;
  size_t _capacity = 0;
  size_t _size = 0;
};

}  // namespace

CappedRead readFileCapped(const QString& path, qint64 cap) {
  QFile file;
  const CappedRead::Status status = openCapped(file, path, cap);
  if (status != CappedRead::Ok) return {status, {}};
  ByteArrayBuffer buffer;
  const qint64 total = readCapped(file, path, cap, buffer);
  if (total > cap) return {CappedRead::TooLarge, {}};
  buffer.data.resize(total);
  return {CappedRead::Ok, std::move(buffer.data)};
}

PaddedRead readFilePadded(const QString& path, qint64 cap, qsizetype padding) {
  QFile file;
  const CappedRead::Status status = openCapped(file, path, cap);
  if (status != CappedRead::Ok) return {status, {}, 0, 0};
  PageBuffer buffer(padding);
  const qint64 total = readCapped(file, path, cap, buffer);
  if (total > cap) return {CappedRead::TooLarge, {}, 0, 0};
  const qsizetype capacity = qsizetype(buffer.capacity());
  return {CappedRead::Ok, buffer.take(), qsizetype(total), capacity};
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
