#pragma once
// What the library screen lists, derived from its fields in one pure function, so both layouts
// and the tests see the same lists. The per-item measures are kept in a cache keyed by the
// item's value: records are immutable, so a word count is computed once per value, and the
// time-dependent counts stay valid until the item's next review falls due.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include "library/local_library.h"
#include "library/local_media.h"
#include "appearance/local_media_layout.h"

// Which media a view shows by their state of study.
enum class LocalMediaFilter { all, pending, done };
inline constexpr LocalMediaFilter localMediaFilters[] = {LocalMediaFilter::all, LocalMediaFilter::pending,
                                                         LocalMediaFilter::done};
// "全部", "待学习/复习", "已完成".
QString localMediaFilterLabel(LocalMediaFilter filter);

struct LocalMediaMeasures {
  bool pending = true;
  int reviewCount = 0;  // mastered, not ignored, review time reached
  int cueCount = 0;
  int mastered = 0;
  int ignored = 0;
  int done = 0;  // size of mastered ∪ ignored
  int wordCount = 0;
  friend bool operator==(const LocalMediaMeasures&, const LocalMediaMeasures&) = default;
};

// Pure measures of one item at `nowMs`.
LocalMediaMeasures measureLocalMedia(const LocalMediaItem& item, qint64 nowMs);
// Words of the cue texts (not the translations): letters with inner straight or curly
// apostrophes.
int localMediaWordCount(const LocalMediaItem& item);
// From the item's import source when there is one, else the id's hexadecimal microsecond prefix.
qint64 localMediaImportedMs(const LocalMediaItem& item, const LocalMediaLibrary& library);
// done / total over the items; 0 when they have no cues.
double localMediaProgress(const QList<LocalMediaMeasures>& measures);
// A progress as shown: one decimal and a percent sign ("37.5%").
QString localMediaPercent(double fraction);

// The sums an album card and the summary card show.
struct LocalMediaTotals {
  int media = 0;
  int cues = 0;
  int words = 0;
  int mastered = 0;
  int review = 0;
  double progress = 0;
  friend bool operator==(const LocalMediaTotals&, const LocalMediaTotals&) = default;
};
LocalMediaTotals localMediaTotals(const QList<LocalMediaMeasures>& measures);
// The media order of the preferences, ids breaking ties; descending reverses both.
int compareLocalMedia(const LocalMediaItem& a, const LocalMediaMeasures& am, const LocalMediaItem& b,
                      const LocalMediaMeasures& bm, const LocalMediaLibrary& library);

// What the search field is matched against: the title, a space and the album, lower-cased, so
// a keystroke lower-cases only the query. `titleLength` ends the title part.
struct LocalMediaSearchKey {
  QString text;
  qsizetype titleLength = 0;
};
LocalMediaSearchKey localMediaSearchKey(const LocalMediaItem& item);

// Remembers measures per item value. Not thread-safe; one per screen.
class LocalMediaMeasureCache {
 public:
  // The time-independent measures (word counts above all) and search keys of a whole list, made
  // on a worker so the first view of a large library does not count every cue on the UI thread.
  struct Prepared {
    QList<LocalMediaItem> items;
    QList<LocalMediaMeasures> measures;
    QList<LocalMediaSearchKey> keys;
  };
  static Prepared prepare(QList<LocalMediaItem> items);
  // Takes the prepared measures of the items the cache does not hold in that value yet.
  void adopt(const Prepared& prepared);

  const LocalMediaMeasures& measures(const LocalMediaItem& item, qint64 nowMs);
  // Whether the folded query (trimmed, lower-cased) is part of the item's title, or with
  // `withAlbum` of "<title> <album>".
  bool matches(const LocalMediaItem& item, const QString& foldedQuery, bool withAlbum);
  // Drops the entries of values no longer listed.
  void retain(const QList<LocalMediaItem>& items);
  // The first time at which a time-dependent count held now may change (none measured yet: 0).
  qint64 validUntil() const;

 private:
  struct Entry {
    LocalMediaItem item;  // keeps the value alive, so its address identifies it
    LocalMediaMeasures measures;
    int wordCount = 0;
    qint64 fromMs = 0;
    qint64 untilMs = 0;  // the time-dependent counts hold for fromMs <= now < untilMs
    std::optional<LocalMediaSearchKey> key;
  };
  Entry& entry(const LocalMediaItem& item);
  // By the value's shared data, which the entry keeps alive: a lookup hashes a pointer, and a
  // new value under an old id is a new entry.
  QHash<const LocalMediaItem::Fields*, Entry> _entries;
};

struct LocalMediaLibraryInput {
  QList<LocalMediaItem> items;
  LocalMediaLibrary library;
  std::optional<QString> album;
  bool reviewMode = false;
  LocalMediaFilter filter = LocalMediaFilter::all;
  LocalMediaLayout layout = LocalMediaLayout::classic;
  QString search;  // as typed
  qint64 nowMs = 0;
  friend bool operator==(const LocalMediaLibraryInput&, const LocalMediaLibraryInput&) = default;
};

struct LocalMediaAlbumGroup {
  QString name;
  QList<LocalMediaItem> items;
};

struct LocalMediaLibraryView {
  QString query;
  QList<LocalMediaAlbumGroup> groups;  // library albums first, then albums only items hold
  QStringList albumList;               // classic overview: filtered by query, sorted
  QStringList chipAlbums;              // cards: every album, sorted
  QList<LocalMediaItem> viewItems;
  QList<LocalMediaItem> shownItems;
  QList<LocalMediaItem> dueItems;
  int dueSentences = 0;
  const LocalMediaAlbumGroup* group(const QString& name) const;
};

// `cache` only saves work; the result is the same without it.
LocalMediaLibraryView deriveLocalMediaLibraryView(const LocalMediaLibraryInput& input,
                                                  LocalMediaMeasureCache* cache = nullptr);
