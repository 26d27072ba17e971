#include "library/local_media_store.h"

#include <simdjson.h>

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
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "base/user_failures.h"
#include "base/white_space.h"
#include "library/local_media_importer.h"

struct LocalMediaIndexState;

struct LocalMediaStore::Context {
  DirectoryProvider supportDirectory;
  Clock clock;
  std::shared_ptr<LocalMediaIndexState> state;

  // R: "local_media" in the support directory, absolute and without "." or "..".
  QString root() const {
    return QDir::cleanPath(QDir(supportDirectory()).absoluteFilePath(QStringLiteral("local_media")));
  }
};

namespace {

using Context = LocalMediaStore::Context;
using Items = QList<LocalMediaItem>;

// --- the store's texts ---

QString invalidRootMessage() { return QStringLiteral("本地媒体存储目录无效，请保留应用数据后重试"); }
QString indexTooLargeMessage() { return QStringLiteral("本地媒体记录过大，暂时无法读取"); }
QString damagedIndexMessage() { return QStringLiteral("本地媒体记录损坏，请保留应用数据后重试"); }
QString damagedLibraryMessage() { return QStringLiteral("本地媒体专辑记录损坏，请保留应用数据后重试"); }
QString indexFullMessage() { return QStringLiteral("本地媒体记录已达到大小限制，请先清理不需要的记录"); }
QString invalidManagedPathMessage() { return QStringLiteral("本地媒体存储路径无效"); }
QString pathChangedMessage() { return QStringLiteral("本地媒体文件路径不能更改，请重新导入"); }
QString albumNameMessage() { return QStringLiteral("专辑名称不能为空且不能超过 120 个字符"); }
QString albumExistsMessage() { return QStringLiteral("已有同名专辑，请先选择其他名称"); }
QString albumMissingMessage() { return QStringLiteral("专辑不存在，请刷新后重试"); }
QString defaultAlbumBusyMessage() { return QStringLiteral("默认专辑仍有媒体，请先移动媒体或明确选择移除副本"); }
QString invalidDirectoryMessage() { return QStringLiteral("请选择有效目录"); }
QString invalidScreenshotFolderMessage() { return QStringLiteral("本地截图目录无效"); }
QString invalidMediaPathMessage() { return QStringLiteral("请选择有效的本地媒体文件"); }
QString unsupportedMediaMessage() { return QStringLiteral("暂不支持此媒体格式，请选择常用音频或视频文件"); }
QString missingMediaMessage() { return QStringLiteral("媒体文件不存在或内容为空，请重新选择"); }
QString restorePathMessage() { return QStringLiteral("旧版媒体恢复路径无效"); }
QString screenshotSizeMessage() { return QStringLiteral("截图不能为空且不得超过 10 MB"); }
QString screenshotOwnerMessage() { return QStringLiteral("媒体已移除，不能保存截图"); }
QString screenshotNameMessage() { return QStringLiteral("截图路径无效"); }
QString screenshotFileMessage() { return QStringLiteral("截图文件无效"); }

[[noreturn]] void refuse(const QString& message) { throw StateError(message); }

constexpr qsizetype kComparePiece = 65536;

// --- small rules ---

// Ids and screenshot names are made of these only, so neither can leave their folder.
bool isIdText(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'f') || (u >= u'0' && u <= u'9') || u == u'-')) return false;
  }
  return true;
}

// Qt reports a junction separately from a link; both can point outside the store.
bool isLink(const QString& path) {
  const QFileInfo info(path);
  return info.isSymLink() || info.isJunction();
}

QString lowerExtension(const QString& text) {
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? text : text.mid(dot + 1)).toLower();
}

bool isMediaExtension(const QString& extension) {
  return localVideoExtensions().contains(extension) || localAudioExtensions().contains(extension);
}

[[noreturn]] void fileFailure(const QString& what, const QString& path) { throw FileSystemError(what, path); }

