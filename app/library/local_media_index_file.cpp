#include "library/local_media_index_file.h"

#include <simdjson.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

#include "base/errors.h"
#include "base/files.h"
#include "library/local_media_importer.h"
#include "library/local_media_p.h"
#include "library/local_media_store.h"

namespace local_media_store_detail {

namespace {

QString invalidRootMessage() { return QStringLiteral("本地媒体存储目录无效，请保留应用数据后重试"); }
QString indexTooLargeMessage() { return QStringLiteral("本地媒体记录过大，暂时无法读取"); }
QString damagedIndexMessage() { return QStringLiteral("本地媒体记录损坏，请保留应用数据后重试"); }
QString damagedLibraryMessage() { return QStringLiteral("本地媒体专辑记录损坏，请保留应用数据后重试"); }
QString indexFullMessage() { return QStringLiteral("本地媒体记录已达到大小限制，请先清理不需要的记录"); }
QString invalidManagedPathMessage() { return QStringLiteral("本地媒体存储路径无效"); }
QString invalidScreenshotFolderMessage() { return QStringLiteral("本地截图目录无效"); }

QString screenshotsPath(const QString& root) { return root + QStringLiteral("/screenshots"); }
// The copies the store made or dropped and the index may not name: an import's copy from before
// it is copied until the index names it, a removed item's copy until it is deleted.
QString journalPath(const QString& root) { return root + QStringLiteral("/pending-copies.json"); }

}  // namespace

void refuse(const QString& message) { throw StateError(message); }

bool isIdText(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= u'a' && u <= u'f') || (u >= u'0' && u <= u'9') || u == u'-')) return false;
  }
  return true;
}

// Qt reports a junction separately from a link.
bool isLink(const QString& path) {
  const QFileInfo info(path);
  return info.isSymLink() || info.isJunction();
}

QString lowerExtension(const QString& text) {
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? text : text.mid(dot + 1)).toLower();
}

void fileFailure(const QString& what, const QString& path) { throw FileSystemError(what, path); }

// --- the folder's layout ---

QString indexPath(const QString& root) { return root + QStringLiteral("/index.json"); }
QString filesPath(const QString& root) { return root + QStringLiteral("/files"); }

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

namespace {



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
  PaddedRead read = readFilePadded(path, LocalMediaStore::maxIndexBytes, qsizetype(simdjson::SIMDJSON_PADDING));
  if (read.status == CappedRead::Missing) return {};
  if (read.status == CappedRead::TooLarge) refuse(indexTooLargeMessage());
  // The disk gave what was written there: text that is not UTF-8 is a damaged index, not a
  // storage failure. Both readers refuse it.

  ParsedIndex parsed;
  parsed.exists = true;
  try {
    LocalMediaIndexRecords records = local_media_detail::readLocalMediaIndexInPlace(read);
    read = PaddedRead();
    for (const LocalMediaItem& item : records.items) managedFile(root, item);
    parsed.items = std::move(records.items);
    if (records.library) parsed.library = std::make_shared<const JsonValue>(std::move(*records.library));
  } catch (const FormatException&) {
    refuse(damagedIndexMessage());
  }
  return parsed;
}

}  // namespace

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

namespace {

void keepIndex(IndexState& state, const QString& root, const std::optional<FileIdentity>& identity,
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

}  // namespace

void writeIndex(IndexState& state, const QString& root, const Items& items, const LocalMediaLibrary& library) {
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

// --- plain file steps ---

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

void removeQuietly(const QString& path) {
  std::error_code ignored;
  std::filesystem::remove(toFilesystemPath(path), ignored);
}

namespace {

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

}  // namespace

void journalCopies(const QString& root, const QStringList& added) {
  QStringList names = readJournal(root);
  for (const QString& name : added) {
    if (!names.contains(name)) names.append(name);
  }
  writeJournal(root, names);
}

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

namespace {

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

}  // namespace

ParsedIndex openIndex(IndexState& state, const QString& root) {
  prepareRoot(root);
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

}  // namespace local_media_store_detail
