/*
 * Builds a preview of what the previous version's library would bring over, then imports the
 * chosen part of it into the local media store. A preview reads the database snapshot through the
 * reader while a worker lists the relocated media folder. PreviewBuilder then pairs media rows
 * with their albums and finds each media file through LegacyPaths. It takes subtitles from a
 * subtitle file or rebuilds them from study records, and matches the records to sentences. Each
 * media row gets a key built from its id, creation value, path and album id, and keys already on
 * stored items mark media as imported. import creates the preview's albums, copies each selected
 * importable media, and restores the matched records' study state onto the new item through
 * LegacyMediaPreview::restore.
 */
#include "legacy_import/local_legacy_importer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/async.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/white_space.h"
#include "library/local_media_importer.h"
#include "library/local_media_store.h"
#include "library/local_subtitles.h"

namespace {

namespace fs = std::filesystem;

// Album name given to media whose album row is missing from the snapshot; blockReason puts it
// through the same name check as any album name.
const QString kUnassignedAlbum = QStringLiteral("旧版未归属专辑");
// Refusal text shared by a subtitle file without a subtitle extension and by a media row or
// resolved file without a media extension.
const QString kUnsupported = QStringLiteral("媒体格式暂不支持");

// A found file is read as subtitles only when its own name (a link's target's) says it is one.
QList<LocalSubtitle> readSubtitleFile(const QString& path) {
  const QString name = localFileName(path);
  // The extension comes from the path handed in, which for a resolved path is already a link's
  // target; readSubtitles and readTranslation catch the FormatException and turn it into a
  // warning.
  if (!localSubtitleExtensions().contains(localExtension(name))) throw FormatException(kUnsupported);
  return readLocalSubtitlesNow(path, name);
}

// --- values ---

// Values that Dart-like map keys would treat as equal get the same key: an integral real equals
// the integer.
QString valueKey(const LegacyValue* value) {
  // A missing column and a stored null share the key "n", so media with a null or missing album_id
  // find an album whose id is null or missing.
  if (!value) return QStringLiteral("n");
  // Each kind has its own prefix, so the integer 5 ("i5") and the text "5" ("t5") never collide.
  if (const auto* integer = std::get_if<qint64>(value)) return u'i' + QString::number(*integer);
  if (const auto* real = std::get_if<double>(value)) {
    // 5.0 gives "i5", the same key as the integer 5. The bound keeps the qint64 conversion in
    // range, and anything larger or fractional, such as 2.5, keeps an "r" key in shortest form.
    if (*real == std::trunc(*real) && std::fabs(*real) < 9.2e18) return u'i' + QString::number(qint64(*real));
    return u'r' + formatShortestDouble(*real);
  }
  if (const auto* text = std::get_if<QString>(value)) return u't' + *text;
  // A blob becomes its hex digits, so the bytes 01 FF key as "b01ff".
  if (const auto* blob = std::get_if<QByteArray>(value)) return u'b' + QString::fromLatin1(blob->toHex());
  return QStringLiteral("n");
}

// A value as a report shows it.
QString displayText(const LegacyValue* value) {
  // Only for reports and warnings: the forms are not distinct per kind, so the integer 5 and the
  // text "5" both show as 5.
  if (!value) return QStringLiteral("null");
  if (const auto* integer = std::get_if<qint64>(value)) return QString::number(*integer);
  if (const auto* real = std::get_if<double>(value)) return formatShortestDouble(*real);
  if (const auto* text = std::get_if<QString>(value)) return *text;
  if (std::holds_alternative<QByteArray>(*value)) return QStringLiteral("blob");
  return QStringLiteral("null");
}

// A name is refused when it is over the store's length limit or holds a NUL character; an empty
// name passes here and is handled by the callers.
bool isInvalidAlbum(const QString& name) { return name.size() > LocalMediaStore::maxAlbumNameLength || name.contains(QChar(0)); }

// Trimmed, every run of white space one space.
QString normalizedText(const QString& text) {
  // Trimming first means a leading or trailing run never emits a space; inside, "a \t\n b" becomes
  // "a b". What counts as space is isLocalSpace's decision.
  const QStringView trimmed = trimUnicodeWhiteSpaceAndBom(text);
  QString out;
  out.reserve(trimmed.size());
  bool space = false;
  for (const QChar c : trimmed) {
    if (isLocalSpace(c.unicode())) {
      space = true;
      continue;
    }
    // The pending space is written only before the next non-space character, so each run collapses
    // to one space.
    if (space) out += u' ';
    space = false;
    out += c;
  }
  return out;
}

void appendJsonString(QString& out, const QString& text) {
  out += u'"';
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'"': out += QStringLiteral("\\\""); break;
      case u'\\': out += QStringLiteral("\\\\"); break;
      case u'\b': out += QStringLiteral("\\b"); break;
      case u'\f': out += QStringLiteral("\\f"); break;
      case u'\n': out += QStringLiteral("\\n"); break;
      case u'\r': out += QStringLiteral("\\r"); break;
      case u'\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20) out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else out += c;
    }
  }
  out += u'"';
}

