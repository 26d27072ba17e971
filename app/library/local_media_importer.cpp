/*
 * Finds media and subtitle files under a folder on a worker thread, matches each media file with
 * an original and a translation subtitle by file name, merges the two, and hands each media file
 * to the store. scanNow lists, filters and sorts the paths. runImport sorts the selection into
 * media and subtitles, looks for subtitles in the media's own folder before the whole selection,
 * and merges translations through matchLocalTranslations. Read and import failures of a single
 * file become messages, worded by localMediaError. A given directory is remembered only after the
 * loop over all media files.
 */
#include "library/local_media_importer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
// Turns on demangled type names and the type lookup for exceptions not derived from std::exception
// in the error texts below.
#define MIREVALE_HAS_CXXABI 1
#endif

#include "base/async.h"
#include "base/errors.h"
#include "base/files.h"
#include "library/local_media_store.h"
#include "library/local_subtitles.h"
#include "library/local_library.h"

namespace {

// Compared against lower-cased stems, so "Ep1.EN.srt" gives stem "ep1.en" and pairs as the English
// original of "ep1.mkv".
const QStringList kEnglishSuffixes = {QStringLiteral(".en"), QStringLiteral("_en"), QStringLiteral(".eng"),
                                      QStringLiteral("_eng")};
// For example, stem "ep1_zh-cn" is the translation for media stem "ep1".
const QStringList kChineseSuffixes = {QStringLiteral(".zh"),    QStringLiteral("_zh"),    QStringLiteral(".zh_cn"),
                                      QStringLiteral("_zh_cn"), QStringLiteral(".zh-cn"), QStringLiteral("_zh-cn"),
                                      QStringLiteral(".chs"),   QStringLiteral("_chs")};

bool isScannedExtension(const QString& extension) {
  return isMediaExtension(extension) || localSubtitleExtensions().contains(extension);
}

// The name up to its last ".", lower-cased.
QString stemOf(QStringView name) {
  // For example, "Show.S01.mkv" gives "show.s01", and a name without a dot is kept whole.
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.left(dot)).toString().toLower();
}

// The path up to its last separator, as text.
QString parentOf(QStringView path) {
  // Either separator may occur, so the later of the two wins: "a/b\\c.srt" gives "a/b", and a bare
  // name gives an empty parent.
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return slash < 0 ? QString() : path.left(slash).toString();
}

QString absoluteClean(const QString& path) {
  // An empty path means the current directory; cleaning drops ".", ".." and trailing slashes so
  // albumFor can compare prefixes as plain text.
  const QString absolute = path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absoluteFilePath();
  return QDir::cleanPath(QDir::fromNativeSeparators(absolute));
}

bool lessByCodeUnits(const QString& a, const QString& b) {
  // The order depends only on UTF-16 code units, never on the locale, so two scans of the same
  // tree list the same order.
  return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}


// Every entry counts toward maxScanEntries, including folders and links. Only regular files that
// are not links are kept, and a directory link is not descended into.
QList<LocalImportFile> scanNow(const QString& root) {
  namespace fs = std::filesystem;
  QList<LocalImportFile> files;
  int entries = 0;
  // Throws filesystem_error on any failure, which ends the listing; links are not followed.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(toFilesystemPath(root))) {
    // Checked before filtering, so 10001 entries of any kind throw even when none is media.
    if (++entries > LocalMediaImporter::maxScanEntries)
      throw StateError(QStringLiteral("目录内容过多，请选择更小的子目录"));
    if (entry.symlink_status().type() != fs::file_type::regular) continue;
    const QString path = fromFilesystemPath(entry.path());
    const QString name = localFileName(path);
    if (!isScannedExtension(localExtension(name))) continue;
    // Checked before appending: exactly 2000 matching files pass, and the 2001st throws.
    if (files.size() >= LocalMediaImporter::maxScanFiles)
      throw StateError(QStringLiteral("一次最多扫描 2000 个媒体和字幕文件"));
    files.append(LocalImportFile{path, name});
  }
  std::sort(files.begin(), files.end(),
            [](const LocalImportFile& a, const LocalImportFile& b) { return lessByCodeUnits(a.path, b.path); });
  return files;
}

QString readableTypeName(const std::type_info& type) {
#ifdef MIREVALE_HAS_CXXABI
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees with std::free; on
  // failure status is nonzero and the mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  if (status == 0 && demangled) return QString::fromUtf8(demangled.get());
#endif
  return QString::fromUtf8(type.name());
}

