#pragma once

// The store's files on the disk, below its operations: the folder's layout, the index file read
// (kept while the file keeps its identity) and written (unchanged items keep their text), and the
// journal of copies the index may not name. Only the store uses this; every function runs on the
// store's worker, inside the store's one operation at a time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/json.h"
#include "library/local_library.h"
#include "library/local_media.h"

namespace local_media_store_detail {

using Items = QList<LocalMediaItem>;

// A StateError with the user's text.
[[noreturn]] void refuse(const QString& message);
[[noreturn]] void fileFailure(const QString& what, const QString& path);

// Ids and screenshot names are made of these only (lower-case hexadecimal and "-"), so neither can
// leave their folder.
bool isIdText(QStringView text);
// A link or a junction: either can point outside the store.
bool isLink(const QString& path);
QString lowerExtension(const QString& text);

// --- the folder's layout ---

QString indexPath(const QString& root);
QString filesPath(const QString& root);
// Creates the folder and its "files" folder; refuses a linked "files".
void prepareRoot(const QString& root);
// The screenshots folder, created; refuses a linked one.
QString prepareScreenshots(const QString& root);
// The item's copy when its path is the one the store gave it: "<R>/files/<id>.<extension>" with a
// media extension, compared after resolving "." and ".." (letter case kept); FormatException
// otherwise.
QString managedFile(const QString& root, const LocalMediaItem& item);
// The file name of managedFile.
QString copyName(const QString& root, const LocalMediaItem& item);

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

// An item of the last index written and the bytes of its text there.
struct EncodedItem {
  LocalMediaItem item;
  qsizetype offset = 0;
  qsizetype size = 0;
};

// What the store keeps between its operations, which run one at a time on the chain, each on
// some worker thread (hence the lock).
struct IndexState {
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

// The index as the operation's turn finds it. The store's first read of its folder in a run also
// clears the copies it lost, when the index reads; a damaged index clears nothing.
ParsedIndex openIndex(IndexState& state, const QString& root);
// The album list followed by every item's album it lacks, in item order, once each.
QStringList withItemAlbums(QStringList albums, const Items& items);
// The stored library record (damaged: StateError) with the albums of `items` it lacks.
LocalMediaLibrary readLibrary(const ParsedIndex& parsed, const Items& items);
// Writes the whole index and keeps it; refuses an index over the store's cap.
void writeIndex(IndexState& state, const QString& root, const Items& items, const LocalMediaLibrary& library);

// --- plain file steps ---

bool existsWithoutFollowing(const QString& path);
void removeEntry(const QString& path);
// Ignores every failure.
void removeQuietly(const QString& path);

// --- the journal of copies the index may not name ---

// Adds names before the copies are made or dropped.
void journalCopies(const QString& root, const QStringList& added);
// Once the index names them or they are gone; a failure leaves entries the next start settles.
void settleJournal(const QString& root, const QStringList& settled) noexcept;

}  // namespace local_media_store_detail
