#pragma once

// The previous version's library brought into the local media library: a preview that finds the
// old media files, chooses their subtitles and ties the old per-sentence records to sentences,
// and the import that carries a preview out through the store, skipping what was imported before.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "base/ordered_map.h"
#include "legacy_import/legacy_database.h"
#include "library/local_media.h"

class LocalMediaStore;

// The value readings every rule of the import shares.
// A text value trimmed; anything else is the empty text.
QString legacyString(const LegacyValue* value);
// An integer as it is, or a text holding an optionally signed decimal integer (white space
// around allowed); anything else, a real number included, is absent.
std::optional<qint64> legacyInteger(const LegacyValue* value);
// The key that identifies an old media row across previews and imports: "k27v04:" and the
// compact JSON array of its "id", "created_at", trimmed "file_path" and "album_id".
QString legacyMediaKey(const LegacyRow& media);

struct LegacyUnmatchedRecord {
  QString id;    // the record's "id" as text
  QString text;  // its "text", trimmed
  QString reason;

  friend bool operator==(const LegacyUnmatchedRecord&, const LegacyUnmatchedRecord&) = default;
};

struct LegacyMediaPreview {
  QString key;
  QString title;  // the media's file name
  QString album;  // where it goes
  QString fileName;
  QString storedPath;
  std::optional<QString> resolvedPath;  // none: the file was not found
  QList<LocalSubtitle> subtitles;
  OrderedMap<int, LegacyRow> matched;  // sentence index -> the old record of that sentence
  QList<LegacyUnmatchedRecord> unmatched;
  QStringList warnings;
  bool alreadyImported = false;
  std::optional<QString> blockReason;

  bool isImportable() const { return resolvedPath && !blockReason && !alreadyImported; }
  // The new item built by the store for this media, with the old sentences and their learning
  // state: states, review times, progress, notes and practice counts by sentence index. Pure.
  LocalMediaItem restore(const LocalMediaItem& item) const;
};

struct LegacyImportPreview {
  QStringList albums;  // old album names to create, each once
  QList<LegacyMediaPreview> media;
  QList<LegacyUnmatchedRecord> unmatched;  // records whose media does not exist
  OrderedMap<QString, QString> invalidAlbums;  // album name -> why it is not imported

  int importableCount() const;
  int alreadyImported() const;
  int missing() const;
  int matchedRecords() const;
  int unmatchedRecords() const;
};

struct LegacyImportResult {
  int imported = 0;
  QStringList errors;  // one line per album or media that failed, in order
};

class LocalLegacyImporter {
 public:
  static constexpr int maxMediaDirectoryFiles = 100000;

  // `store` must outlive every call.
  explicit LocalLegacyImporter(LocalMediaStore& store,
                               std::shared_ptr<const LegacyDatabaseReader> reader =
                                   std::make_shared<SqliteLegacyDatabaseReader>());

  // Reads the database and the relocated folder and builds the preview on worker threads. Fails
  // only when the reader, the media folder or the store fails; problems of single media,
  // albums and records are in the preview.
  QCoro::Task<LegacyImportPreview> preview(QString databasePath, std::optional<QString> mediaDirectory);

  // Creates the preview's albums and imports the selected importable media one by one, calling
  // onProgress(done, total) after each. Fails only when listing the store fails first; every
  // other failure is an error line.
  QCoro::Task<LegacyImportResult> import(LegacyImportPreview preview, std::function<void(int, int)> onProgress,
                                         QSet<QString> selectedKeys);

 private:
  LocalMediaStore* _store;
  std::shared_ptr<const LegacyDatabaseReader> _reader;
};