QString unexpectedError(const QString& typeName) { return QStringLiteral("操作未完成，请重试（%1）").arg(typeName); }

// One subtitle file of the selection with what pairing compares.
struct SubtitleFile {
  // Position in the `files` list, used later to fetch the path and name for reading.
  qsizetype index;
  QString parent;
  QString stem;
};

struct MediaFile {
  LocalImportFile file;
  QString parent;
  QString stem;
};

// The files whose stem is `stem` followed by one of `suffixes`.
QList<const SubtitleFile*> withSuffixedStem(const QList<const SubtitleFile*>& files, const QString& stem,
                                            const QStringList& suffixes) {
  QList<const SubtitleFile*> found;
  for (const SubtitleFile* file : files) {
    for (const QString& suffix : suffixes) {
      // The length check plus both ends means exactly stem + suffix: stem "ep1" matches
      // "ep1.zh_cn" (3 + 6 = 9 characters) but not "ep1x.zh". The break adds a file once even if
      // two suffixes fit.
      if (file->stem.size() == stem.size() + suffix.size() && file->stem.startsWith(stem) &&
          file->stem.endsWith(suffix)) {
        found.append(file);
        break;
      }
    }
  }
  return found;
}

// Same stem, else the stem with an English suffix.
QList<const SubtitleFile*> originalsIn(const QList<const SubtitleFile*>& files, const QString& stem) {
  QList<const SubtitleFile*> found;
  for (const SubtitleFile* file : files)
    if (file->stem == stem) found.append(file);
  // An exact stem match wins, and English-suffixed files are looked at only when none exists.
  if (!found.isEmpty()) return found;
  return withSuffixedStem(files, stem, kEnglishSuffixes);
}

QString albumFor(const QString& album, const std::optional<QString>& directory, bool split,
                 const QString& mediaParent) {
  // For example, directory "/m" with parent "/m/s1/a" gives "<album> / s1/a"; a media file
  // directly in "/m" has a parent no longer than "/m/" and keeps the plain album.
  if (!split || !directory) return album;
  const QString root = absoluteClean(*directory);
  const QString parent = absoluteClean(mediaParent);
  const QString base = root.endsWith(u'/') ? root : root + u'/';
  if (parent.size() <= base.size() || !parent.startsWith(base)) return album;
  return album + QStringLiteral(" / ") + parent.mid(base.size());
}

