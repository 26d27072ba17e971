#include "library/local_media_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/user_failures.h"
#include "base/white_space.h"
#include "library/local_media_index_file.h"
#include "library/local_media_importer.h"

using namespace local_media_store_detail;

// Shared as a const object through shared_ptr, so each queued lambda that captures it keeps the
// provider, clock and index state alive until it runs.
struct LocalMediaStore::Context {
  DirectoryProvider supportDirectory;
  Clock clock;
  // One per store and shared by every operation; indexParses reads its parse count under its
  // mutex.
  std::shared_ptr<IndexState> state;

  // R: "local_media" in the support directory, absolute and without "." or "..".
  QString root() const {
    // Computed on each call from the provider, so a changed support directory is picked up by the
    // next operation to take its turn.
    return QDir::cleanPath(QDir(supportDirectory()).absoluteFilePath(QStringLiteral("local_media")));
  }
};

namespace {

using Context = LocalMediaStore::Context;

// --- the store's texts ---

QString pathChangedMessage() { return QStringLiteral("本地媒体文件路径不能更改，请重新导入"); }
QString albumNameMessage() { return QStringLiteral("专辑名称不能为空且不能超过 120 个字符"); }
QString albumExistsMessage() { return QStringLiteral("已有同名专辑，请先选择其他名称"); }
QString albumMissingMessage() { return QStringLiteral("专辑不存在，请刷新后重试"); }
QString defaultAlbumBusyMessage() { return QStringLiteral("默认专辑仍有媒体，请先移动媒体或明确选择移除副本"); }
QString invalidDirectoryMessage() { return QStringLiteral("请选择有效目录"); }
QString invalidMediaPathMessage() { return QStringLiteral("请选择有效的本地媒体文件"); }
QString unsupportedMediaMessage() { return QStringLiteral("暂不支持此媒体格式，请选择常用音频或视频文件"); }
QString missingMediaMessage() { return QStringLiteral("媒体文件不存在或内容为空，请重新选择"); }
QString restorePathMessage() { return QStringLiteral("旧版媒体恢复路径无效"); }
QString screenshotSizeMessage() { return QStringLiteral("截图不能为空且不得超过 10 MB"); }
QString screenshotOwnerMessage() { return QStringLiteral("媒体已移除，不能保存截图"); }
QString screenshotNameMessage() { return QStringLiteral("截图路径无效"); }
QString screenshotFileMessage() { return QStringLiteral("截图文件无效"); }

// Each comparison allocates two buffers of this size, one per file.
constexpr qsizetype kComparePiece = 65536;

// --- names ---

qint64 microsecondsNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Time first, so names sort by creation; 64 random bits keep two imports in one microsecond
// (or on two machines sharing a folder) apart.
QString newIdentifier() {
  QRandomGenerator* random = QRandomGenerator::system();
  // The first draw is widened to 64 bits before the shift, so its 32 bits land in the high word
  // and are not lost.
  const quint64 bits = (quint64(random->generate()) << 32) | random->generate();
  // The random part is padded to 16 hex digits, e.g. bits 255 become "00000000000000ff"; the
  // timestamp part is written in hex without padding.
  return QString::number(microsecondsNow(), 16) + QLatin1Char('-') +
         QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

// The name begins with the id and a dash, which is the prefix deleteCopies matches, followed by
// hex microseconds and one unpadded 32-bit random number.
QString newScreenshotName(const QString& id) {
  return id + QLatin1Char('-') + QString::number(microsecondsNow(), 16) + QLatin1Char('-') +
         QString::number(QRandomGenerator::system()->generate(), 16) + QStringLiteral(".jpg");
}

// --- files ---

// Deletes the copies of removed items and every screenshot file named after them (also ".next"
// files a failed screenshot write left behind).
void deleteCopies(const QString& root, const Items& removed) {
  // The screenshot folder is listed once, on the first removed item, and the listing is reused for
  // every later item; an empty list of removed items touches no folder.
  std::optional<QStringList> screenshots;
  QString folder;
  for (const LocalMediaItem& item : removed) {
    const QString copy = managedFile(root, item);
    // A copy that is already gone is skipped rather than treated as an error.
    if (existsWithoutFollowing(copy)) removeEntry(copy);
    if (!screenshots) {
      folder = prepareScreenshots(root);
      screenshots.emplace();
      std::error_code error;
      // The error-code overloads stop the loop at the first listing error; fileFailure below then
      // fails the operation, since systemFailure relies on it never returning.
      for (std::filesystem::directory_iterator it(toFilesystemPath(folder), error), end; !error && it != end;
           it.increment(error)) {
        screenshots->append(fromFilesystemPath(it->path().filename()));
      }
      if (error) fileFailure(QStringLiteral("cannot list: %1").arg(QString::fromStdString(error.message())), folder);
    }
    // The dash keeps an id from matching screenshot names of a longer id that begins with the same
    // characters.
    const QString prefix = item.id() + QLatin1Char('-');
    for (const QString& name : std::as_const(*screenshots)) {
      if (name.startsWith(prefix)) removeEntry(folder + QLatin1Char('/') + name);
    }
  }
}

// Byte for byte, in pieces, stopping at the first difference. Both files close on every path.
bool sameContents(const QString& a, const QString& b) {
  QFile first(a);
  QFile second(b);
  // Both files are opened before anything is read; either failing to open fails the whole
  // comparison instead of returning false.
  if (!first.open(QIODevice::ReadOnly)) fileFailure(first.errorString(), a);
  if (!second.open(QIODevice::ReadOnly)) fileFailure(second.errorString(), b);
  QByteArray x(kComparePiece, Qt::Uninitialized);
  QByteArray y(kComparePiece, Qt::Uninitialized);
  for (;;) {
    const qint64 m = first.read(x.data(), kComparePiece);
    const qint64 n = second.read(y.data(), kComparePiece);
    if (m < 0) fileFailure(first.errorString(), a);
    if (n < 0) fileFailure(second.errorString(), b);
    // Unequal piece lengths mean the files end at different points. For example, with 100000 and
    // 100001 bytes, the second pieces are 34464 and 34465 bytes long, so the result is false.
    if (m != n) return false;
    // Both files reached their end in the same read with every earlier piece equal.
    if (m == 0) return true;
    if (std::memcmp(x.constData(), y.constData(), size_t(m)) != 0) return false;
  }
}

#ifdef Q_OS_LINUX
// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno.
[[noreturn]] void systemFailure(const char* what, const QString& path) {
  fileFailure(QStringLiteral("%1: %2").arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno))),
              path);
}