// One element of the key: an integer as digits, a text as a JSON string, a real in its one
// shortest form; null, a blob and a missing column as null.
void appendKeyValue(QString& out, const LegacyValue* value) {
  // Unlike valueKey, a real stays a real here, and a blob is written as null like a missing
  // column, so two media differing only in blob values share that part of the key.
  if (value) {
    if (const auto* integer = std::get_if<qint64>(value)) return void(out += QString::number(*integer));
    if (const auto* real = std::get_if<double>(value)) return void(out += formatShortestDouble(*real));
    if (const auto* text = std::get_if<QString>(value)) return appendJsonString(out, *text);
  }
  out += QStringLiteral("null");
}

// A column looked up once per table: rows of one table share their column list.
class Field {
 public:
  explicit Field(QString name) : _name(std::move(name)) {}
  // The cache is keyed on the address of the row's column list; a row of another table carries
  // another list, which triggers a fresh indexOf. The members are mutable and written without
  // locking, so one Field must not be used by two threads at once.
  const LegacyValue* of(const LegacyRow& row) const {
    if (&row.columns() != _columns) {
      _columns = &row.columns();
      _index = _columns->indexOf(_name);
    }
    // A negative index (no such column) or one past a short row's values gives null rather than
    // reading out of range.
    return _index < 0 || size_t(_index) >= row.values().size() ? nullptr : &row.values()[size_t(_index)];
  }

 private:
  QString _name;
  mutable const QStringList* _columns = nullptr;
  mutable qsizetype _index = -1;
};

// --- paths ---

bool isNetworkPath(const QString& path) {
  // Two leading separators of either kind, as in "//host/share" or "\\host\share", mark a network
  // path; one leading separator does not.
  auto separator = [](QChar c) { return c == u'/' || c == u'\\'; };
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

bool hasDriveLetter(const QString& path) {
  // An ASCII letter followed by a colon, as in "C:media\a.mp4"; resolve never joins such a path to
  // the database folder.
  return path.size() >= 2 && path[1] == u':' && path[0].unicode() < 0x80 && path[0].isLetter();
}

// The regular file a path names, made absolute; a link is followed to its end and names its
// target, so the name checked later is the target's own. A device, a FIFO, a folder or a dangling
// link is nothing.
std::optional<QString> regularFile(const QString& path) {
  const QFileInfo info(path);
  // A path that is not a link is taken as it is, but only when it names a regular file.
  if (!info.isSymLink()) return info.isFile() ? std::optional(info.absoluteFilePath()) : std::nullopt;
  // canonicalFilePath follows every link in the chain and is empty when the chain dangles, so a
  // link always yields its final target.
  const QString target = info.canonicalFilePath();
  if (target.isEmpty() || !QFileInfo(target).isFile()) return std::nullopt;
  return target;
}

// Where the old media files are found: as stored, next to the database, or in the folder they
// were moved to.
class LegacyPaths {
 public:
  static LegacyPaths create(const QString& databasePath, const std::optional<QString>& mediaDirectory) {
    LegacyPaths paths;
    paths._databaseFolder = QFileInfo(databasePath).absolutePath();
    // Without a relocated folder only the stored path and the database folder are tried, and
    // nothing is listed.
    if (!mediaDirectory) return paths;
    if (!QFileInfo(*mediaDirectory).isDir()) throw StateError(QStringLiteral("重新定位的媒体目录不存在"));
    paths._mediaFolder = *mediaDirectory;
    QStringList files;
    std::error_code error;
    // The iterator reports failures through `error`; the loop stops on the first one, and the
    // check after it turns that into a FileSystemError.
    fs::recursive_directory_iterator it(toFilesystemPath(*mediaDirectory), error), end;
    for (; !error && it != end; it.increment(error)) {
      // The entry's type as listed: no stat per file; a link is never a regular file here.
      if (it->is_symlink(error) || error || !it->is_regular_file(error)) continue;
      // The check runs before appending, so exactly maxMediaDirectoryFiles regular files are
      // accepted and one more fails the whole preview.
      if (files.size() == LocalLegacyImporter::maxMediaDirectoryFiles)
        throw StateError(QStringLiteral("目录文件过多，请选择更具体的媒体目录"));
      files.append(fromFilesystemPath(it->path()));
    }
    if (error) throw FileSystemError(QStringLiteral("cannot list the media folder"), *mediaDirectory);
    // Sized once: growing the index file by file rehashes it again and again.
    paths._byName.reserve(files.size());
    // Maps each bare file name to every listed path bearing it; resolve uses a name only when
    // exactly one path carries it.
    for (const QString& path : std::as_const(files)) paths._byName[localFileName(path)].append(path);
    return paths;
  }

  // The file to read for a stored path, or none when it is nowhere or not one file for sure. A
  // network path is never probed itself; only the rules that look inside the relocated folder
  // apply to it.
  std::optional<QString> resolve(const QString& path, const QString& albumDirectory, const QString& fileName) const {
    // The tries run in order: the stored absolute path, then a relative path under the database
    // folder, then the relocated folder. The first regular file found wins.
    if (!isNetworkPath(path)) {
      if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
        if (const std::optional<QString> file = regularFile(path)) return file;
      }
      if (!path.isEmpty() && !QDir::isAbsolutePath(path) && !hasDriveLetter(path)) {
        if (const std::optional<QString> file = regularFile(_databaseFolder + u'/' + path)) return file;
      }
    }
    if (!_mediaFolder) return std::nullopt;

    QString p = path;
    p.replace(u'\\', u'/');
    QString d = albumDirectory;
    d.replace(u'\\', u'/');
    while (d.endsWith(u'/')) d.chop(1);
    QStringList candidates;
    // When the stored path lies inside the album's stored folder, the remainder is tried under the
    // relocated folder both directly and below the album folder's own last name. For album
    // "D:\Media\Show" and path "D:\Media\Show\s1\e1.mp4" the candidates are "s1/e1.mp4" and
    // "Show/s1/e1.mp4". The prefix match is case-sensitive.
    if (!d.isEmpty() && p.startsWith(d + u'/')) {
      const QString rest = p.mid(d.size() + 1);
      candidates = {rest, d.section(u'/', -1) + u'/' + rest};
    }
    QStringList found;
    for (const QString& candidate : std::as_const(candidates)) {
      // A candidate with a ".." component is skipped, so no candidate steps above the relocated
      // folder.
      if (candidate.split(u'/').contains(QStringLiteral(".."))) continue;
      const std::optional<QString> file = regularFile(*_mediaFolder + u'/' + candidate);
      // Both candidates may resolve to the same target; counting it once keeps that from looking
      // ambiguous.
      if (file && !found.contains(*file)) found.append(*file);
    }
    if (found.size() == 1) return found.first();
    // Two different files are ambiguous: the name index is not consulted then, and the media stays
    // unresolved.
    if (found.size() > 1) return std::nullopt;
    // The last resort is the bare file name anywhere in the listed folder, used only when exactly
    // one listed path has it.
    const QStringList named = _byName.value(fileName);
    if (named.size() == 1) return named.first();
    return std::nullopt;
  }

 private:
  QString _databaseFolder;
  std::optional<QString> _mediaFolder;
  QHash<QString, QStringList> _byName;
};