qint64 microsecondsNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Time first, so names sort by creation; 64 random bits keep two imports in one microsecond
// (or on two machines sharing a folder) apart.
QString newIdentifier() {
  QRandomGenerator* random = QRandomGenerator::system();
  const quint64 bits = (quint64(random->generate()) << 32) | random->generate();
  return QString::number(microsecondsNow(), 16) + QLatin1Char('-') +
         QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

QString newScreenshotName(const QString& id) {
  return id + QLatin1Char('-') + QString::number(microsecondsNow(), 16) + QLatin1Char('-') +
         QString::number(QRandomGenerator::system()->generate(), 16) + QStringLiteral(".jpg");
}

// --- storage layout ---

QString indexPath(const QString& root) { return root + QStringLiteral("/index.json"); }
QString filesPath(const QString& root) { return root + QStringLiteral("/files"); }
QString screenshotsPath(const QString& root) { return root + QStringLiteral("/screenshots"); }
// The copies the store made or dropped and the index may not name: an import's copy from before
// it is copied until the index names it, a removed item's copy until it is deleted.
QString journalPath(const QString& root) { return root + QStringLiteral("/pending-copies.json"); }

void prepareRoot(const QString& root) {
  ensureDirectory(root);
  const QString files = filesPath(root);
  if (isLink(files)) refuse(invalidRootMessage());
  ensureDirectory(files);
}

QString prepareScreenshots(const QString& root) {
  const QString folder = screenshotsPath(root);
  if (isLink(folder)) refuse(invalidScreenshotFolderMessage());
  ensureDirectory(folder);
  return folder;
}

// The item's copy when its path is the one the store gave it: "<R>/files/<id>.<extension>"
// with a media extension, compared after resolving "." and ".." (letter case kept).
QString managedFile(const QString& root, const LocalMediaItem& item) {
  const QString& path = item.path();
  const QString extension = lowerExtension(path);
  if (!isIdText(item.id()) || !isMediaExtension(extension) || !QDir::isAbsolutePath(path))
    throw FormatException(invalidManagedPathMessage());
  const QString expected = filesPath(root) + QLatin1Char('/') + item.id() + QLatin1Char('.') + extension;
  if (QDir::cleanPath(path) != expected) throw FormatException(invalidManagedPathMessage());
  return expected;
}

// --- the index ---

struct ParsedIndex {
  bool exists = false;
  Items items;
  // The raw "library" member, read only by operations that need it; shared with the kept index.
  std::shared_ptr<const JsonValue> library = std::make_shared<const JsonValue>();
};

// What tells one version of the index file from another without reading it. The status-change
// time catches what the others miss (a rewrite of the same size with the old modification time
// put back, a permission change): no program can set it back.
struct FileIdentity {
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;
  qint64 changedNs = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
#ifdef Q_OS_LINUX
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                      qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                      qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
#else
  Q_UNUSED(path);
  return std::nullopt;  // no identity: every operation reads the file
#endif
}

ParsedIndex readIndex(const QString& root) {
  const QString path = indexPath(root);
  CappedRead read = readFileCapped(path, LocalMediaStore::maxIndexBytes);
  if (read.status == CappedRead::Missing) return {};
  if (read.status == CappedRead::TooLarge) refuse(indexTooLargeMessage());
  // The disk gave what was written there: text that is not UTF-8 is a damaged index, not a
  // storage failure.
  if (!simdjson::validate_utf8(read.data.constData(), size_t(read.data.size()))) refuse(damagedIndexMessage());

  ParsedIndex parsed;
  parsed.exists = true;
  try {
    LocalMediaIndexRecords records = readLocalMediaIndex(read.data);
    read.data = QByteArray();
    for (const LocalMediaItem& item : records.items) managedFile(root, item);
    parsed.items = std::move(records.items);
    if (records.library) parsed.library = std::make_shared<const JsonValue>(std::move(*records.library));
  } catch (const FormatException&) {
    refuse(damagedIndexMessage());
  }
  return parsed;
}

// The album list followed by every item's album it lacks, in item order, once each.
QStringList withItemAlbums(QStringList albums, const Items& items) {
  QSet<QString> listed(albums.cbegin(), albums.cend());
  for (const LocalMediaItem& item : items) {
    if (listed.contains(item.album())) continue;
    listed.insert(item.album());
    albums.append(item.album());
  }
  return albums;
}

LocalMediaLibrary readLibrary(const ParsedIndex& parsed, const Items& items) {
  LocalMediaLibrary library;
  if (parsed.exists && !parsed.library->isNull()) {
    if (!parsed.library->isObject()) refuse(damagedLibraryMessage());
    try {
      library = LocalMediaLibrary::fromJson(parsed.library->toObject());
    } catch (const FormatException&) {
      refuse(damagedLibraryMessage());
    }
  }
  return library.copyWith({.albums = withItemAlbums(library.albums(), items)});
}

}  // namespace