// Owns one POSIX descriptor and closes it on destruction; a negative value means there is none.
// Copying is deleted so two owners can never close the same descriptor.
class Descriptor {
 public:
  explicit Descriptor(int handle) : _handle(handle) {}
  ~Descriptor() {
    if (_handle >= 0) ::close(_handle);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return _handle; }
  // Hands the descriptor to the caller and leaves -1, so the destructor does not close it a second
  // time; this lets copyMedia check the result of close itself.
  int release() { return std::exchange(_handle, -1); }

 private:
  int _handle;
};

// The kernel copies (or shares extents where the file system can), as cp does; a plain
// read/write loop covers file systems that cannot.
void copyContents(int from, int to, const QString& source) {
  // Once the kernel copy is refused, the read/write loop below finishes the file. Because
  // copy_file_range is given null offsets it advances both file offsets, so the fallback continues
  // where the kernel stopped and never copies a byte twice.
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      // At most 1 GiB per call; a positive count loops for the next chunk, and zero means the
      // source has ended.
      const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
      if (count > 0) continue;
      if (count == 0) return;
      if (errno == EINTR) continue;
      // These errors mean the kernel cannot copy between these two files, so the fallback is used;
      // any other error fails the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
        systemFailure("cannot copy", source);
      kernelCopy = false;
    }
    static constexpr size_t kBuffer = size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    for (;;) {
      const ssize_t count = ::read(from, buffer.get(), kBuffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) systemFailure("cannot read", source);
      if (count == 0) return;
      // write may take fewer bytes than asked, so this loops until the whole piece is written,
      // retrying when a signal interrupts it.
      for (ssize_t done = 0; done < count;) {
        const ssize_t written = ::write(to, buffer.get() + done, size_t(count - done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) systemFailure("cannot write", source);
        done += written;
      }
    }
  }
}
#endif