// Takes everything by value, so the coroutine frame owns its copies for the whole run.
QCoro::Task<LocalImportResult> runImport(LocalMediaStore* store, QList<LocalImportFile> files, QString album,
                                         std::optional<QString> directory, LocalImportProgress onProgress, bool split) {
  QList<MediaFile> media;
  QList<SubtitleFile> subtitleFiles;
  for (qsizetype i = 0; i < files.size(); ++i) {
    const QString extension = localExtension(files[i].name);
    if (isMediaExtension(extension))
      media.append(MediaFile{files[i], parentOf(files[i].path), stemOf(files[i].name)});
    else if (localSubtitleExtensions().contains(extension))
      subtitleFiles.append(SubtitleFile{i, parentOf(files[i].path), stemOf(files[i].name)});
  }
  // Thrown before any progress report.
  if (media.isEmpty()) throw StateError(QStringLiteral("请选择音频或视频；已有媒体请通过菜单添加字幕"));

  QList<const SubtitleFile*> allSubtitles;
  // The pointers stay valid because subtitleFiles is not changed after this point.
  for (const SubtitleFile& file : subtitleFiles) allSubtitles.append(&file);

  LocalImportResult result;
  const int total = int(media.size());
  for (int k = 0; k < total; ++k) {
    if (onProgress) onProgress(k, total);
    const MediaFile& m = media[k];
    const QString& name = m.file.name;

    QList<const SubtitleFile*> siblings;
    for (const SubtitleFile* file : allSubtitles)
      if (file->parent == m.parent) siblings.append(file);
    // Only a stem no other selected media file shares may take subtitles from other folders; two
    // "ep1.mkv" in different folders each keep to their own folder.
    const bool unique =
        std::count_if(media.cbegin(), media.cend(), [&](const MediaFile& other) { return other.stem == m.stem; }) == 1;

    QList<const SubtitleFile*> originals = originalsIn(siblings, m.stem);
    if (originals.isEmpty() && unique) originals = originalsIn(allSubtitles, m.stem);
    // Last resort: one media file and one subtitle in the selection pair regardless of their
    // names.
    if (originals.isEmpty() && media.size() == 1 && allSubtitles.size() == 1) originals = allSubtitles;

    QList<LocalSubtitle> cues;
    if (originals.size() == 1) {
      const LocalImportFile& file = files[originals.first()->index];
      try {
        cues = co_await readLocalSubtitles(file.path, file.name);
      } catch (...) {
        result.messages.append(
            QStringLiteral("%1：字幕未导入，%2").arg(name, localMediaError(std::current_exception())));
      }
    } else if (originals.size() > 1) {
      // Ambiguous originals import no subtitles, and then no translation either, since cues stay
      // empty.
      result.messages.append(QStringLiteral("%1：找到多个字幕，请在媒体菜单中选择").arg(name));
    }

    QList<const SubtitleFile*> translations = withSuffixedStem(siblings, m.stem, kChineseSuffixes);
    if (translations.isEmpty() && unique) translations = withSuffixedStem(allSubtitles, m.stem, kChineseSuffixes);
    if (translations.size() > 1) {
      result.messages.append(QStringLiteral("%1：找到多个译文，请在媒体菜单中选择").arg(name));
    } else if (translations.size() == 1 && !cues.isEmpty() &&
               !(originals.size() == 1 && originals.first() == translations.first())) {
      const LocalImportFile& file = files[translations.first()->index];
      try {
        const QList<LocalSubtitle> translated = co_await readLocalSubtitles(file.path, file.name);
        LocalTranslationMatch match = matchLocalTranslations(cues, translated);
        // Unmatched cues still take the merged list, with an empty translation.
        if (match.matched < cues.size())
          result.messages.append(QStringLiteral("%1：译文匹配 %2 / %3 句，请检查字幕时间")
                                     .arg(name, QString::number(match.matched), QString::number(cues.size())));
        cues = std::move(match.subtitles);
      } catch (...) {
        result.messages.append(
            QStringLiteral("%1：译文未导入，%2").arg(name, localMediaError(std::current_exception())));
      }
    }

    const QString target = albumFor(album, directory, split, m.parent);
    try {
      LocalMediaStore::ImportOptions options;
      options.subtitles = cues;
      const LocalImportOutcome outcome =
          co_await store->importFileResult(target, name, m.file.path, std::move(options));
      if (outcome.created) {
        ++result.imported;
      } else {
        // The store found this file already; the message names the album it is in.
        ++result.skipped;
        result.messages.append(
            QStringLiteral("%1：已在「%2」，保留原学习记录，跳过重复文件").arg(name, outcome.item.album()));
      }
    } catch (...) {
      // Such a file counts neither as imported nor as skipped.
      result.messages.append(QStringLiteral("%1：%2").arg(name, localMediaError(std::current_exception())));
    }
    // Reported even after a failure, so the count always reaches total.
    if (onProgress) onProgress(k + 1, total);
  }

  // Whatever happened to the files; a failure here fails the call, the copies made stay.
  if (directory) co_await store->rememberDirectory(LocalScanDirectory(absoluteClean(*directory), album, split));
  co_return result;
}

}  // namespace

const QStringList& localVideoExtensions() {
  // Built once on first use; function-local statics are initialized thread-safely.
  static const QStringList extensions = {QStringLiteral("mp4"), QStringLiteral("mkv"),  QStringLiteral("mov"),
                                         QStringLiteral("avi"), QStringLiteral("webm"), QStringLiteral("m4v"),
                                         QStringLiteral("flv"), QStringLiteral("wmv"),  QStringLiteral("ts")};
  return extensions;
}

const QStringList& localAudioExtensions() {
  static const QStringList extensions = {QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("aac"),
                                         QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("ogg"),
                                         QStringLiteral("opus"), QStringLiteral("wma"),  QStringLiteral("aiff")};
  return extensions;
}

bool isMediaExtension(const QString& extension) {
  return localVideoExtensions().contains(extension) || localAudioExtensions().contains(extension);
}

const QStringList& localSubtitleExtensions() {
  static const QStringList extensions = {QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("ass"),
                                         QStringLiteral("ssa"), QStringLiteral("lrc")};
  return extensions;
}

QString localExtension(QStringView name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // With no dot, lastIndexOf gives -1 and mid(0) keeps the whole name; "a.tar.GZ" gives "gz".
  return name.mid(dot + 1).toString().toLower();
}

QString localFileName(QStringView path) {
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(slash + 1).toString();
}