// An item of the last index written and the bytes of its text there.
struct EncodedItem {
  LocalMediaItem item;
  qsizetype offset = 0;
  qsizetype size = 0;
};

// What the store keeps between its operations, which run one at a time on the chain, each on
// some worker thread (hence the lock).
struct LocalMediaIndexState {
  std::mutex mutex;
  QString sweptRoot;  // the folder whose lost copies have been cleared in this run
  // The last index read or written, and the identity its file had then: an operation that finds
  // the file with that identity uses it instead of reading the file again.
  QString keptRoot;
  FileIdentity keptIdentity;
  std::optional<ParsedIndex> kept;
  // The text of the last index written and where each of its items stands in it, in order: an
  // item the next write finds unchanged is not encoded again.
  QByteArray written;
  std::vector<EncodedItem> encoded;
  qint64 parses = 0;
};

namespace {

void keepIndex(LocalMediaIndexState& state, const QString& root, const std::optional<FileIdentity>& identity,
               ParsedIndex parsed) {
  if (identity) {
    state.keptRoot = root;
    state.keptIdentity = *identity;
    state.kept = std::move(parsed);
  } else {
    state.kept.reset();
  }
}

// The item texts of the last write edited in place, when the items are the same ones in the same
// order and either every changed item keeps the size of its text or one item changed: the
// usual save of one item then copies no more than the text after it. `encoded` then holds the
// items and where they stand. False, with neither touched, when the text has to be built anew;
// `changes` then holds the texts of the items it encoded, by position.
using ItemTexts = std::vector<std::pair<qsizetype, QByteArray>>;
bool editInPlace(QByteArray& text, std::vector<EncodedItem>& encoded, const Items& items, ItemTexts& changes) {
  if (text.isEmpty() || encoded.empty() || qsizetype(encoded.size()) != items.size()) return false;
  bool resized = false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const EncodedItem& known = encoded[size_t(i)];
    if (known.item == items.at(i)) continue;
    if (known.item.id() != items.at(i).id()) return false;
    changes.emplace_back(i, toJson(JsonValue(items.at(i).toJson())));
    resized = resized || changes.back().second.size() != known.size;
    if (resized && changes.size() > 1) return false;
  }
  for (const auto& [i, itemText] : changes) {
    EncodedItem& known = encoded[size_t(i)];
    const qsizetype delta = itemText.size() - known.size;
    const qsizetype after = known.offset + known.size;
    if (delta > 0) text.resize(text.size() + delta);
    char* data = text.data();
    if (delta != 0) std::memmove(data + after + delta, data + after, size_t(text.size() - std::max(delta, qsizetype(0)) - after));
    if (delta < 0) text.resize(text.size() + delta);
    std::memcpy(text.data() + known.offset, itemText.constData(), size_t(itemText.size()));
    known.size = itemText.size();
    for (size_t later = size_t(i) + 1; later < encoded.size(); ++later) encoded[later].offset += delta;
  }
  for (size_t i = 0; i < encoded.size(); ++i) encoded[i].item = items.at(qsizetype(i));
  return true;
}