// Copies under a temporary name, flushes the copy to the disk and renames it into place, then
// flushes the folder: the managed path never holds a partial file, and once the index names the
// copy its bytes are on the disk.
void copyMedia(const QString& source, const QString& target) {
  // A leftover partial file from an earlier stop is removed first, because the exclusive create
  // below would refuse an existing file.
  const QString partial = target + QStringLiteral(".part");
  removeQuietly(partial);
  try {
#ifdef Q_OS_LINUX
    Descriptor from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) systemFailure("cannot open", source);
    // O_EXCL makes creation fail if the partial name already exists; the mode 0666 is further
    // reduced by the process umask.
    Descriptor to(::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (to.get() < 0) systemFailure("cannot create", partial);
    copyContents(from.get(), to.get(), source);
    // Flushes the data before the rename, so a crash afterwards cannot leave the managed name
    // pointing at data that never reached the disk.
    if (::fdatasync(to.get()) != 0) systemFailure("cannot flush", partial);
    // The close result is checked on its own because a delayed write error can first show up
    // there.
    if (::close(to.release()) != 0) systemFailure("cannot close", partial);
#else
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) fileFailure(from.errorString(), source);
    QFile to(partial);
    // NewOnly plays the part of O_EXCL here.
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fileFailure(to.errorString(), partial);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 count = from.read(buffer.data(), buffer.size());
      if (count < 0) fileFailure(from.errorString(), source);
      if (count == 0) break;
      if (to.write(buffer.constData(), count) != count) fileFailure(to.errorString(), partial);
    }
    // flush empties Qt's own buffer, and syncHandle then flushes the operating system's copy.
    if (!to.flush() || !syncHandle(to.handle())) fileFailure(to.errorString(), partial);
    to.close();
#endif
    std::error_code error;
    std::filesystem::rename(toFilesystemPath(partial), toFilesystemPath(target), error);
    if (error) fileFailure(QStringLiteral("cannot rename: %1").arg(QString::fromStdString(error.message())), target);
    syncDirectoryOf(target);
  } catch (...) {
    removeQuietly(partial);
    throw;
  }
}

// Milliseconds since the epoch; an invalid time, such as for a file that vanished, fails the
// operation rather than being stored.
qint64 modifiedMs(const QString& path) {
  const QDateTime time = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
  if (!time.isValid()) fileFailure(QStringLiteral("cannot read the modification time"), path);
  return time.toMSecsSinceEpoch();
}

// --- one change of the index ---

// One operation's view of the index. The folder is prepared and the index read when the
// operation first asks for it, so rules on the arguments alone can refuse before any file is
// touched. updateIndex writes the index once the operation has set its items or its library.
class IndexEdit {
 public:
  // The root is fixed once per operation, so every read and write of a single edit uses the same
  // folder.
  IndexEdit(std::shared_ptr<const Context> context, QString root)
      : _context(std::move(context)), _root(std::move(root)) {}

  const QString& root() const { return _root; }

  // As stored.
  const Items& items() { return parsed().items; }
  // As stored, with the album of every stored item the list lacks.
  const LocalMediaLibrary& library() {
    // Computed on first use and cached; the stored items are passed along so the albums that items
    // hold are included.
    if (!_storedLibrary) _storedLibrary = readLibrary(parsed(), parsed().items);
    return *_storedLibrary;
  }

  void setItems(Items items) { _items = std::move(items); }
  // Without it the stored library is written, with the new items' albums added.
  void setLibrary(LocalMediaLibrary library) { _library = std::move(library); }
  // Their copies and screenshots are deleted once the written index no longer names them, so a
  // failure while deleting leaves only unreferenced files.
  void deleteCopiesAfterWrite(Items removed) { _removed = std::move(removed); }

  void commit() {
    // If nothing was set, nothing is written. For example, saving an item whose id is no longer
    // stored, or renaming an album to its own name, leaves the index file untouched.
    if (!_items && !_library) return;
    // Without setItems, the stored items are written back unchanged.
    const Items& items = _items ? *_items : parsed().items;
    QStringList dropped;
    for (const LocalMediaItem& item : std::as_const(_removed)) dropped.append(copyName(_root, item));
    // A stop between the write and the deletion leaves copies the next start knows to remove.
    if (!dropped.isEmpty()) journalCopies(_root, dropped);
    // If setLibrary was never called, the library is rebuilt from the stored one together with the
    // items about to be written.
    writeIndex(*_context->state, _root, items, _library ? *_library : readLibrary(parsed(), items));
    deleteCopies(_root, _removed);
    // Settled only after deleteCopies has finished; if deleting fails, the journal entries stay
    // for the next start.
    if (!dropped.isEmpty()) settleJournal(_root, dropped);
  }

