/*
 * Test helpers for the legacy reader. LegacyTempTest points TMPDIR at its own folder for the
 * length of each test and fails the test if a "tovrin-legacy-*" entry is left there. fileBytes and
 * writeBytes read and write the case files. The legacy_texts strings are the failure messages the
 * tests compare against.
 */
#pragma once

// A private temporary directory for each test (the reader's copies land there) and old databases
// written with the SQLite C API.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/errors.h"
#include "legacy_import/legacy_database.h"
#include "support/await_task.h"
#include "support/failure_of.h"
#include "support/legacy_database_writer.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

using namespace Qt::StringLiterals;

namespace legacy_texts {
inline const QString chooseExisting = u"请选择存在的旧版数据库文件"_s;
inline const QString tooLarge = u"旧数据库超过 512 MB，请先在旧版备份并整理后再导入"_s;
inline const QString pendingRollback = u"旧数据库仍有未完成的回滚日志，请先在旧版正常打开并关闭后重新预览"_s;
inline const QString checkFailed = u"旧数据库校验失败，请选择完整备份"_s;
inline const QString noTables = u"所选数据库没有旧版本地专辑和媒体表"_s;
inline const QString missingColumns = u"旧数据库的本地媒体字段不完整，暂不能安全迁入，请选择完整的旧版数据库"_s;
inline const QString tooManyRows = u"旧数据库记录过多，请先拆分备份"_s;
inline const QString unreadable = u"旧数据库无法读取，请关闭旧版，并选择完整的 SQLite 数据库及其同目录日志"_s;
}  // namespace legacy_texts

class LegacyTempTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Saved before changing, so TearDown can restore the caller's environment, including TMPDIR
    // being unset.
    _savedTemp = qgetenv("TMPDIR");
    _hadTemp = qEnvironmentVariableIsSet("TMPDIR");
    QDir().mkpath(systemTemp());
    // Pointing TMPDIR here is what makes the program's temporary copies visible to leftovers().
    qputenv("TMPDIR", systemTemp().toUtf8());
  }
  void TearDown() override {
    EXPECT_EQ(leftovers(), QStringList()) << "a temporary copy was left behind";
    if (_hadTemp) qputenv("TMPDIR", _savedTemp); else qunsetenv("TMPDIR");
  }

  // What the program sees as the system's temporary directory during the test.
  QString systemTemp() const { return dir.filePath(u"system-temp"_s); }
  QStringList leftovers() const {
    // Hidden entries count too, so a dot-named copy is still caught.
    return QDir(systemTemp()).entryList({u"tovrin-legacy-*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  QString path(const QString& relative) const { return dir.filePath(relative); }

  TempSupportDir dir;

 private:
  QByteArray _savedTemp;
  bool _hadTemp = false;
};

inline QByteArray fileBytes(const QString& path) {
  QFile file(path);
  // An unreadable file reads as "<missing>", so a comparison fails with a readable value instead
  // of an empty array.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // An ASSERT here ends only this helper; the calling test goes on.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}