void writeIndex(const Context& context, const QString& root, const Items& items, const LocalMediaLibrary& library) {
  LocalMediaIndexState& state = *context.state;
  QByteArray previousText;
  std::vector<EncodedItem> previous;
  qsizetype expectedSize = 0;
  {
    const std::lock_guard lock(state.mutex);
    // The index as read, or as last written.
    expectedSize = std::max(state.kept ? qsizetype(state.keptIdentity.size) : 0, state.written.size());
    previousText = std::exchange(state.written, {});
    previous = std::exchange(state.encoded, {});
  }
  // The compact text of {"version": 1, "items": [...], "library": {...}}, each item encoded once:
  // an item unchanged since the last write (the same record, compared by its shared data first)
  // keeps its text.
  auto libraryJson = std::make_shared<const JsonValue>(library.toJson());
  const QByteArray libraryText = toJson(*libraryJson);
  QByteArray text;
  std::vector<EncodedItem> encoded;
  ItemTexts changed;
  if (editInPlace(previousText, previous, items, changed)) {
    text = std::move(previousText);
    encoded = std::move(previous);
    // Everything after the last item is written again.
    text.truncate(encoded.back().offset + encoded.back().size);
  } else {
    // The previous item with the same record, by position first, then by id.
    QHash<QString, qsizetype> previousAt;
    const auto unchanged = [&](qsizetype i, const LocalMediaItem& item) -> const EncodedItem* {
      if (i < qsizetype(previous.size()) && previous[size_t(i)].item == item) return &previous[size_t(i)];
      if (previous.empty()) return nullptr;
      if (previousAt.isEmpty()) {
        previousAt.reserve(qsizetype(previous.size()));
        for (qsizetype at = 0; at < qsizetype(previous.size()); ++at) previousAt.insert(previous[size_t(at)].item.id(), at);
      }
      const auto found = previousAt.constFind(item.id());
      return found != previousAt.cend() && previous[size_t(*found)].item == item ? &previous[size_t(*found)] : nullptr;
    };
    encoded.reserve(size_t(items.size()));
    text.reserve(std::max(expectedSize, libraryText.size()) + 64);
    text.append(R"({"version":1,"items":[)");
    auto nextChanged = changed.cbegin();
    for (qsizetype i = 0; i < items.size(); ++i) {
      const LocalMediaItem& item = items.at(i);
      if (i > 0) text.append(',');
      const qsizetype offset = text.size();
      if (nextChanged != changed.cend() && nextChanged->first == i) text.append((nextChanged++)->second);
      else if (const EncodedItem* known = unchanged(i, item)) text.append(previousText.constData() + known->offset, known->size);
      else text.append(toJson(JsonValue(item.toJson())));
      encoded.push_back({item, offset, text.size() - offset});
    }
    previousText = QByteArray();
  }
  text.append(R"(],"library":)");
  text.append(libraryText);
  text.append('}');
  if (text.size() > LocalMediaStore::maxIndexBytes) refuse(indexFullMessage());
  const QString path = indexPath(root);
  {
    // Whatever happens to the write, the kept index may no longer be what the file holds.
    const std::lock_guard lock(state.mutex);
    state.kept.reset();
  }
  writeFileAtomic(path, text);
  const std::lock_guard lock(state.mutex);
  keepIndex(state, root, identityOf(path), ParsedIndex{true, items, std::move(libraryJson)});
  state.written = std::move(text);
  state.encoded = std::move(encoded);
}

// --- files ---