 private:
  // Opened lazily, so checks made before the first items() or library() call can refuse without
  // reading anything.
  const ParsedIndex& parsed() {
    if (!_parsed) _parsed = openIndex(*_context->state, _root);
    return *_parsed;
  }

  std::shared_ptr<const Context> _context;
  QString _root;
  std::optional<ParsedIndex> _parsed;
  std::optional<LocalMediaLibrary> _storedLibrary;
  std::optional<Items> _items;
  std::optional<LocalMediaLibrary> _library;
  Items _removed;
};

// --- import ---

struct ImportScan {
  Items items;
  LocalMediaLibrary library;
  // A stored item that the import resolves to, either through its legacy key or through identical
  // bytes; when set, nothing is copied.
  std::optional<LocalMediaItem> existing;
  qint64 bytes = 0;
  QString resolvedPath;
};

// Runs on a worker. With a legacy key that maps to a stored item, the source file is never
// examined. With a legacy key that has no stored item, no content comparison is made, so each such
// key gets its own copy.
ImportScan scanForImport(const Context& context, const QString& root, const QString& path,
                         const std::optional<QString>& legacyKey) {
  ParsedIndex parsed = openIndex(*context.state, root);
  ImportScan scan;
  scan.library = readLibrary(parsed, parsed.items);
  scan.items = std::move(parsed.items);

  if (legacyKey) {
    // A mapped id that no longer names an item falls through to a fresh import.
    if (const QString* id = scan.library.legacyImports().find(*legacyKey)) {
      for (const LocalMediaItem& item : std::as_const(scan.items)) {
        if (item.id() == *id) {
          scan.existing = item;
          return scan;
        }
      }
    }
  }

  const QFileInfo info(path);
  if (!info.isFile() || info.size() == 0) refuse(missingMediaMessage());
  scan.bytes = info.size();
  // Resolves links and "." or ".." parts; the result is empty if the file vanished after the check
  // above.
  scan.resolvedPath = info.canonicalFilePath();
  if (scan.resolvedPath.isEmpty()) refuse(missingMediaMessage());

  if (!legacyKey) {
    // Sizes first: a file of a new size reads no other file.
    for (const LocalMediaItem& item : std::as_const(scan.items)) {
      const QString copy = managedFile(root, item);
      const QFileInfo copyInfo(copy);
      // The checks run in order, so only a stored copy of the same size is read in full; the first
      // match in index order wins.
      if (copyInfo.isFile() && copyInfo.size() == scan.bytes && sameContents(copy, path)) {
        scan.existing = item;
        return scan;
      }
    }
  }
  return scan;
}

struct ImportCommit {
  std::shared_ptr<const Context> context;
  QString root;
  QString source;
  QString managed;
  QString name;
  LocalMediaItem item;
  std::optional<QString> legacyKey;
  qint64 importedMs = 0;
  ImportScan scan;
};

// Runs on a worker with everything scanForImport gathered; the index it writes is the scanned one
// plus the new item.
void commitImport(const ImportCommit& commit) {
  // Journalled before the copy starts, settled once the index names it or it is rolled back: a
  // stop in between leaves a copy the next start knows the store made and lost.
  const QStringList journalled{QFileInfo(commit.managed).fileName()};
  journalCopies(commit.root, journalled);
  try {
    copyMedia(commit.source, commit.managed);
    // The source's own modification time is recorded, read after the copy.
    const qint64 modified = modifiedMs(commit.source);
    const LocalMediaLibrary& library = commit.scan.library;

    Items items = commit.scan.items;
    // The new item goes first in index order.
    items.prepend(commit.item);
    QStringList albums = library.albums();
    if (!albums.contains(commit.item.album())) albums.append(commit.item.album());
    LocalMediaLibrary::LegacyImports legacy = library.legacyImports();
    if (commit.legacyKey) legacy.insert(*commit.legacyKey, commit.item.id());
    LocalMediaLibrary::Sources sources = library.sources();
    // Records the canonical source path, the cleaned file name, the size, the modification time
    // and the import time under the new id.
    sources.insert(commit.item.id(), LocalImportSource(commit.scan.resolvedPath, commit.name, commit.scan.bytes,
                                                       modified, commit.importedMs));
    writeIndex(*commit.context->state, commit.root, items,
               library.copyWith(
                   {.albums = std::move(albums), .sources = std::move(sources), .legacyImports = std::move(legacy)}));
  } catch (...) {
    // A failure after the copy, such as in the index write, removes the copy again. The journal is
    // settled only if the copy is really gone; otherwise it stays for the next start to handle.
    removeQuietly(commit.managed);
    if (!QFileInfo::exists(commit.managed)) settleJournal(commit.root, journalled);
    throw;
  }
  settleJournal(commit.root, journalled);
}