// --- preview ---

struct Columns {
  Field id{QStringLiteral("id")};
  Field name{QStringLiteral("name")};
  Field directoryPath{QStringLiteral("directory_path")};
  Field albumId{QStringLiteral("album_id")};
  Field fileName{QStringLiteral("file_name")};
  Field filePath{QStringLiteral("file_path")};
  Field subtitlePath{QStringLiteral("subtitle_path")};
  Field adjustedSubtitlePath{QStringLiteral("adjusted_subtitle_path")};
  Field translatedSubtitlePath{QStringLiteral("translated_subtitle_path")};
  Field mediaId{QStringLiteral("media_id")};
  Field startTime{QStringLiteral("start_time")};
  Field endTime{QStringLiteral("end_time")};
  Field text{QStringLiteral("text")};
  Field translation{QStringLiteral("translation")};
  Field updatedAt{QStringLiteral("updated_at")};
  Field isDeleted{QStringLiteral("is_deleted")};

  // A row is deleted only when is_deleted reads as a non-zero integer, and a text such as "1"
  // counts. A missing, null, real or unreadable flag leaves the row live.
  bool deleted(const LegacyRow& row) const {
    const std::optional<qint64> flag = legacyInteger(isDeleted.of(row));
    return flag && *flag != 0;
  }
};

// The id is the display form of the raw value, and the text is the trimmed text column, empty when
// that column is not text.
LegacyUnmatchedRecord unmatchedRecord(const Columns& columns, const LegacyRow& record, QString reason) {
  return {displayText(columns.id.of(record)), legacyString(columns.text.of(record)), std::move(reason)};
}

// For start 1000, end 2500 and text "hello world" the key is "1000:2500:hello world"; callers pass
// normalized text so spacing differences do not split keys.
QString sentenceKey(qint64 start, qint64 end, const QString& normalized) {
  return QString::number(start) + u':' + QString::number(end) + u':' + normalized;
}

class PreviewBuilder {
 public:
  PreviewBuilder(const LegacyPaths& paths, const QSet<QString>& importedKeys)
      : _paths(paths), _importedKeys(importedKeys) {}

