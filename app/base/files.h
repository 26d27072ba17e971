#pragma once

// Reading and writing whole files the way every store does: reads are capped so a huge or growing
// file cannot exhaust memory, and writes replace the old file only once the new one is complete.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <filesystem>
#include <memory>

struct CappedRead {
  enum Status { Ok, Missing, TooLarge };
  Status status = Missing;
  QByteArray data;  // only for Ok
};

// A file over `cap` bytes is refused from its size before anything is read, and at most cap + 1
// bytes are ever read, so a file that grows meanwhile is refused too. Only a missing file (or a
// link to nothing) is Missing; a directory, a device or any I/O failure throws FileSystemError.
CappedRead readFileCapped(const QString& path, qint64 cap);

// The same read for a parser that reads past the end: `size` bytes at `data`, then zeroes up to
// `capacity` (at least `padding` of them), in memory of their own that asks for large pages.
struct PaddedRead {
  CappedRead::Status status = CappedRead::Missing;
  std::shared_ptr<const char> data;  // only for Ok
  qsizetype size = 0;
  qsizetype capacity = 0;
  QByteArrayView bytes() const { return QByteArrayView(data.get(), size); }
};
PaddedRead readFilePadded(const QString& path, qint64 cap, qsizetype padding);

// Writes "<path>.next", flushes it to disk and renames it over `path`. On failure throws
// FileSystemError, removes "<path>.next" and leaves the old file untouched. The folder must exist.
void writeFileAtomic(const QString& path, QByteArrayView data);

// Replaces a file the user chose (an export): through a unique temporary name in the same folder,
// flushed, then renamed over it; a symbolic link is written through to its target.
void writeChosenFile(const QString& path, QByteArrayView data);

// Flushes a file's data to the disk (fsync); false on failure.
bool syncHandle(int handle);
// Makes a rename or a new entry in the folder of `path` survive a power cut. Best effort: not
// every file system allows it.
void syncDirectoryOf(const QString& path);

// Creates the folder and its parents when missing; throws FileSystemError when that fails.
void ensureDirectory(const QString& path);

// The user's text for a failure of the operating system's file operations (a folder that cannot
// be made, a full disk, a refused permission), whatever the system said in English.
QString fileSystemFailureText();
// FileSystemError and std::filesystem's own failures.
bool isFileSystemFailure(const std::exception& error);

// Conversions between Qt paths and std::filesystem paths in the platform's file-name encoding.
std::filesystem::path toFilesystemPath(const QString& path);
QString fromFilesystemPath(const std::filesystem::path& path);

// The same on a worker thread; failures reach the awaiter unchanged.
QCoro::Task<CappedRead> readFileCappedAsync(QString path, qint64 cap);
QCoro::Task<void> writeFileAtomicAsync(QString path, QByteArray data);
QCoro::Task<void> writeChosenFileAsync(QString path, QByteArray data);