// Checks the arguments before any worker runs: a blank album becomes the default album and every
// album name passes albumName, while a path containing NUL or a relative path is refused.
QCoro::Task<LocalImportOutcome> importAction(std::shared_ptr<const Context> context, QString album, QString fileName,
                                             QString path, LocalMediaStore::ImportOptions options) {
  const QString root = context->root();
  const QString albumText =
      LocalMediaStore::albumName(trimUnicodeWhiteSpaceAndBom(album).isEmpty() ? LocalMediaItem::defaultAlbum() : album);
  if (path.contains(QChar(0)) || !QDir::isAbsolutePath(path)) refuse(invalidMediaPathMessage());

  QString name = fileName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = trimUnicodeWhiteSpaceAndBom(name.section(QLatin1Char('/'), -1)).toString();
  const QString extension = lowerExtension(name);
  if (!isMediaExtension(extension)) refuse(unsupportedMediaMessage());

  // Plain captures: clang loses init-captures of lambdas inside coroutines.
  const std::optional<QString> legacyKey = options.legacySourceKey;
  auto scanWork = [context, root, path, legacyKey] { return scanForImport(*context, root, path, legacyKey); };
  ImportScan scan = co_await onWorker(std::move(scanWork));
  // An existing match is returned with false, meaning nothing new was imported.
  if (scan.existing) co_return LocalImportOutcome{*scan.existing, false};

  const QString id = newIdentifier();
  // The copy is named by the new id and the lower-cased extension, e.g. "<files>/<id>.mp3".
  const QString managed = filesPath(root) + QLatin1Char('/') + id + QLatin1Char('.') + extension;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  LocalMediaItem::Fields fields;
  fields.id = id;
  // The title is the name up to its last dot, so "talk.en.mp3" gives "talk.en"; a name whose only
  // dot is its first character, such as ".mp3", keeps the whole name.
  fields.title = dot > 0 ? name.left(dot) : name;
  fields.path = managed;
  fields.album = albumText;
  fields.video = localVideoExtensions().contains(extension);
  fields.subtitles = std::move(options.subtitles);
  // Through the JSON form, so an invalid cue fails with the record's own message.
  LocalMediaItem item = LocalMediaItem::fromJson(LocalMediaItem(std::move(fields)).toJson());

  if (options.restore) {
    // The restore callback's result also round-trips through JSON, and its album is normalised by
    // albumName, which refuses a blank or overlong name.
    LocalMediaItem restored = LocalMediaItem::fromJson(options.restore(item).toJson());
    restored = restored.copyWith({.album = LocalMediaStore::albumName(restored.album())});
    managedFile(root, restored);
    // The restored item must keep the new id and managed path, because the copy about to be made
    // is named after them.
    if (restored.id() != id || restored.path() != managed) refuse(restorePathMessage());
    item = std::move(restored);
  }

  const ImportCommit commit{context,   root,      path, managed, name,
                            item,      legacyKey, context->clock().toMSecsSinceEpoch(), std::move(scan)};
  auto commitWork = [commit] { commitImport(commit); };
  co_await onWorker(std::move(commitWork));
  co_return LocalImportOutcome{std::move(item), true};
}

// Turns an exception into a task that fails, so argument errors in save reach the caller through
// the returned task; the co_return makes this a coroutine, whose exception is stored and rethrown
// when the task is awaited.
QCoro::Task<void> failedTask(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

// Every failure of the file operations becomes the store's one text.
void inStoreTerms(const std::exception& error) {
  if (isFileSystemFailure(error)) throw StateError(LocalMediaStore::fileSystemMessage());
}

}  // namespace

LocalMediaStore::LocalMediaStore(DirectoryProvider supportDirectory, Clock clock)
    : _context(std::make_shared<const Context>(
          Context{std::move(supportDirectory), std::move(clock), std::make_shared<IndexState>()})) {}