  LegacyImportPreview build(const LegacyDatabaseSnapshot& snapshot) {
    LegacyImportPreview preview;
    // Album rows by id; a later row of an id replaces the earlier one in its place.
    OrderedMap<QString, LegacyRow> albums;
    QSet<QString> deletedAlbums;
    for (const LegacyRow& row : snapshot.albums) {
      const QString id = valueKey(_columns.id.of(row));
      // A deleted row only records its id; it does not remove a live row of the same id, which
      // stays in `albums`.
      if (_columns.deleted(row)) deletedAlbums.insert(id);
      else albums.insert(id, row);
    }
    QSet<QString> mediaIds;
    // Every media id is collected, deleted rows included, so a record of a deleted media is not
    // reported as unmatched. It is filed under that id, but no job is built for a deleted media,
    // so it appears in no list.
    for (const LegacyRow& row : snapshot.media) mediaIds.insert(valueKey(_columns.id.of(row)));

    QHash<QString, QList<LegacyRow>> recordsByMedia;
    for (const LegacyRow& record : snapshot.records) {
      if (_columns.deleted(record)) continue;
      const LegacyValue* mediaId = _columns.mediaId.of(record);
      const QString key = valueKey(mediaId);
      // A record whose media row is absent is reported at the top level of the preview: with its
      // damage text when the row is damaged, otherwise with the missing media id.
      if (!mediaIds.contains(key)) {
        preview.unmatched.append(unmatchedRecord(
            _columns, record,
            record.damaged() ? record.damage()
                             : QStringLiteral("旧媒体 #%1 不存在，无法归入新媒体").arg(displayText(mediaId))));
      } else {
        recordsByMedia[key].append(record);
      }
    }

    QList<MediaJob> jobs;
    for (const LegacyRow& row : snapshot.media) {
      // Media rows that are deleted or belong to a deleted album get no preview. `&row` points
      // into the snapshot, which outlives the blocking build.
      if (_columns.deleted(row) || deletedAlbums.contains(valueKey(_columns.albumId.of(row)))) continue;
      jobs.append({&row, recordsByMedia.value(valueKey(_columns.id.of(row)))});
    }
    preview.media = buildMedia(jobs, albums);

    QSet<QString> seen;
    // Albums are listed in the order their ids first appear, each name once. A damaged album is
    // reported under its name, or "#id" when the name is empty, and an unnamed album is not listed
    // at all.
    for (const auto& [id, row] : albums) {
      const QString name = legacyString(_columns.name.of(row));
      if (row.damaged()) {
        preview.invalidAlbums.insert(name.isEmpty() ? u'#' + displayText(_columns.id.of(row)) : name, row.damage());
        continue;
      }
      if (name.isEmpty()) continue;
      if (isInvalidAlbum(name)) {
        preview.invalidAlbums.insert(name, QStringLiteral("名称超过 120 个字符或含无效字符，请在旧版修改后重试"));
        continue;
      }
      if (!seen.contains(name)) preview.albums.append(name);
      seen.insert(name);
    }
    return preview;
  }

 private:
  // A job pairs a media row with the live records filed under its id; the records are copied so
  // each worker can sort its own.
  struct MediaJob {
    const LegacyRow* row;
    QList<LegacyRow> records;
  };

  // Each media is independent of the others: built on all cores, each with its own column cache,
  // in the order of the rows. An unexpected failure reaches the caller as thrown, not wrapped.
  QList<LegacyMediaPreview> buildMedia(const QList<MediaJob>& jobs, const OrderedMap<QString, LegacyRow>& albums) {
    // Only the first failure is kept, under the mutex because mapping runs on several threads. The
    // others are dropped, and their slots get empty previews that are discarded with the result.
    std::mutex failed;
    std::exception_ptr failure;
    QList<LegacyMediaPreview> built = QtConcurrent::blockingMapped<QList<LegacyMediaPreview>>(
        jobs, [&](const MediaJob& job) {
          try {
            // A fresh builder per job gives each thread its own Columns, whose Field caches write
            // without locking; the paths, imported keys and album map are only read.
            return PreviewBuilder(_paths, _importedKeys).media(*job.row, albums, job.records);
          } catch (...) {
            const std::lock_guard lock(failed);
            if (!failure) failure = std::current_exception();
            return LegacyMediaPreview();
          }
        });
    // Rethrown only after blockingMapped has returned with every job finished, so no worker still
    // touches the snapshot or `albums` while the caller unwinds.
    if (failure) std::rethrow_exception(failure);
    return built;
  }

  std::optional<QString> resolve(const QString& path, const QString& albumDirectory) const {
    // Subtitle and translation paths fall back to their own file name in the folder index, not to
    // the media's.
    return _paths.resolve(path, albumDirectory, localFileName(path));
  }

  LegacyMediaPreview media(const LegacyRow& row, const OrderedMap<QString, LegacyRow>& albums,
                           QList<LegacyRow> records) {
    LegacyMediaPreview m;
    const LegacyValue* albumId = _columns.albumId.of(row);
    // The album is found by the same value key as album ids, so an album_id of 3.0 finds album 3.
    const LegacyRow* album = albums.find(valueKey(albumId));
    const QString albumName = album ? legacyString(_columns.name.of(*album)) : kUnassignedAlbum;
    const QString albumDirectory = album ? legacyString(_columns.directoryPath.of(*album)) : QString();
    const QString filePath = legacyString(_columns.filePath.of(row));
    const QString storedName = legacyString(_columns.fileName.of(row));
    m.key = legacyMediaKey(row);
    // The display name comes from file_name when it has text, else from the last part of
    // file_path. This name also drives the folder-index fallback and the extension check.
    m.fileName = localFileName(storedName.isEmpty() ? filePath : storedName);
    m.title = m.fileName;
    // An album row with an empty or non-text name puts the media in the store's default album; a
    // missing row puts it in the unassigned album.
    m.album = albumName.isEmpty() ? LocalMediaItem::defaultAlbum() : albumName;
    m.storedPath = filePath;
    m.resolvedPath = _paths.resolve(filePath, albumDirectory, m.fileName);
    if (!album)
      m.warnings.append(QStringLiteral("旧专辑 #%1 不存在，将放入「旧版未归属专辑」").arg(displayText(albumId)));
    // The block reason is decided before subtitles are read, so a blocked media still gets its
    // subtitles, warnings and matches in the preview.
    m.blockReason = blockReason(row, album, filePath, albumName, m);
    m.alreadyImported = _importedKeys.contains(m.key);

    readSubtitles(row, albumDirectory, m);
    // Newest first: a newer record claims its sentence before an older one.
    std::stable_sort(records.begin(), records.end(), [this](const LegacyRow& a, const LegacyRow& b) {
      return legacyInteger(_columns.updatedAt.of(a)).value_or(0) > legacyInteger(_columns.updatedAt.of(b)).value_or(0);
    });
    // Records rebuild the subtitles only when neither subtitle file could be read. Rebuilding
    // comes before the translation file, which is then matched against the rebuilt sentences.
    if (m.subtitles.isEmpty() && !records.isEmpty()) rebuildFromRecords(records, m);
    readTranslation(row, albumDirectory, m);
    // Matching runs last, on the final subtitle list, so the indexes in `matched` refer to the
    // subtitles the item will get.
    match(records, m);
    return m;
  }

