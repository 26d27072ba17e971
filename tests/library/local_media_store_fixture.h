/*
 * Gives each test a store on a fresh temporary support folder and a fake clock, plus helpers that
 * compute the store's paths on disk: its root, its index.json and each managed copy. Tests create
 * source files outside the store, import them, and read the index bytes or folder entries to check
 * what the store wrote. Failures come back as the user's message text, and the expected texts are
 * gathered in local_media_texts.
 */
#pragma once

// A store over a fresh temporary support folder, with media files made on the spot.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/errors.h"
#include "base/json.h"
#include "library/local_media_store.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

class LocalMediaStoreTest : public ::testing::Test {
 protected:
  QString root() const { return support.filePath(QStringLiteral("local_media")); }
  QString indexFile() const { return root() + QStringLiteral("/index.json"); }
  // For example, id "a1" with extension "mp3" gives <root>/files/a1.mp3.
  QString managedPath(const QString& id, const QString& extension) const {
    return root() + QStringLiteral("/files/") + id + QLatin1Char('.') + extension;
  }

  // A file outside the store, e.g. in the user's music folder.
  QString source(const QString& name, const QByteArray& bytes) const {
    const QString relative = QStringLiteral("outside/") + name;
    support.writeFile(relative, bytes);
    return support.filePath(relative);
  }

  LocalMediaItem importFile(const QString& name, const QByteArray& bytes, const QString& album = {},
                            LocalImportOptions options = {}) {
    LocalImportOutcome outcome =
        awaitTask(store.importFileResult(album, name, source(name, bytes), std::move(options)));
    // importFile expects a new item; re-importing known bytes needs importFileResult directly.
    EXPECT_TRUE(outcome.created) << name.toStdString();
    return outcome.item;
  }

  QByteArray indexBytes() const {
    QFile file(indexFile());
    // A missing or unreadable index reads as the marker "<no index>", so a comparison shows its
    // absence rather than empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no index>");
  }
  JsonObject indexJson() const { return parseJson(indexBytes()).toObject(); }
  void writeIndex(const QByteArray& bytes) const { support.writeFile(QStringLiteral("local_media/index.json"), bytes); }

  // The managed copies and screenshot files present, by name.
  QStringList entries(const QString& folder) const {
    // Hidden and system entries are listed too, sorted by name, so no stray file escapes a
    // comparison.
    return QDir(root() + QLatin1Char('/') + folder)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  }

  QList<LocalMediaItem> items() { return awaitTask(store.list()); }
  LocalMediaLibrary library() { return awaitTask(store.library()); }

  // The user's text of the task's failure, or "ok".
  template <class T>
  static QString failure(QCoro::Task<T>&& task) {
    try {
      awaitTask(std::move(task));
    } catch (const MirevaleError& error) {
      return error.message();
    }
    return QStringLiteral("ok");
  }

  TempSupportDir support;
  FakeClock clock;
  // Members are built in declaration order, so support and clock exist before the store takes
  // their provider and clock.
  LocalMediaStore store{support.provider(), clock.clock()};
};

namespace local_media_texts {
inline const QString fileSystem = QStringLiteral("本地媒体文件无法读写，请检查存储空间及文件权限");
inline const QString damaged = QStringLiteral("本地媒体记录损坏，请保留应用数据后重试");
inline const QString damagedLibrary = QStringLiteral("本地媒体专辑记录损坏，请保留应用数据后重试");
inline const QString tooLarge = QStringLiteral("本地媒体记录过大，暂时无法读取");
inline const QString full = QStringLiteral("本地媒体记录已达到大小限制，请先清理不需要的记录");
inline const QString albumName = QStringLiteral("专辑名称不能为空且不能超过 120 个字符");
inline const QString missingMedia = QStringLiteral("媒体文件不存在或内容为空，请重新选择");
}  // namespace local_media_texts