LocalMediaStore& LocalMediaStore::shared() {
  // Never destroyed: operations may still be queued when the application exits.
  static LocalMediaStore* const store = new LocalMediaStore();
  return *store;
}

// Trims Unicode white space and a BOM, then refuses an empty name, one longer than
// maxAlbumNameLength, or one containing NUL; "  Podcasts\n" becomes "Podcasts".
QString LocalMediaStore::albumName(const QString& name) {
  QString trimmed = trimUnicodeWhiteSpaceAndBom(name).toString();
  if (trimmed.isEmpty() || trimmed.size() > maxAlbumNameLength || trimmed.contains(QChar(0)))
    refuse(albumNameMessage());
  return trimmed;
}

QString LocalMediaStore::fileSystemMessage() {
  return QStringLiteral("本地媒体文件无法读写，请检查存储空间及文件权限");
}

QString LocalMediaStore::rootPath() const { return _context->root(); }

qint64 LocalMediaStore::indexParses() const {
  // Taken under the state's mutex because workers update the count.
  const std::lock_guard lock(_context->state->mutex);
  return _context->state->parses;
}

template <class F>
auto LocalMediaStore::serial(F action) -> std::invoke_result_t<F&> {
  // Queued behind earlier operations; a file-system failure raised inside the action comes out as
  // fileSystemMessage.
  return _tail.run([action = std::move(action)]() mutable { return inUserTerms(std::move(action), inStoreTerms); });
}

// Each action asks for the folder when its turn comes and does all file work on a worker.

// The frame of every operation that changes the index: in the operation's turn and on a worker,
// `change` reads and edits the index and the edit is written.
template <class Change>
QCoro::Task<void> LocalMediaStore::updateIndex(Change change) {
  return serial([context = _context, change = std::move(change)] {
    return onWorker([context, root = context->root(), change] {
      IndexEdit index(context, root);
      // A refusal inside change ends the operation before commit, so nothing is written.
      change(index);
      index.commit();
    });
  });
}

QCoro::Task<QList<LocalMediaItem>> LocalMediaStore::list() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      return openIndex(*context->state, root).items;
    });
  });
}

QCoro::Task<LocalMediaLibrary> LocalMediaStore::library() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      const ParsedIndex parsed = openIndex(*context->state, root);
      return readLibrary(parsed, parsed.items);
    });
  });
}

QCoro::Task<LocalMediaStore::Snapshot> LocalMediaStore::snapshot() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      ParsedIndex parsed = openIndex(*context->state, root);
      LocalMediaLibrary library = readLibrary(parsed, parsed.items);
      return Snapshot{std::move(parsed.items), std::move(library)};
    });
  });
}

// Only the stored record with the same id is replaced; the rest of the index keeps its order.
QCoro::Task<void> LocalMediaStore::save(LocalMediaItem item) {
  // At once: a record that does not read back is the caller's fault and queues nothing. The
  // round trip also drops stale sentence indexes.
  LocalMediaItem normal;
  try {
    normal = LocalMediaItem::fromJson(item.toJson());
  } catch (...) {
    return failedTask(std::current_exception());
  }
  return updateIndex([normal](IndexEdit& index) {
    Items items = index.items();
    const auto stored = std::find_if(items.begin(), items.end(),
                                     [&](const LocalMediaItem& candidate) { return candidate.id() == normal.id(); });
    // An id that is no longer stored is ignored and nothing is written.
    if (stored == items.end()) return;
    managedFile(index.root(), normal);
    // The managed path and the video flag come from the import and must not change; every other
    // field is taken from the new record.
    if (stored->path() != normal.path() || stored->video() != normal.video()) refuse(pathChangedMessage());
    *stored = normal;
    index.setItems(std::move(items));
  });
}

QCoro::Task<void> LocalMediaStore::createAlbum(QString name) {
  // A name that is already listed leaves the album list as it was, but the library is still
  // written.
  return updateIndex([name](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    const QString album = albumName(name);
    QStringList albums = library.albums();
    if (!albums.contains(album)) albums.append(album);
    index.setLibrary(library.copyWith({.albums = std::move(albums)}));
  });
}