  std::optional<QString> blockReason(const LegacyRow& row, const LegacyRow* album, const QString& filePath,
                                     const QString& albumName, const LegacyMediaPreview& m) {
    // Checks run in this order, and the first that fails gives the reason: row damage, album
    // damage, id and path, album name, stored extension, then the resolved file itself.
    if (row.damaged()) return row.damage();
    if (album && album->damaged()) return album->damage();
    const LegacyValue* id = _columns.id.of(row);
    const qint64* number = id ? std::get_if<qint64>(id) : nullptr;
    // The id must be stored as a non-negative integer; a text id, even "5", blocks the media.
    if (!number || *number < 0 || filePath.isEmpty()) return QStringLiteral("旧媒体编号或原始路径无效");
    if (isInvalidAlbum(albumName)) return QStringLiteral("旧专辑名称超过 120 个字符或含无效字符，请在旧版修改后重试");
    if (!isMediaExtension(localExtension(m.fileName))) return kUnsupported;
    // A file that could not be found does not block here; the preview counts it through missing().
    if (!m.resolvedPath) return std::nullopt;
    // The file that would be copied must be a media file itself, whatever the stored name says.
    if (!isMediaExtension(localExtension(localFileName(*m.resolvedPath)))) return kUnsupported;
    // The size is taken from the resolved path, which for a link is already its target.
    if (QFileInfo(*m.resolvedPath).size() == 0) return QStringLiteral("媒体文件为空");
    return std::nullopt;
  }

  void readSubtitles(const LegacyRow& row, const QString& albumDirectory, LegacyMediaPreview& m) {
    // The adjusted subtitles are tried before the original ones, and the first that resolves and
    // reads ends the search. Each one that is missing or fails to read adds a warning instead.
    const std::pair<const Field*, QString> columns[] = {{&_columns.adjustedSubtitlePath, QStringLiteral("调整字幕")},
                                                        {&_columns.subtitlePath, QStringLiteral("原字幕")}};
    for (const auto& [field, label] : columns) {
      const QString path = legacyString(field->of(row));
      if (path.isEmpty()) continue;
      const QString name = localFileName(path);
      const std::optional<QString> resolved = resolve(path, albumDirectory);
      if (!resolved) {
        m.warnings.append(label + QStringLiteral("文件缺失：") + name);
        continue;
      }
      try {
        m.subtitles = readSubtitleFile(*resolved);
        return;
      } catch (...) {
        m.warnings.append(QStringLiteral("字幕未采用：%1（%2）").arg(name, localMediaError(std::current_exception())));
      }
    }
  }

  void rebuildFromRecords(const QList<LegacyRow>& records, LegacyMediaPreview& m) {
    QSet<QString> keys;
    QList<LocalSubtitle> sentences;
    // `records` arrives newest first, so when two records share start, end and normalized text,
    // the newest one supplies the sentence's text and translation.
    for (const LegacyRow& record : records) {
      if (record.damaged()) continue;
      const std::optional<qint64> start = legacyInteger(_columns.startTime.of(record));
      const std::optional<qint64> end = legacyInteger(_columns.endTime.of(record));
      const QString text = legacyString(_columns.text.of(record));
      // Left out are damaged records and records without both times, with a negative start, with a
      // start not before the end, or with empty text; match() later reports them.
      if (!start || !end || *start < 0 || *start >= *end || text.isEmpty()) continue;
      const QString key = sentenceKey(*start, *end, normalizedText(text));
      if (keys.contains(key)) continue;
      keys.insert(key);
      sentences.append(LocalSubtitle(*start, *end, text, legacyString(_columns.translation.of(record))));
    }
    // The sort is stable, so sentences with the same start keep their newest-first order.
    std::stable_sort(sentences.begin(), sentences.end(),
                     [](const LocalSubtitle& a, const LocalSubtitle& b) { return a.startMs() < b.startMs(); });
    // The warning is added even when no record survives, and then it reports 0 sentences.
    m.warnings.append(
        QStringLiteral("未取得字幕文件，仅从学习记录恢复 %1 句；不保证包含整段媒体的全部字幕").arg(sentences.size()));
    m.subtitles = std::move(sentences);
  }

