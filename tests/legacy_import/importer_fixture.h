/*
 * An importer test fixture: db() writes an old library's database under the test folder, and
 * preview() runs the real importer over it after closing that writer. The store and importer sit
 * on a temporary support folder. srtOf renders cues as subtitle file bytes.
 */
#pragma once

// An old library on disk (its database written with the SQLite C API) and the real store over a
// temporary support folder.

#include <memory>
#include <optional>

#include "legacy_fixture.h"
#include "legacy_import/local_legacy_importer.h"
#include "library/local_media_store.h"

class LegacyImporterTest : public LegacyTempTest {
 protected:
  QString database() const { return path(u"old/tovrin_1.db"_s); }
  // The folder and writer are made on first use, so a test that never writes rows gets no database
  // file.
  LegacyDatabaseWriter& db() {
    if (!_writer) {
      QDir().mkpath(path(u"old"_s));
      _writer = std::make_unique<LegacyDatabaseWriter>(database());
    }
    return *_writer;
  }
  LegacyImportPreview preview(std::optional<QString> mediaFolder = std::nullopt) {
    db().close();
    return awaitTask(importer.preview(database(), std::move(mediaFolder)));
  }
  // A file below the test's folder; the path it was written to.
  QString file(const QString& relative, const QByteArray& bytes = "media bytes") {
    writeBytes(path(relative), bytes);
    return path(relative);
  }

  // A missing title records a failure and returns a static empty entry, so the caller's reference
  // stays valid.
  static const LegacyMediaPreview& named(const LegacyImportPreview& preview, const QString& title) {
    for (const LegacyMediaPreview& media : preview.media) {
      if (media.title == title) return media;
    }
    static const LegacyMediaPreview none;
    ADD_FAILURE() << "no media " << title.toStdString();
    return none;
  }
  static QSet<QString> importableKeys(const LegacyImportPreview& preview) {
    QSet<QString> keys;
    for (const LegacyMediaPreview& media : preview.media) {
      if (media.isImportable()) keys.insert(media.key);
    }
    return keys;
  }

  // These are declared in this order because each member is built from the one before it.
  TempSupportDir support;
  LocalMediaStore store{support.provider()};
  LocalLegacyImporter importer{store};

 private:
  std::unique_ptr<LegacyDatabaseWriter> _writer;
};

inline QByteArray srtOf(const QList<LocalSubtitle>& cues) {
  // Hours, minutes, seconds and milliseconds: 3723004 ms gives "01:02:03,004".
  auto time = [](qint64 ms) {
    return QString::asprintf("%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  };
  QString out;
  for (qsizetype i = 0; i < cues.size(); ++i) {
    out += QString::number(i + 1) + u'\n' + time(cues[i].startMs()) + u" --> "_s + time(cues[i].endMs()) + u'\n' +
           cues[i].text() + u"\n\n"_s;
  }
  return out.toUtf8();
}