bool existsWithoutFollowing(const QString& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(toFilesystemPath(path), error);
  if (error && error != std::errc::no_such_file_or_directory)
    fileFailure(QStringLiteral("cannot examine: %1").arg(QString::fromStdString(error.message())), path);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

void removeEntry(const QString& path) {
  std::error_code error;
  std::filesystem::remove(toFilesystemPath(path), error);
  if (error) fileFailure(QStringLiteral("cannot delete: %1").arg(QString::fromStdString(error.message())), path);
}

// Deletes the copies of removed items and every screenshot file named after them (also ".next"
// files a failed screenshot write left behind).
void deleteCopies(const QString& root, const Items& removed) {
  std::optional<QStringList> screenshots;
  QString folder;
  for (const LocalMediaItem& item : removed) {
    const QString copy = managedFile(root, item);
    if (existsWithoutFollowing(copy)) removeEntry(copy);
    if (!screenshots) {
      folder = prepareScreenshots(root);
      screenshots.emplace();
      std::error_code error;
      for (std::filesystem::directory_iterator it(toFilesystemPath(folder), error), end; !error && it != end;
           it.increment(error)) {
        screenshots->append(fromFilesystemPath(it->path().filename()));
      }
      if (error) fileFailure(QStringLiteral("cannot list: %1").arg(QString::fromStdString(error.message())), folder);
    }
    const QString prefix = item.id() + QLatin1Char('-');
    for (const QString& name : std::as_const(*screenshots)) {
      if (name.startsWith(prefix)) removeEntry(folder + QLatin1Char('/') + name);
    }
  }
}

void removeQuietly(const QString& path) {
  std::error_code ignored;
  std::filesystem::remove(toFilesystemPath(path), ignored);
}

// A name the store gives a copy, "<id>.<extension>", or that of its copy in progress.
bool isCopyName(const QString& name) {
  const QString copy = name.endsWith(QStringLiteral(".part")) ? name.chopped(5) : name;
  const qsizetype dot = copy.lastIndexOf(QLatin1Char('.'));
  return dot > 0 && isIdText(QStringView(copy).left(dot)) && isMediaExtension(copy.mid(dot + 1));
}

// The journal's names; a journal that does not read names nothing, so it removes nothing.
QStringList readJournal(const QString& root) {
  const CappedRead read = readFileCapped(journalPath(root), 1 << 20);
  if (read.status != CappedRead::Ok) return {};
  QStringList names;
  try {
    const JsonValue value = parseJson(read.data);
    if (!value.isArray()) return {};
    for (const JsonValue& entry : value.toArray()) {
      if (!entry.isString()) return {};
      const QString name = entry.toString();
      if (isCopyName(name) && !name.endsWith(QStringLiteral(".part")) && !names.contains(name)) names.append(name);
    }
  } catch (const FormatException&) {
    return {};
  }
  return names;
}

// Flushed before it is relied on: written through "<file>.next" and renamed, as the index.
void writeJournal(const QString& root, const QStringList& names) {
  if (names.isEmpty()) {
    if (existsWithoutFollowing(journalPath(root))) removeEntry(journalPath(root));
    return;
  }
  JsonArray entries;
  for (const QString& name : names) entries.append(JsonValue(name));
  writeFileAtomic(journalPath(root), toJson(JsonValue(std::move(entries))));
}

void journalCopies(const QString& root, const QStringList& added) {
  QStringList names = readJournal(root);
  for (const QString& name : added) {
    if (!names.contains(name)) names.append(name);
  }
  writeJournal(root, names);
}

// Once the index names them or they are gone; a failure leaves entries the next start settles.
void settleJournal(const QString& root, const QStringList& settled) noexcept {
  try {
    QStringList names = readJournal(root);
    const qsizetype before = names.size();
    names.removeIf([&](const QString& name) { return settled.contains(name); });
    if (names.size() != before) writeJournal(root, names);
  } catch (...) {
  }
}

QString copyName(const QString& root, const LocalMediaItem& item) { return QFileInfo(managedFile(root, item)).fileName(); }

// At the store's first read of its folder, with an index that reads: removes the ".part" files
// and the journalled copies the index does not name. A copy the journal does not name is never
// touched, whatever the index says: a lost, damaged or replaced index proves nothing about it.
// A failure leaves the file, and its journal entry, for the next run.
void clearLostCopies(const QString& root, const Items& items) {
  const std::filesystem::path folder = toFilesystemPath(filesPath(root));
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const QString name = fromFilesystemPath(it->path().filename());
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) continue;
    std::error_code ignored;
    if (name.endsWith(QStringLiteral(".part")) && isCopyName(name)) std::filesystem::remove(it->path(), ignored);
  }
  const QStringList journal = readJournal(root);
  if (journal.isEmpty()) return;
  QSet<QString> named;
  named.reserve(items.size());
  for (const LocalMediaItem& item : items) named.insert(copyName(root, item));
  QStringList settled;
  for (const QString& name : journal) {
    if (named.contains(name)) {
      settled.append(name);
      continue;
    }
    const std::filesystem::path path = toFilesystemPath(filesPath(root) + QLatin1Char('/') + name);
    std::error_code removeError;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, removeError);
    if (status.type() == std::filesystem::file_type::not_found) {
      settled.append(name);
    } else if (!removeError && status.type() != std::filesystem::file_type::directory) {
      std::filesystem::remove(path, removeError);
      if (!removeError) settled.append(name);
    }
  }
  settleJournal(root, settled);
}

// Byte for byte, in pieces, stopping at the first difference. Both files close on every path.
bool sameContents(const QString& a, const QString& b) {
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly)) fileFailure(first.errorString(), a);
  if (!second.open(QIODevice::ReadOnly)) fileFailure(second.errorString(), b);
  QByteArray x(kComparePiece, Qt::Uninitialized);
  QByteArray y(kComparePiece, Qt::Uninitialized);
  for (;;) {
    const qint64 m = first.read(x.data(), kComparePiece);
    const qint64 n = second.read(y.data(), kComparePiece);
    if (m < 0) fileFailure(first.errorString(), a);
    if (n < 0) fileFailure(second.errorString(), b);
    if (m != n) return false;
    if (m == 0) return true;
    if (std::memcmp(x.constData(), y.constData(), size_t(m)) != 0) return false;
  }
}