  void readTranslation(const LegacyRow& row, const QString& albumDirectory, LegacyMediaPreview& m) {
    const QString path = legacyString(_columns.translatedSubtitlePath.of(row));
    // A translation is merged only into subtitles that exist, whether they were read from a file
    // or rebuilt from records.
    if (path.isEmpty() || m.subtitles.isEmpty()) return;
    const std::optional<QString> resolved = resolve(path, albumDirectory);
    if (!resolved) {
      m.warnings.append(QStringLiteral("译文字幕文件缺失：") + localFileName(path));
      return;
    }
    try {
      const LocalTranslationMatch match =
          matchLocalTranslations(m.subtitles, readSubtitleFile(*resolved));
      QList<LocalSubtitle> merged = m.subtitles;
      for (qsizetype j = 0; j < merged.size(); ++j) {
        // The match is taken index by index. A subtitle keeps its own translation unless the
        // matched one has text, so a translation rebuilt from a record is not erased by an
        // unmatched line.
        if (!match.subtitles[j].translation().isEmpty()) merged[j] = match.subtitles[j];
      }
      // Reports the matched count out of all subtitles, as in 35/40.
      m.warnings.append(QStringLiteral("译文时间轴匹配 %1/%2 句").arg(match.matched).arg(merged.size()));
      m.subtitles = std::move(merged);
    } catch (...) {
      m.warnings.append(QStringLiteral("译文未采用：") + localMediaError(std::current_exception()));
    }
  }

  void match(const QList<LegacyRow>& records, LegacyMediaPreview& m) {
    QHash<QString, QList<int>> byExact;
    QHash<QString, QList<int>> byText;
    // Two indexes are built over the final subtitles: one by start, end and normalized text, one
    // by normalized text alone. Each key maps to every subtitle index carrying it.
    for (int j = 0; j < m.subtitles.size(); ++j) {
      const LocalSubtitle& s = m.subtitles[j];
      const QString text = normalizedText(s.text());
      byExact[sentenceKey(s.startMs(), s.endMs(), text)].append(j);
      byText[text].append(j);
    }
    int textMatches = 0;
    for (const LegacyRow& record : records) {
      if (record.damaged()) {
        m.unmatched.append(unmatchedRecord(_columns, record, record.damage()));
        continue;
      }
      const QString t = normalizedText(legacyString(_columns.text.of(record)));
      const std::optional<qint64> start = legacyInteger(_columns.startTime.of(record));
      const std::optional<qint64> end = legacyInteger(_columns.endTime.of(record));
      if (t.isEmpty() || !start || !end || *start < 0 || *start >= *end) {
        m.unmatched.append(unmatchedRecord(_columns, record, QStringLiteral("旧记录的时间或文字无效")));
        continue;
      }
      bool byTextKey = false;
      // The exact key is tried first, and the text alone decides only when it finds nothing. An
      // exact key with two subtitles does not fall back to the text.
      QList<int> candidates = byExact.value(sentenceKey(*start, *end, t));
      if (candidates.isEmpty()) {
        candidates = byText.value(t);
        byTextKey = true;
      }
      // A record claims a subtitle only when exactly one candidate exists and no newer record
      // claimed it already. Example: subtitle 1000–2500 "Hello  world" and record 1200–2600 "Hello
      // world" miss the exact key but share the text. If that text is unique, the record matches
      // and counts as a text match.
      if (candidates.size() == 1 && !m.matched.contains(candidates.first())) {
        const int j = candidates.first();
        m.matched.insert(j, record);
        if (byTextKey) ++textMatches;
        const QString translation = legacyString(_columns.translation.of(record));
        // A record's translation fills only an empty subtitle translation; one already taken from
        // a file is kept.
        if (m.subtitles[j].translation().isEmpty() && !translation.isEmpty())
          m.subtitles[j] = m.subtitles[j].copyWith({.translation = translation});
        continue;
      }
      // No candidate, several candidates, or a candidate already claimed all leave the record
      // unmatched, the last two with the duplicate reason.
      m.unmatched.append(unmatchedRecord(_columns, record,
                                         candidates.isEmpty() ? QStringLiteral("没有文字及时间可对应的字幕")
                                                              : QStringLiteral("重复文字或重复记录，无法唯一对应")));
    }
    if (textMatches > 0) m.warnings.append(QStringLiteral("%1 条记录按唯一相同文字匹配（时间轴已有调整）").arg(textMatches));
  }

  // These are references, so the builder must not outlive the paths and key set it was built with;
  // buildPreview keeps both alive in its worker lambda for the whole build.
  const LegacyPaths& _paths;
  const QSet<QString>& _importedKeys;
  Columns _columns;
};

// Boxed like the snapshot, so the folder index is moved out of the worker's future.
QCoro::Task<std::shared_ptr<LegacyPaths>> createPaths(QString databasePath, std::optional<QString> mediaDirectory) {
  // Errors of LegacyPaths::create, such as a missing folder or too many files, surface when the
  // task is awaited.
  return onWorker([databasePath = std::move(databasePath), mediaDirectory = std::move(mediaDirectory)] {
    return std::make_shared<LegacyPaths>(LegacyPaths::create(databasePath, mediaDirectory));
  });
}

// The snapshot and the folder index end on the worker too: freeing 200,000 rows takes a while.
// The preview is boxed too: whoever drops the last copy of it frees every matched row.
QCoro::Task<std::shared_ptr<LegacyImportPreview>> buildPreview(LegacyDatabaseSnapshot snapshot, LegacyPaths paths,
                                                               QSet<QString> importedKeys) {
  return onWorker([snapshot = std::move(snapshot), paths = std::move(paths), importedKeys = std::move(importedKeys)] {
    return std::make_shared<LegacyImportPreview>(PreviewBuilder(paths, importedKeys).build(snapshot));
  });
}

