#pragma once

// Bringing media files and their subtitles into the local library, and the small helpers the
// library screen and the legacy import share: the subtitle file reader, the translation
// matcher, the error texts and the name functions.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <exception>
#include <functional>
#include <optional>

#include "library/local_subtitles.h"
#include "library/local_media.h"

class LocalMediaStore;

// The extension groups, lower-case without the dot, in the order the file dialogs list them.
const QStringList& localVideoExtensions();
const QStringList& localAudioExtensions();
const QStringList& localSubtitleExtensions();
// A video or audio extension (lower-case, without the dot): what the library imports and stores.
bool isMediaExtension(const QString& extension);

// One chosen or scanned file.
struct LocalImportFile {
  QString path;  // as the dialog or the scan gave it
  QString name;  // the dialog's name, or the last path segment of a scanned file

  friend bool operator==(const LocalImportFile&, const LocalImportFile&) = default;
};

// The outcome of one import run.
struct LocalImportResult {
  int imported = 0;      // media files for which a new item was created
  int skipped = 0;       // media files already in the library
  QStringList messages;  // one text per problem, in the order of the media files

  friend bool operator==(const LocalImportResult&, const LocalImportResult&) = default;
};

struct LocalTranslationMatch {
  int matched = 0;                 // cues that received at least one translation
  QList<LocalSubtitle> subtitles;  // same length and order as the cues given
};

// Called with the number of media files done and the number in all.
using LocalImportProgress = std::function<void(int done, int total)>;

class LocalMediaImporter {
 public:
  static constexpr int maxScanEntries = 10000;
  static constexpr int maxScanFiles = 2000;

  // `store` must outlive every run started here; the importer itself may go away while a run
  // goes on.
  explicit LocalMediaImporter(LocalMediaStore& store) : _store(&store) {}

  // The media and subtitle files below `path`, sorted by path, on a worker thread. Links are
  // listed (and counted) but not followed or collected. StateError past 10000 entries or 2000
  // collected files; a listing failure passes through.
  QCoro::Task<QList<LocalImportFile>> scanDirectory(QString path);

  // Pairs every media file of `files` with its original and translation subtitles by name and
  // imports it into `album` (with `splitSubdirectories` and a `directory`, media in a
  // subdirectory go into "<album> / <relative path>"). Reports (k, n) before and (k + 1, n)
  // after the k-th media file. A failure of one file becomes a message; StateError only when
  // `files` holds no media. With a `directory`, it is remembered afterwards, whatever happened to
  // the files; a failure there fails the call (the items already created stay).
  QCoro::Task<LocalImportResult> import(QList<LocalImportFile> files, QString album, std::optional<QString> directory,
                                        LocalImportProgress onProgress, bool splitSubdirectories);

 private:
  LocalMediaStore* _store;
};

// The text after the last "." of `name`, lower-cased; the whole name without a ".".
QString localExtension(QStringView name);
// The text after the last "/" or "\" of `path`.
QString localFileName(QStringView path);

// Reads at most 5 MiB of the file at `path` on a worker thread, decodes it and parses it by the
// extension of `name`. FormatException with the user's text for a larger file, a decoding or a
// parse failure; FileSystemError when the file cannot be read.
QCoro::Task<QList<LocalSubtitle>> readLocalSubtitles(QString path, QString name);
// The same read on the calling thread, for work that already runs on a worker.
QList<LocalSubtitle> readLocalSubtitlesNow(const QString& path, const QString& name);
inline constexpr qint64 maxLocalSubtitleBytes = 5 * 1024 * 1024;

// Gives every cue the text of the translation cues that overlap it by at least half of the
// shorter of the two (their translation, else their text), replacing its former translation.
LocalTranslationMatch matchLocalTranslations(const QList<LocalSubtitle>& cues,
                                             const QList<LocalSubtitle>& translations);

// The user's text for any failure of the library screen, the import and the legacy import.
QString localMediaError(std::exception_ptr error);
QString localMediaError(const std::exception& error);
