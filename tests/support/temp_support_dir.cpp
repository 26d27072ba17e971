/*
 * TempSupportDir wraps one QTemporaryDir and resolves every relative path against it; its file
 * helpers throw FileSystemError carrying the full target path. FakeClock keeps its time in a
 * shared QDateTime, so each Clock it hands out reads the same value that set() and advance()
 * change.
 */
#include "support/temp_support_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/errors.h"

TempSupportDir::TempSupportDir()
    : _dir(QDir::tempPath() + QStringLiteral("/mirevale-test-XXXXXX")) {
  // QTemporaryDir reports failure through isValid(), not by throwing.
  if (!_dir.isValid()) {
    throw FileSystemError(
        QStringLiteral("cannot create a temporary directory: ") + _dir.errorString(), _dir.path());
  }
}

QString TempSupportDir::path() const { return _dir.path(); }

QString TempSupportDir::filePath(const QString& relative) const { return _dir.filePath(relative); }

DirectoryProvider TempSupportDir::provider(const QString& subfolder) const {
  // The subfolder's path is computed here but nothing is created, e.g. "cache" gives path() +
  // "/cache".
  const QString dir = subfolder.isEmpty() ? path() : filePath(subfolder);
  // Captures the string by value, so the provider still answers after this object is gone.
  return [dir] { return dir; };
}

void TempSupportDir::writeFile(const QString& relative, const QByteArray& bytes) const {
  const QString target = filePath(relative);
  // Without the parent folders the open below would fail for a path like "a/b/c.txt".
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
    throw FileSystemError(QStringLiteral("cannot create the folder for ") + relative, target);
  }
  QFile file(target);
  // A short write counts as failure just like a failed open.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw FileSystemError(
        QStringLiteral("cannot write ") + relative + QStringLiteral(": ") + file.errorString(),
        target);
  }
}

QByteArray TempSupportDir::readFile(const QString& relative) const {
  const QString target = filePath(relative);
  QFile file(target);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileSystemError(
        QStringLiteral("cannot read ") + relative + QStringLiteral(": ") + file.errorString(),
        target);
  }
  return file.readAll();
}

bool TempSupportDir::exists(const QString& relative) const {
  return QFileInfo::exists(filePath(relative));
}

// The shared pointer lets clock() copies keep the time alive past this object.
FakeClock::FakeClock(QDateTime start) : _now(std::make_shared<QDateTime>(std::move(start))) {}

QDateTime FakeClock::now() const { return *_now; }

void FakeClock::set(QDateTime time) { *_now = std::move(time); }

void FakeClock::advance(qint64 ms) { *_now = _now->addMSecs(ms); }

Clock FakeClock::clock() const {
  // Captures the pointer, not the time, so later set() and advance() calls show through.
  return [now = _now] { return *now; };
}

QDateTime FakeClock::defaultStart() {
  return QDateTime(QDate(2024, 3, 15), QTime(10, 0), Qt::LocalTime);
}