// Only items that came from a legacy import carry a source key; the others contribute nothing.
QSet<QString> legacyKeysOf(const QList<LocalMediaItem>& items) {
  QSet<QString> keys;
  for (const LocalMediaItem& item : items) {
    if (item.legacySourceKey()) keys.insert(*item.legacySourceKey());
  }
  return keys;
}

}  // namespace

// --- values ---

QString legacyString(const LegacyValue* value) {
  // Only a text value reads as a string, trimmed of Unicode white space and BOM. An integer 5, a
  // blob, null or a missing column all give an empty text.
  const auto* text = value ? std::get_if<QString>(value) : nullptr;
  return text ? trimUnicodeWhiteSpaceAndBom(*text).toString() : QString();
}

std::optional<qint64> legacyInteger(const LegacyValue* value) {
  if (!value) return std::nullopt;
  if (const auto* integer = std::get_if<qint64>(value)) return *integer;
  const auto* text = std::get_if<QString>(value);
  if (!text) return std::nullopt;  // a real, a blob or null never reads as an integer
  // Text is parsed strictly: outer white space is trimmed, then one optional sign, then ASCII
  // digits only. " 42 " gives 42, while "", "+", "4 2" and "1e3" give none.
  QStringView digits = trimUnicodeWhiteSpaceAndBom(*text);
  bool negative = false;
  if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
    negative = digits.front() == u'-';
    digits = digits.mid(1);
  }
  if (digits.isEmpty()) return std::nullopt;
  quint64 magnitude = 0;
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const quint64 digit = c.unicode() - u'0';
    // The first test stops a multiply that would overflow quint64; the second keeps the magnitude
    // at most 2^63, which only a negative number may reach.
    if (magnitude > (quint64(1) << 63) / 10 || magnitude * 10 + digit > (quint64(1) << 63)) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
  // Negation is done in unsigned arithmetic, so "-9223372036854775808" becomes the smallest qint64
  // without signed overflow.
  return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// The key is stored on each imported item as its legacy source key and compared with later
// previews, so its layout must stay the same or earlier imports would look new. For id 7,
// created_at 1000, file_path " a.mp4 " and album_id 2 it reads k27v04:[7,1000,"a.mp4",2]; a
// missing created_at writes null.
QString legacyMediaKey(const LegacyRow& media) {
  QString key = QStringLiteral("k27v04:[");
  appendKeyValue(key, media.value(u"id"));
  key += u',';
  appendKeyValue(key, media.value(u"created_at"));
  key += u',';
  appendJsonString(key, legacyString(media.value(u"file_path")));
  key += u',';
  appendKeyValue(key, media.value(u"album_id"));
  key += u']';
  return key;
}

// --- preview records ---

LocalMediaItem LegacyMediaPreview::restore(const LocalMediaItem& item) const {
  IndexSet mastered, wrong, ignored;
  LocalMediaItem::IndexTimes reviewAt, reviewStartedAt, reviewProgress;
  LocalMediaItem::IndexTexts notes;
  LocalMediaItem::Histories history;
  auto integer = [](const LegacyRow& row, QStringView column) { return legacyInteger(row.value(column)); };
  auto count = [&](const LegacyRow& row, QStringView column) {
    return std::max<qint64>(0, integer(row, column).value_or(0));
  };
  for (const auto& [j, row] : matched) {
    // Status 1 marks the sentence wrong, 2 and 3 mastered, and 4 ignored; any other value, or
    // none, sets no mark.
    const std::optional<qint64> status = integer(row, u"status");
    if (status == 1) wrong.insert(j);
    if (status == 2 || status == 3) mastered.insert(j);
    if (status == 4) ignored.insert(j);
    // Review times are kept only when positive, and progress only when zero or more; absent or
    // unreadable values are left out.
    if (const auto at = integer(row, u"next_review"); at && *at > 0) reviewAt.insert(j, *at);
    if (const auto at = integer(row, u"start_review_time"); at && *at > 0) reviewStartedAt.insert(j, *at);
    if (const auto steps = integer(row, u"review_progress"); steps && *steps >= 0) reviewProgress.insert(j, *steps);
    const LegacyValue* note = row.value(u"note");
    // The note comes from "note", or from "notes" when "note" is absent or null. It is kept
    // untrimmed if it has any non-blank text.
    if (!note || std::holds_alternative<LegacyNull>(*note)) note = row.value(u"notes");
    if (const auto* text = note ? std::get_if<QString>(note) : nullptr; text && !trimUnicodeWhiteSpaceAndBom(*text).isEmpty())
      notes.insert(j, *text);
    const std::optional<qint64> last = integer(row, u"last_review_time");
    // Every matched sentence gets a history entry. Missing or negative counts become 0, and a last
    // review time below 1 becomes none.
    history.insert(j, LocalSentenceHistory(count(row, u"attempt_count"), count(row, u"correct_count"),
                                           count(row, u"error_count"),
                                           last && *last >= 1 ? last : std::nullopt));
  }
  // Indexes are positions in the preview's subtitles, which replace the item's own, so the marks
  // line up with the sentences restored here.
  return item.copyWith({.subtitles = subtitles,
                        .mastered = mastered,
                        .ignored = ignored,
                        .wrong = wrong,
                        .reviewAt = reviewAt,
                        .reviewStartedAt = reviewStartedAt,
                        .reviewProgress = reviewProgress,
                        .notes = notes,
                        .history = history,
                        .legacySourceKey = key});
}

