#pragma once

// The one store of the local library: "<application support>/local_media" with the index file
// (every item and the library record), the managed copies of imported media and the screenshots.
//
// Every operation runs alone on one chain, checks "index.json" on the disk and, when it changes
// anything, writes it whole. The last index read or written is kept with the identity of its
// file (device, inode, size, modification and status-change times): an operation that finds
// that identity uses it, any other reads and parses the file again. Copies are removed only when
// the store journalled them ("pending-copies.json") and the index does not name them. File work (reading, parsing and writing the index,
// copying and comparing media) runs on a worker thread, so the event loop stays free while a
// large file is copied. Every failure is a StateError or FormatException carrying the user's
// text; any failure of the operating system's file operations becomes fileSystemMessage().

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

#include "base/async.h"
#include "base/clock.h"
#include "library/local_library.h"
#include "library/local_media.h"

// The restore step of one record of the previous version's library: given the item the store has
// just built for it (new id and managed path, no cues, empty study state), it returns a copy with
// the old cues and study state. It must keep the id and the path, must not fail and touches no
// file; the store validates its result like any record. It is called once, on the thread that
// runs the event loop.
using LocalMediaRestore = std::function<LocalMediaItem(const LocalMediaItem&)>;

// The named arguments of LocalMediaStore::importFileResult.
struct LocalImportOptions {
  // Key of the previous version's record the file belongs to. With a key, an item already
  // imported for it is reused and contents are not compared.
  std::optional<QString> legacySourceKey{};
  LocalMediaRestore restore{};
  QList<LocalSubtitle> subtitles{};
};

class LocalMediaStore {
 public:
  static constexpr qint64 maxIndexBytes = 20 * 1024 * 1024;
  static constexpr qint64 maxScreenshotBytes = 10 * 1024 * 1024;
  static constexpr int maxAlbumNameLength = 120;  // UTF-16 code units, after trimming

  using ImportOptions = LocalImportOptions;

  // The store's folder is "local_media" in the folder `supportDirectory` gives.
  explicit LocalMediaStore(DirectoryProvider supportDirectory = applicationSupportDirectory(),
                           Clock clock = systemClock());
  LocalMediaStore(const LocalMediaStore&) = delete;
  LocalMediaStore& operator=(const LocalMediaStore&) = delete;

  // The one instance of the application, made on first use and kept for the whole run.
  static LocalMediaStore& shared();

  // --- items and albums ---

  // In stored order (newest import first); empty when there is no index yet.
  QCoro::Task<QList<LocalMediaItem>> list();
  // The library record, with the album of every item the stored list lacks appended.
  QCoro::Task<LocalMediaLibrary> library();
  // list() and library() from one read of the index, for screens that show both.
  struct Snapshot {
    QList<LocalMediaItem> items;
    LocalMediaLibrary library;
  };
  QCoro::Task<Snapshot> snapshot();
  // Replaces the stored item of the same id; an id no longer stored is not brought back. The
  // item is normalised through its JSON form at once: a record that does not read back fails
  // before anything is queued.
  QCoro::Task<void> save(LocalMediaItem item);
  QCoro::Task<void> createAlbum(QString name);
  // `current` is compared exactly; `name` goes through the album-name rule.
  QCoro::Task<void> renameAlbum(QString current, QString name);
  // Without `removeCopies` the album's items move to the default album (refused for the default
  // album itself while it holds items); with it they are removed with their files.
  QCoro::Task<void> deleteAlbum(QString album, bool removeCopies);
  // Any collection of ids; it is copied when the call is made. Unknown ids are ignored.
  template <class Ids>
  requires(std::ranges::input_range<const Ids&> &&
           !std::is_convertible_v<const Ids&, QString>) QCoro::Task<void> moveMany(const Ids& ids, QString album) {
    return moveIds(idSet(ids), std::move(album));
  }
  QCoro::Task<void> moveMany(std::initializer_list<QString> ids, QString album) {
    return moveIds(QSet<QString>(ids.begin(), ids.end()), std::move(album));
  }
  template <class Ids>
  requires(std::ranges::input_range<const Ids&> &&
           !std::is_convertible_v<const Ids&, QString>) QCoro::Task<void> removeMany(const Ids& ids) {
    return removeIds(idSet(ids));
  }
  QCoro::Task<void> removeMany(std::initializer_list<QString> ids) {
    return removeIds(QSet<QString>(ids.begin(), ids.end()));
  }
  QCoro::Task<void> remove(QString id);
  // Remembers a directory imported from, replacing an entry of the same path and moving it last.
  QCoro::Task<void> rememberDirectory(LocalScanDirectory directory);
  QCoro::Task<void> savePreferences(LocalLibraryPreferences preferences);

  // --- files ---

  // Copies the file at `path` into the store as a new item named after `fileName` (title and
  // extension), or returns the item that already holds it: the one imported for the same legacy
  // key, else one whose copy has identical content. A failed import leaves no copy behind and
  // the index unchanged.
  QCoro::Task<LocalImportOutcome> importFileResult(QString album, QString fileName, QString path,
                                                   ImportOptions options = {});
  // importFileResult without cues, for one record of the previous version.
  QCoro::Task<LocalMediaItem> importLegacy(QString album, QString fileName, QString path,
                                           std::optional<QString> legacySourceKey = std::nullopt,
                                           LocalMediaRestore restore = {});
  // Stores a JPEG of 1 byte to 10 MiB for a stored item and gives its file name; the caller
  // records the name in the item's screenshots and saves the item.
  QCoro::Task<QString> saveScreenshot(QString id, QByteArray bytes);
  // The screenshot's bytes, or none when there is no such file.
  QCoro::Task<std::optional<QByteArray>> readScreenshot(QString name);

  // --- facts other parts share ---

  // Trims `name` and checks 1 to 120 UTF-16 code units without NUL; StateError otherwise.
  static QString albumName(const QString& name);
  // The text of every file-system failure of an operation.
  static QString fileSystemMessage();

  // The store's folder as the next operation will use it (absolute, without "." or "..").
  QString rootPath() const;
  // How many times the index file was read and parsed rather than kept (for tests).
  qint64 indexParses() const;

  struct Context;

 private:
  template <class Ids>
  static QSet<QString> idSet(const Ids& ids) {
    QSet<QString> set;
    for (const auto& id : ids) set.insert(QString(id));
    return set;
  }

  QCoro::Task<void> moveIds(QSet<QString> ids, QString album);
  QCoro::Task<void> removeIds(QSet<QString> ids);

  // Queues `action` (a callable returning a QCoro::Task) behind every earlier operation; its
  // file-system failures reach the caller as fileSystemMessage().
  template <class F>
  auto serial(F action) -> std::invoke_result_t<F&>;
  // Queues `change` (a callable taking the index to edit), runs it on a worker and writes what it
  // changed.
  template <class Change>
  QCoro::Task<void> updateIndex(Change change);

  std::shared_ptr<const Context> _context;
  SerialQueue _tail;
};