QList<LocalSubtitle> readLocalSubtitlesNow(const QString& path, const QString& name) {
  // Subtitle text is read up to maxLocalSubtitleBytes; a missing file becomes FileSystemError and
  // a larger one becomes FormatException, before decoding and parsing by extension.
  const CappedRead read = readFileCapped(path, maxLocalSubtitleBytes);
  if (read.status == CappedRead::Missing) throw FileSystemError(QStringLiteral("file not found"), path);
  if (read.status == CappedRead::TooLarge) throw FormatException(QStringLiteral("字幕超过 5 MB，请拆分后导入"));
  return parseLocalSubtitles(decodeLocalSubtitles(read.data), localExtension(name));
}

QCoro::Task<QList<LocalSubtitle>> readLocalSubtitles(QString path, QString name) {
  // The strings move into the lambda, so the worker owns its own copies.
  auto work = [path = std::move(path), name = std::move(name)] { return readLocalSubtitlesNow(path, name); };
  co_return co_await onWorker(std::move(work));
}

LocalTranslationMatch matchLocalTranslations(const QList<LocalSubtitle>& cues,
                                             const QList<LocalSubtitle>& translations) {
  QList<LocalSubtitle> sorted = translations;
  // A stable sort keeps translations with equal starts in file order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LocalSubtitle& a, const LocalSubtitle& b) { return a.startMs() < b.startMs(); });
  LocalTranslationMatch result;
  result.subtitles.reserve(cues.size());
  qsizetype position = 0;
  for (const LocalSubtitle& cue : cues) {
    while (position < sorted.size() && sorted[position].endMs() <= cue.startMs()) ++position;
    QStringList contributions;
    // Sorted by start, so once a translation starts at or after the cue's end, no later one can
    // overlap it.
    for (qsizetype j = position; j < sorted.size() && sorted[j].startMs() < cue.endMs(); ++j) {
      const LocalSubtitle& other = sorted[j];
      const qint64 overlap = std::min(cue.endMs(), other.endMs()) - std::max(cue.startMs(), other.startMs());
      const qint64 shorter = std::min(cue.endMs() - cue.startMs(), other.endMs() - other.startMs());
      // At least half of the shorter one, as a real number: 2 * overlap >= shorter.
      if (overlap <= 0 || overlap * 2 < shorter) continue;
      const QString& text = other.translation().isEmpty() ? other.text() : other.translation();
      // Repeated texts from several overlapping cues are kept once before joining with newlines.
      if (!contributions.contains(text)) contributions.append(text);
    }
    if (!contributions.isEmpty()) ++result.matched;
    // A cue with no contributions gets an empty translation, which replaces any it had.
    result.subtitles.append(cue.copyWith({.translation = contributions.join(u'\n')}));
  }
  return result;
}

QString localMediaError(const std::exception& error) {
  // The checks run in order and the first that applies decides the text; user-facing messages come
  // before the generic retry text with a type name.
  if (const auto* format = dynamic_cast<const FormatException*>(&error)) return format->message();
  if (const auto* state = dynamic_cast<const StateError*>(&error)) return state->message();
  if (isFileSystemFailure(error)) return fileSystemFailureText();
  if (const auto* own = dynamic_cast<const MirevaleError*>(&error))
    return unexpectedError(QString::fromUtf8(own->typeName()));
  return unexpectedError(readableTypeName(typeid(error)));
}

QString localMediaError(std::exception_ptr error) {
  // An empty pointer has no type to report.
  if (!error) return unexpectedError(QStringLiteral("unknown"));
  try {
    // Rethrown only to recover the exception's type.
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return localMediaError(failure);
  } catch (...) {
#ifdef MIREVALE_HAS_CXXABI
    // An exception not derived from std::exception still gets its type name from the ABI when
    // available.
    if (const std::type_info* type = abi::__cxa_current_exception_type())
      return unexpectedError(readableTypeName(*type));
#endif
    return unexpectedError(QStringLiteral("unknown"));
  }
}

QCoro::Task<QList<LocalImportFile>> LocalMediaImporter::scanDirectory(QString path) {
  auto work = [path = std::move(path)] { return scanNow(path); };
  // The onWorker task is returned directly, with the path moved into the work.
  return onWorker(std::move(work));
}

QCoro::Task<LocalImportResult> LocalMediaImporter::import(QList<LocalImportFile> files, QString album,
                                                          std::optional<QString> directory,
                                                          LocalImportProgress onProgress, bool splitSubdirectories) {
  // Not a coroutine of the importer: the run keeps going when the importer is dropped.
  return runImport(_store, std::move(files), std::move(album), std::move(directory), std::move(onProgress),
                   splitSubdirectories);
}