int LegacyImportPreview::importableCount() const {
  return int(std::count_if(media.begin(), media.end(), [](const LegacyMediaPreview& m) { return m.isImportable(); }));
}

int LegacyImportPreview::alreadyImported() const {
  return int(std::count_if(media.begin(), media.end(), [](const LegacyMediaPreview& m) { return m.alreadyImported; }));
}

// Counts every media without a resolved file, whether or not it is also blocked for another
// reason.
int LegacyImportPreview::missing() const {
  return int(std::count_if(media.begin(), media.end(), [](const LegacyMediaPreview& m) { return !m.resolvedPath; }));
}

int LegacyImportPreview::matchedRecords() const {
  qsizetype total = 0;
  for (const LegacyMediaPreview& m : media) total += m.matched.size();
  return int(total);
}

// Adds the records that found no media at all to those left unmatched within each media.
int LegacyImportPreview::unmatchedRecords() const {
  qsizetype total = unmatched.size();
  for (const LegacyMediaPreview& m : media) total += m.unmatched.size();
  return int(total);
}

// --- importer ---

LocalLegacyImporter::LocalLegacyImporter(LocalMediaStore& store, std::shared_ptr<const LegacyDatabaseReader> reader)
    : _store(&store), _reader(std::move(reader)) {}

QCoro::Task<LegacyImportPreview> LocalLegacyImporter::preview(QString databasePath,
                                                              std::optional<QString> mediaDirectory) {
  // Locals, not members: the importer may be gone when this resumes.
  LocalMediaStore* store = _store;
  const std::shared_ptr<const LegacyDatabaseReader> reader = _reader;
  // The folder is listed while the database is read; a failure of the read still comes first.
  QCoro::Task<std::shared_ptr<LegacyPaths>> listing = createPaths(databasePath, mediaDirectory);
  std::optional<LegacyDatabaseSnapshot> snapshot;
  std::exception_ptr readFailure;
  try {
    snapshot = co_await reader->read(databasePath);
  } catch (...) {
    readFailure = std::current_exception();
  }
  std::shared_ptr<LegacyPaths> listed;
  try {
    listed = co_await std::move(listing);
  } catch (...) {
    // A listing failure is rethrown only when the read succeeded; when both fail, only the read's
    // error reaches the caller.
    if (!readFailure) throw;
  }
  if (readFailure) {
    // The folder index is dropped on a worker: freeing 100,000 paths takes a while.
    if (listed) co_await onWorker([listed = std::move(listed)]() mutable { listed.reset(); });
    std::rethrow_exception(readFailure);
  }
  LegacyPaths paths = std::move(*listed);
  // The imported keys are taken from the store only after both the read and the listing have
  // finished.
  const QSet<QString> importedKeys = legacyKeysOf(co_await store->list());
  co_return std::move(*co_await buildPreview(std::move(*snapshot), std::move(paths), importedKeys));
}

QCoro::Task<LegacyImportResult> LocalLegacyImporter::import(LegacyImportPreview preview,
                                                            std::function<void(int, int)> onProgress,
                                                            QSet<QString> selectedKeys) {
  LocalMediaStore* store = _store;
  // Keys are reread at import time, so media imported since the preview was built are skipped even
  // when selected.
  const QSet<QString> currentKeys = legacyKeysOf(co_await store->list());
  QList<const LegacyMediaPreview*> toImport;
  for (const LegacyMediaPreview& m : std::as_const(preview.media)) {
    // Only media that are importable, not yet in the store and selected are copied. The pointers
    // stay valid because `preview` lives in the coroutine frame until the coroutine ends.
    if (m.isImportable() && !currentKeys.contains(m.key) && selectedKeys.contains(m.key)) toImport.append(&m);
  }

  LegacyImportResult result;
  // Every album of the preview is created, even one that no selected media uses; a failure is
  // recorded and the rest go on.
  for (const QString& name : std::as_const(preview.albums)) {
    try {
      co_await store->createAlbum(name);
    } catch (...) {
      result.errors.append(QStringLiteral("专辑「") + name + QStringLiteral("」：") +
                           localMediaError(std::current_exception()));
    }
  }
  const int total = int(toImport.size());
  for (int i = 0; i < total; ++i) {
    const LegacyMediaPreview& m = *toImport[i];
    // Media are imported one at a time; a failure is recorded under the media's title and the loop
    // continues.
    try {
      co_await store->importLegacy(m.album, m.fileName, *m.resolvedPath, m.key,
                                   [&m](const LocalMediaItem& item) { return m.restore(item); });
      ++result.imported;
    } catch (...) {
      result.errors.append(m.title + QStringLiteral("：") + localMediaError(std::current_exception()));
    }
    // Progress is reported after every attempt, failed ones included, as done and total, for
    // example 3 of 10.
    if (onProgress) onProgress(i + 1, total);
  }
  co_return result;
}