// The current name is compared exactly as given, without albumName; the renamed album keeps its
// place in the list, and both items and remembered scan directories in the old album follow it.
QCoro::Task<void> LocalMediaStore::renameAlbum(QString current, QString name) {
  return updateIndex([current, name](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    const QString renamed = albumName(name);
    // Renaming to the same name returns before setting anything, so nothing is written.
    if (current == renamed) return;
    QStringList albums = library.albums();
    if (albums.contains(renamed)) refuse(albumExistsMessage());
    const qsizetype position = albums.indexOf(current);
    if (position < 0) refuse(albumMissingMessage());
    albums[position] = renamed;

    Items items;
    items.reserve(index.items().size());
    for (const LocalMediaItem& item : index.items())
      items.append(item.album() == current ? item.copyWith({.album = renamed}) : item);
    QList<LocalScanDirectory> directories;
    for (const LocalScanDirectory& directory : library.directories()) {
      directories.append(directory.album() == current
                             ? LocalScanDirectory(directory.path(), renamed, directory.splitSubdirectories())
                             : directory);
    }
    index.setLibrary(library.copyWith({.albums = std::move(albums), .directories = std::move(directories)}));
    index.setItems(std::move(items));
  });
}

// Without removeCopies, the members move to the default album; with it, they are dropped from the
// index, their sources forgotten, and their copies deleted after the write.
QCoro::Task<void> LocalMediaStore::deleteAlbum(QString album, bool removeCopies) {
  return updateIndex([album, removeCopies](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    Items members;
    for (const LocalMediaItem& item : index.items()) {
      if (item.album() == album) members.append(item);
    }
    const QString fallback = LocalMediaItem::defaultAlbum();
    // Deleting a non-empty default album without removing copies is refused, since its members
    // would have no other album to move to.
    if (!removeCopies && album == fallback && !members.isEmpty()) refuse(defaultAlbumBusyMessage());

    Items items;
    for (const LocalMediaItem& item : index.items()) {
      if (item.album() != album) {
        items.append(item);
      } else if (!removeCopies) {
        items.append(item.copyWith({.album = fallback}));
      }
    }
    LocalMediaLibrary::Sources sources = library.sources();
    if (removeCopies) {
      for (const LocalMediaItem& item : std::as_const(members)) sources.remove(item.id());
    }
    QStringList albums = library.albums();
    albums.removeAll(album);
    QList<LocalScanDirectory> directories;
    for (const LocalScanDirectory& directory : library.directories()) {
      if (directory.album() != album) directories.append(directory);
    }
    // withItemAlbums re-lists any album that items still hold; for example, deleting a non-empty
    // album without removing copies moves its members into the default album, which stays listed.
    index.setLibrary(library.copyWith({.albums = withItemAlbums(std::move(albums), items),
                                       .sources = std::move(sources),
                                       .directories = std::move(directories)}));
    index.setItems(std::move(items));
    if (removeCopies) index.deleteCopiesAfterWrite(std::move(members));
  });
}

QCoro::Task<void> LocalMediaStore::moveIds(QSet<QString> ids, QString album) {
  // Ids that name no stored item are ignored; the albums the items leave stay listed even if they
  // become empty.
  return updateIndex([ids = std::move(ids), album](IndexEdit& index) {
    const QString target = albumName(album);
    const LocalMediaLibrary& library = index.library();
    Items items;
    items.reserve(index.items().size());
    for (const LocalMediaItem& item : index.items())
      items.append(ids.contains(item.id()) ? item.copyWith({.album = target}) : item);
    QStringList albums = library.albums();
    if (!albums.contains(target)) albums.append(target);
    index.setLibrary(library.copyWith({.albums = std::move(albums)}));
    index.setItems(std::move(items));
  });
}

// Sources of removed items are dropped, and their copies and screenshots are deleted only after
// the index without them has been written.
QCoro::Task<void> LocalMediaStore::removeIds(QSet<QString> ids) {
  return updateIndex([ids = std::move(ids)](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    Items kept;
    Items removed;
    for (const LocalMediaItem& item : index.items()) (ids.contains(item.id()) ? removed : kept).append(item);
    LocalMediaLibrary::Sources sources = library.sources();
    for (const LocalMediaItem& item : std::as_const(removed)) sources.remove(item.id());
    index.setLibrary(library.copyWith({.sources = std::move(sources)}));
    index.setItems(std::move(kept));
    index.deleteCopiesAfterWrite(std::move(removed));
  });
}