#ifdef Q_OS_LINUX
[[noreturn]] void systemFailure(const char* what, const QString& path) {
  fileFailure(QStringLiteral("%1: %2").arg(QLatin1StringView(what), QString::fromLocal8Bit(std::strerror(errno))),
              path);
}

class Descriptor {
 public:
  explicit Descriptor(int handle) : _handle(handle) {}
  ~Descriptor() {
    if (_handle >= 0) ::close(_handle);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return _handle; }
  int release() { return std::exchange(_handle, -1); }

 private:
  int _handle;
};

// The kernel copies (or shares extents where the file system can), as cp does; a plain
// read/write loop covers file systems that cannot.
void copyContents(int from, int to, const QString& source) {
  bool kernelCopy = true;
  for (;;) {
    if (kernelCopy) {
      const ssize_t count = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
      if (count > 0) continue;
      if (count == 0) return;
      if (errno == EINTR) continue;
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
  const QString partial = target + QStringLiteral(".part");
  removeQuietly(partial);
  try {
#ifdef Q_OS_LINUX
    Descriptor from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) systemFailure("cannot open", source);
    Descriptor to(::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (to.get() < 0) systemFailure("cannot create", partial);
    copyContents(from.get(), to.get(), source);
    if (::fdatasync(to.get()) != 0) systemFailure("cannot flush", partial);
    if (::close(to.release()) != 0) systemFailure("cannot close", partial);
#else
    QFile from(source);
    if (!from.open(QIODevice::ReadOnly)) fileFailure(from.errorString(), source);
    QFile to(partial);
    if (!to.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fileFailure(to.errorString(), partial);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
      const qint64 count = from.read(buffer.data(), buffer.size());
      if (count < 0) fileFailure(from.errorString(), source);
      if (count == 0) break;
      if (to.write(buffer.constData(), count) != count) fileFailure(to.errorString(), partial);
    }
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

qint64 modifiedMs(const QString& path) {
  const QDateTime time = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
  if (!time.isValid()) fileFailure(QStringLiteral("cannot read the modification time"), path);
  return time.toMSecsSinceEpoch();
}

// The index as the operation's turn finds it. The store's first read of its folder in a run also
// clears the copies it lost, when the index reads; a damaged index clears nothing.
ParsedIndex openIndex(const Context& context, const QString& root) {
  prepareRoot(root);
  LocalMediaIndexState& state = *context.state;
  const std::optional<FileIdentity> identity = identityOf(indexPath(root));
  std::optional<ParsedIndex> parsed;
  {
    const std::lock_guard lock(state.mutex);
    if (identity && state.kept && state.keptRoot == root && state.keptIdentity == *identity) parsed = *state.kept;
  }
  if (!parsed) {
    // Identity taken before the read: a file changed meanwhile has another one by the next turn.
    parsed = readIndex(root);
    const std::lock_guard lock(state.mutex);
    ++state.parses;
    keepIndex(state, root, identity, *parsed);
  }
  // Only with an index to go by: without one (or with a link to nothing) nothing is cleared in
  // this run, and an index written later in it does not count (it may be a new start after a
  // lost one).
  const std::lock_guard lock(state.mutex);
  if (state.sweptRoot != root) {
    if (parsed->exists) clearLostCopies(root, parsed->items);
    state.sweptRoot = root;
  }
  return std::move(*parsed);
}

// --- one change of the index ---

// One operation's view of the index. The folder is prepared and the index read when the
// operation first asks for it, so rules on the arguments alone can refuse before any file is
// touched. updateIndex writes the index once the operation has set its items or its library.
class IndexEdit {
 public:
  IndexEdit(std::shared_ptr<const Context> context, QString root)
      : _context(std::move(context)), _root(std::move(root)) {}

  const QString& root() const { return _root; }

  // As stored.
  const Items& items() { return parsed().items; }
  // As stored, with the album of every stored item the list lacks.
  const LocalMediaLibrary& library() {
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
    if (!_items && !_library) return;
    const Items& items = _items ? *_items : parsed().items;
    QStringList dropped;
    for (const LocalMediaItem& item : std::as_const(_removed)) dropped.append(copyName(_root, item));
    // A stop between the write and the deletion leaves copies the next start knows to remove.
    if (!dropped.isEmpty()) journalCopies(_root, dropped);
    writeIndex(*_context, _root, items, _library ? *_library : readLibrary(parsed(), items));
    deleteCopies(_root, _removed);
    if (!dropped.isEmpty()) settleJournal(_root, dropped);
  }

 private:
  const ParsedIndex& parsed() {
    if (!_parsed) _parsed = openIndex(*_context, _root);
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
  std::optional<LocalMediaItem> existing;
  qint64 bytes = 0;
  QString resolvedPath;
};

ImportScan scanForImport(const Context& context, const QString& root, const QString& path,
                         const std::optional<QString>& legacyKey) {
  ParsedIndex parsed = openIndex(context, root);
  ImportScan scan;
  scan.library = readLibrary(parsed, parsed.items);
  scan.items = std::move(parsed.items);

  if (legacyKey) {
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
  scan.resolvedPath = info.canonicalFilePath();
  if (scan.resolvedPath.isEmpty()) refuse(missingMediaMessage());

  if (!legacyKey) {
    // Sizes first: a file of a new size reads no other file.
    for (const LocalMediaItem& item : std::as_const(scan.items)) {
      const QString copy = managedFile(root, item);
      const QFileInfo copyInfo(copy);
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

void commitImport(const ImportCommit& commit) {
  // Journalled before the copy starts, settled once the index names it or it is rolled back: a
  // stop in between leaves a copy the next start knows the store made and lost.
  const QStringList journalled{QFileInfo(commit.managed).fileName()};
  journalCopies(commit.root, journalled);
  try {
    copyMedia(commit.source, commit.managed);
    const qint64 modified = modifiedMs(commit.source);
    const LocalMediaLibrary& library = commit.scan.library;

    Items items = commit.scan.items;
    items.prepend(commit.item);
    QStringList albums = library.albums();
    if (!albums.contains(commit.item.album())) albums.append(commit.item.album());
    LocalMediaLibrary::LegacyImports legacy = library.legacyImports();
    if (commit.legacyKey) legacy.insert(*commit.legacyKey, commit.item.id());
    LocalMediaLibrary::Sources sources = library.sources();
    sources.insert(commit.item.id(), LocalImportSource(commit.scan.resolvedPath, commit.name, commit.scan.bytes,
                                                       modified, commit.importedMs));
    writeIndex(*commit.context, commit.root, items,
               library.copyWith(
                   {.albums = std::move(albums), .sources = std::move(sources), .legacyImports = std::move(legacy)}));
  } catch (...) {
    removeQuietly(commit.managed);
    if (!QFileInfo::exists(commit.managed)) settleJournal(commit.root, journalled);
    throw;
  }
  settleJournal(commit.root, journalled);
}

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
  if (scan.existing) co_return LocalImportOutcome{*scan.existing, false};

  const QString id = newIdentifier();
  const QString managed = filesPath(root) + QLatin1Char('/') + id + QLatin1Char('.') + extension;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  LocalMediaItem::Fields fields;
  fields.id = id;
  fields.title = dot > 0 ? name.left(dot) : name;
  fields.path = managed;
  fields.album = albumText;
  fields.video = localVideoExtensions().contains(extension);
  fields.subtitles = std::move(options.subtitles);
  // Through the JSON form, so an invalid cue fails with the record's own message.
  LocalMediaItem item = LocalMediaItem::fromJson(LocalMediaItem(std::move(fields)).toJson());

  if (options.restore) {
    LocalMediaItem restored = LocalMediaItem::fromJson(options.restore(item).toJson());
    restored = restored.copyWith({.album = LocalMediaStore::albumName(restored.album())});
    managedFile(root, restored);
    if (restored.id() != id || restored.path() != managed) refuse(restorePathMessage());
    item = std::move(restored);
  }

  const ImportCommit commit{context,   root,      path, managed, name,
                            item,      legacyKey, context->clock().toMSecsSinceEpoch(), std::move(scan)};
  auto commitWork = [commit] { commitImport(commit); };
  co_await onWorker(std::move(commitWork));
  co_return LocalImportOutcome{std::move(item), true};
}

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
          Context{std::move(supportDirectory), std::move(clock), std::make_shared<LocalMediaIndexState>()})) {}

LocalMediaStore& LocalMediaStore::shared() {
  // Never destroyed: operations may still be queued when the application exits.
  static LocalMediaStore* const store = new LocalMediaStore();
  return *store;
}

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
  const std::lock_guard lock(_context->state->mutex);
  return _context->state->parses;
}

template <class F>
auto LocalMediaStore::serial(F action) -> std::invoke_result_t<F&> {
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
      change(index);
      index.commit();
    });
  });
}

QCoro::Task<QList<LocalMediaItem>> LocalMediaStore::list() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      return openIndex(*context, root).items;
    });
  });
}

