#pragma once

// A fresh application support directory per test, and a clock the test moves by hand.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "base/clock.h"

// Removed with everything in it when the object goes away.
class TempSupportDir {
 public:
  TempSupportDir();  // throws FileSystemError when the directory cannot be made

  QString path() const;
  QString filePath(const QString& relative) const;

  // Gives path(), or a folder below it that is not created (to test creation on first use).
  DirectoryProvider provider(const QString& subfolder = {}) const;

  // Creates parent folders as needed; throws FileSystemError on failure.
  void writeFile(const QString& relative, const QByteArray& bytes) const;
  // Throws FileSystemError when the file cannot be read.
  QByteArray readFile(const QString& relative) const;
  bool exists(const QString& relative) const;

 private:
  QTemporaryDir _dir;
};

// Starts at a fixed local time; copies of clock() follow set() and advance(), even after the
// FakeClock itself is gone.
class FakeClock {
 public:
  explicit FakeClock(QDateTime start = defaultStart());

  QDateTime now() const;
  void set(QDateTime time);
  void advance(qint64 ms);
  Clock clock() const;

  // 2024-03-15 10:00:00 local time.
  static QDateTime defaultStart();

 private:
  std::shared_ptr<QDateTime> _now;
};