QCoro::Task<void> LocalMediaStore::remove(QString id) { return removeIds(QSet<QString>{std::move(id)}); }

// A relative path is refused; an entry with the same path is replaced and moves to the end of the
// list.
QCoro::Task<void> LocalMediaStore::rememberDirectory(LocalScanDirectory directory) {
  return updateIndex([directory](IndexEdit& index) {
    if (!QDir::isAbsolutePath(directory.path())) refuse(invalidDirectoryMessage());
    const LocalMediaLibrary& library = index.library();
    QList<LocalScanDirectory> directories;
    for (const LocalScanDirectory& remembered : library.directories()) {
      if (remembered.path() != directory.path()) directories.append(remembered);
    }
    directories.append(directory);
    index.setLibrary(library.copyWith({.directories = std::move(directories)}));
  });
}

QCoro::Task<void> LocalMediaStore::savePreferences(LocalLibraryPreferences preferences) {
  return updateIndex([preferences](IndexEdit& index) {
    index.setLibrary(index.library().copyWith({.preferences = preferences}));
  });
}

QCoro::Task<LocalImportOutcome> LocalMediaStore::importFileResult(QString album, QString fileName, QString path,
                                                                  ImportOptions options) {
  // Scan and commit both run inside this single turn, so no other operation can change the index
  // between the scan and the write.
  return serial([context = _context, album = std::move(album), fileName = std::move(fileName), path = std::move(path),
                 options = std::move(options)] { return importAction(context, album, fileName, path, options); });
}

// Returns the stored item whether it was newly imported or found through the legacy key or its
// bytes.
QCoro::Task<LocalMediaItem> LocalMediaStore::importLegacy(QString album, QString fileName, QString path,
                                                          std::optional<QString> legacySourceKey,
                                                          LocalMediaRestore restore) {
  auto task = importFileResult(std::move(album), std::move(fileName), std::move(path),
                               {.legacySourceKey = std::move(legacySourceKey), .restore = std::move(restore)});
  LocalImportOutcome outcome = co_await task;
  co_return std::move(outcome.item);
}

QCoro::Task<QString> LocalMediaStore::saveScreenshot(QString id, QByteArray bytes) {
  return serial([context = _context, id, bytes] {
    // The size is checked in the operation's turn before any worker starts; the owner is checked
    // against the stored items on the worker.
    if (bytes.isEmpty() || bytes.size() > maxScreenshotBytes) refuse(screenshotSizeMessage());
    return onWorker([context, root = context->root(), id, bytes] {
      const Items items = openIndex(*context->state, root).items;
      if (std::none_of(items.cbegin(), items.cend(), [&](const LocalMediaItem& item) { return item.id() == id; }))
        refuse(screenshotOwnerMessage());
      const QString folder = prepareScreenshots(root);
      const QString name = newScreenshotName(id);
      writeFileAtomic(folder + QLatin1Char('/') + name, bytes);
      return name;
    });
  });
}

QCoro::Task<std::optional<QByteArray>> LocalMediaStore::readScreenshot(QString name) {
  return serial([context = _context, name] {
    // Four characters are chopped only when the name ends in ".jpg", so "X.jpg" gives the stem
    // "X".
    const QStringView stem = QStringView(name).chopped(name.endsWith(QStringLiteral(".jpg")) ? 4 : 0);
    // The name is checked before any file is touched, so only a stem that passes isIdText plus
    // ".jpg" is ever joined to the folder path.
    if (!name.endsWith(QStringLiteral(".jpg")) || !isIdText(stem)) refuse(screenshotNameMessage());
    return onWorker([root = context->root(), name]() -> std::optional<QByteArray> {
      prepareRoot(root);
      const QString path = prepareScreenshots(root) + QLatin1Char('/') + name;
      if (isLink(path)) refuse(screenshotFileMessage());
      const QFileInfo info(path);
      // A missing screenshot yields no bytes rather than an error.
      if (!info.exists()) return std::nullopt;
      if (!info.isFile() || info.size() > maxScreenshotBytes) refuse(screenshotFileMessage());
      // The capped read covers a file that grows or vanishes between the check above and the read.
      CappedRead read = readFileCapped(path, maxScreenshotBytes);
      if (read.status == CappedRead::Missing) return std::nullopt;
      if (read.status == CappedRead::TooLarge) refuse(screenshotFileMessage());
      return std::move(read.data);
    });
  });
}