QCoro::Task<LocalMediaLibrary> LocalMediaStore::library() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      const ParsedIndex parsed = openIndex(*context, root);
      return readLibrary(parsed, parsed.items);
    });
  });
}

QCoro::Task<LocalMediaStore::Snapshot> LocalMediaStore::snapshot() {
  return serial([context = _context] {
    return onWorker([context, root = context->root()] {
      ParsedIndex parsed = openIndex(*context, root);
      LocalMediaLibrary library = readLibrary(parsed, parsed.items);
      return Snapshot{std::move(parsed.items), std::move(library)};
    });
  });
}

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
    if (stored == items.end()) return;
    managedFile(index.root(), normal);
    if (stored->path() != normal.path() || stored->video() != normal.video()) refuse(pathChangedMessage());
    *stored = normal;
    index.setItems(std::move(items));
  });
}

QCoro::Task<void> LocalMediaStore::createAlbum(QString name) {
  return updateIndex([name](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    const QString album = albumName(name);
    QStringList albums = library.albums();
    if (!albums.contains(album)) albums.append(album);
    index.setLibrary(library.copyWith({.albums = std::move(albums)}));
  });
}

QCoro::Task<void> LocalMediaStore::renameAlbum(QString current, QString name) {
  return updateIndex([current, name](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    const QString renamed = albumName(name);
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

QCoro::Task<void> LocalMediaStore::deleteAlbum(QString album, bool removeCopies) {
  return updateIndex([album, removeCopies](IndexEdit& index) {
    const LocalMediaLibrary& library = index.library();
    Items members;
    for (const LocalMediaItem& item : index.items()) {
      if (item.album() == album) members.append(item);
    }
    const QString fallback = LocalMediaItem::defaultAlbum();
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
    index.setLibrary(library.copyWith({.albums = withItemAlbums(std::move(albums), items),
                                       .sources = std::move(sources),
                                       .directories = std::move(directories)}));
    index.setItems(std::move(items));
    if (removeCopies) index.deleteCopiesAfterWrite(std::move(members));
  });
}

QCoro::Task<void> LocalMediaStore::moveIds(QSet<QString> ids, QString album) {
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
  return serial([context = _context, album = std::move(album), fileName = std::move(fileName), path = std::move(path),
                 options = std::move(options)] { return importAction(context, album, fileName, path, options); });
}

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
    if (bytes.isEmpty() || bytes.size() > maxScreenshotBytes) refuse(screenshotSizeMessage());
    return onWorker([context, root = context->root(), id, bytes] {
      const Items items = openIndex(*context, root).items;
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
    const QStringView stem = QStringView(name).chopped(name.endsWith(QStringLiteral(".jpg")) ? 4 : 0);
    if (!name.endsWith(QStringLiteral(".jpg")) || !isIdText(stem)) refuse(screenshotNameMessage());
    return onWorker([root = context->root(), name]() -> std::optional<QByteArray> {
      prepareRoot(root);
      const QString path = prepareScreenshots(root) + QLatin1Char('/') + name;
      if (isLink(path)) refuse(screenshotFileMessage());
      const QFileInfo info(path);
      if (!info.exists()) return std::nullopt;
      if (!info.isFile() || info.size() > maxScreenshotBytes) refuse(screenshotFileMessage());
      CappedRead read = readFileCapped(path, maxScreenshotBytes);
      if (read.status == CappedRead::Missing) return std::nullopt;
      if (read.status == CappedRead::TooLarge) refuse(screenshotFileMessage());
      return std::move(read.data);
    });
  });
}
