/*
 * Derives study measures, totals, sort orders and filtered views for a local media library.
 * measureStatic computes counts that depend only on the item: cues, mastered, ignored and done.
 * measureTimed computes the counts that depend on the clock: due reviews and pending. It also
 * returns the next future review time, so LocalMediaMeasureCache can reuse its result until then.
 * The cache keys entries by the address of each item's fields, and retain drops entries for items
 * that are no longer listed. deriveLocalMediaLibraryView groups items by album, sorts albums and
 * items by the library preferences, and filters them by query, layout, album, review mode and
 * filter.
 */
#include "library/local_media_library_view.h"

#include <algorithm>
#include <limits>

#include "base/white_space.h"
#include "study/local_study_rules.h"

namespace {

// Sentinel for "no future change". validUntil returns it when no entry has a finite bound.
constexpr qint64 never = std::numeric_limits<qint64>::max();

// Three-way compare that uses only operator<, so it works for QString and double alike; for
// example, sign(3, 5) is -1.
template <class T>
int sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The time-dependent part, with the first future time at which it would change.
qint64 measureTimed(const LocalMediaItem& item, qint64 nowMs, LocalMediaMeasures& m) {
  // Counts review times at or before nowMs as due, and keeps the earliest later time as the bound.
  // For example, with reviewAt {1:100, 2:300, 3:500}, all mastered and nowMs 200, due is 1 and the
  // bound is 300.
  qint64 until = never;
  int due = 0;
  for (const auto& [index, at] : item.reviewAt()) {
    // Indexes that are not mastered, or are ignored, neither count as due nor shorten the bound.
    if (!item.mastered().contains(index) || item.ignored().contains(index)) continue;
    if (at <= nowMs) {
      ++due;
    } else {
      until = std::min(until, at);
    }
  }
  m.reviewCount = due;
  // An item with no cues counts as pending.
  if (m.cueCount == 0) {
    m.pending = true;
  } else {
    m.pending = false;
    // Otherwise the item is pending as soon as any single cue is pending at nowMs.
    for (int i = 0; i < m.cueCount; ++i) {
      if (localSentencePending(item, i, nowMs)) {
        m.pending = true;
        break;
      }
    }
  }
  return until;
}

// done counts the union of mastered and ignored. For example, mastered {1,2,3} and ignored {3,4}
// give both = 1 and done = 3 + 2 - 1 = 4.
LocalMediaMeasures measureStatic(const LocalMediaItem& item) {
  LocalMediaMeasures m;
  m.cueCount = int(item.subtitles().size());
  m.mastered = int(item.mastered().size());
  m.ignored = int(item.ignored().size());
  int both = 0;
  for (int v : item.ignored().values()) both += item.mastered().contains(v) ? 1 : 0;
  m.done = m.mastered + m.ignored - both;
  return m;
}

// A zero or negative total gives 0, and the ratio is clamped to [0, 1]. So done 3 of total 4 gives
// 0.75, and done 5 of total 4 gives 1.0.
double progressOf(qint64 done, qint64 total) {
  if (total <= 0) return 0;
  return std::clamp(double(done) / double(total), 0.0, 1.0);
}

}  // namespace

int localMediaWordCount(const LocalMediaItem& item) { return item.wordCount(); }

// Uncached full measurement. The bound returned by measureTimed is dropped here.
LocalMediaMeasures measureLocalMedia(const LocalMediaItem& item, qint64 nowMs) {
  LocalMediaMeasures m = measureStatic(item);
  m.wordCount = localMediaWordCount(item);
  measureTimed(item, nowMs, m);
  return m;
}

// Uses the recorded source import time if there is one. Otherwise it reads the id text before the
// first dash as hex microseconds. For example, "5f5e100-x" gives 100000000 µs, which is 100000 ms.
qint64 localMediaImportedMs(const LocalMediaItem& item, const LocalMediaLibrary& library) {
  if (const auto* source = library.sources().find(item.id())) return source->importedMs();
  const QString& id = item.id();
  const qsizetype dash = id.indexOf(u'-');
  const QStringView prefix = dash < 0 ? QStringView(id) : QStringView(id).left(dash);
  bool ok = false;
  const qulonglong micros = prefix.toULongLong(&ok, 16);
  // Rejects signs, a leading space and a 0x prefix along with unparseable text. Such items get 0,
  // so they sort as the earliest imported.
  if (!ok || prefix.isEmpty() || prefix.startsWith(u'+') || prefix.startsWith(u'-') ||
      prefix.startsWith(u' ') || prefix.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
    return 0;
  }
  return qint64(micros / 1000);
}

// Sums cues and done across all items, so long items weigh more. Items with 10/10 and 0/30 give
// 10/40 = 0.25, not the mean 0.5.
double localMediaProgress(const QList<LocalMediaMeasures>& measures) {
  qint64 total = 0;
  qint64 done = 0;
  for (const auto& m : measures) {
    total += m.cueCount;
    done += m.done;
  }
  return progressOf(done, total);
}

// For example, 0.4567 becomes "45.7%".
QString localMediaPercent(double fraction) { return QString::number(fraction * 100, 'f', 1) + u'%'; }

// The progress field is the cue-weighted fraction from localMediaProgress, not a mean of per-item
// fractions.
LocalMediaTotals localMediaTotals(const QList<LocalMediaMeasures>& measures) {
  LocalMediaTotals totals;
  totals.media = int(measures.size());
  for (const auto& m : measures) {
    totals.cues += m.cueCount;
    totals.words += m.wordCount;
    totals.mastered += m.mastered;
    totals.review += m.reviewCount;
  }
  totals.progress = localMediaProgress(measures);
  return totals;
}

// Returns an empty string for a value outside the three handled cases.
QString localMediaFilterLabel(LocalMediaFilter filter) {
  switch (filter) {
    case LocalMediaFilter::all: return QStringLiteral("全部");
    case LocalMediaFilter::pending: return QStringLiteral("待学习/复习");
    case LocalMediaFilter::done: return QStringLiteral("已完成");
  }
  return {};
}

// Compares by the preferred key and breaks ties by id, so no two distinct ids compare equal. The
// descending flag negates the whole result, tie-break included.
int compareLocalMedia(const LocalMediaItem& a, const LocalMediaMeasures& am, const LocalMediaItem& b,
                      const LocalMediaMeasures& bm, const LocalMediaLibrary& library) {
  const auto& prefs = library.preferences();
  int result = 0;
  switch (prefs.mediaSort()) {
    case LocalMediaSort::name:
      result = compareLocalMediaNames(a.title(), b.title());
      break;
    case LocalMediaSort::imported:
      result = sign(localMediaImportedMs(a, library), localMediaImportedMs(b, library));
      break;
    case LocalMediaSort::subtitles:
      result = sign(am.cueCount, bm.cueCount);
      break;
    case LocalMediaSort::progress:
      result = sign(progressOf(am.done, am.cueCount), progressOf(bm.done, bm.cueCount));
      break;
  }
  if (result == 0) result = sign(a.id(), b.id());
  return prefs.mediaAscending() ? result : -result;
}

LocalMediaSearchKey localMediaSearchKey(const LocalMediaItem& item) {
  // Lower-casing maps each character on its own, so the parts can be lowered apart.
  LocalMediaSearchKey key{item.title().toLower(), 0};
  // titleLength lets matches search the title alone through left(titleLength). The space between
  // the parts means a query spans title and album only if it contains that space.
  key.titleLength = key.text.size();
  key.text += u' ';
  key.text += item.album().toLower();
  return key;
}

// Creates the entry on first lookup with fromMs = untilMs = 0. For any nowMs, the first measures
// call then finds nowMs outside [0, 0) and computes the time-dependent part.
LocalMediaMeasureCache::Entry& LocalMediaMeasureCache::entry(const LocalMediaItem& item) {
  auto it = _entries.find(&item.fields());
  if (it == _entries.end()) {
    Entry entry{item, measureStatic(item), localMediaWordCount(item), 0, 0, std::nullopt};
    entry.measures.wordCount = entry.wordCount;
    it = _entries.insert(&item.fields(), std::move(entry));
  }
  return *it;
}

// Reuses the time-dependent part while fromMs <= nowMs < untilMs. If it was computed at 200 with
// bound 300, a call at 250 reuses it, while calls at 300 or 150 recompute.
const LocalMediaMeasures& LocalMediaMeasureCache::measures(const LocalMediaItem& item, qint64 nowMs) {
  Entry& found = entry(item);
  if (nowMs < found.fromMs || nowMs >= found.untilMs) {
    found.untilMs = measureTimed(item, nowMs, found.measures);
    found.fromMs = nowMs;
  }
  return found.measures;
}

// The search key is built lazily on first use. foldedQuery must already be lower-cased, since the
// key text is. withAlbum extends the search from the title to the album.
bool LocalMediaMeasureCache::matches(const LocalMediaItem& item, const QString& foldedQuery, bool withAlbum) {
  Entry& found = entry(item);
  if (!found.key) found.key = localMediaSearchKey(item);
  const QStringView text(found.key->text);
  return (withAlbum ? text : text.left(found.key->titleLength)).contains(foldedQuery);
}

// Computes only the clock-independent measures and search keys for each item. The list is taken by
// value and moved into the result.
LocalMediaMeasureCache::Prepared LocalMediaMeasureCache::prepare(QList<LocalMediaItem> items) {
  Prepared prepared{std::move(items), {}, {}};
  prepared.measures.reserve(prepared.items.size());
  prepared.keys.reserve(prepared.items.size());
  for (const auto& item : prepared.items) {
    LocalMediaMeasures m = measureStatic(item);
    m.wordCount = localMediaWordCount(item);
    prepared.measures.append(m);
    prepared.keys.append(localMediaSearchKey(item));
  }
  return prepared;
}

// Skips items already cached so their time-dependent state survives. The loop stops at the shorter
// of items and measures, and a missing key is left empty for matches to build.
void LocalMediaMeasureCache::adopt(const Prepared& prepared) {
  for (qsizetype i = 0; i < prepared.items.size() && i < prepared.measures.size(); ++i) {
    const LocalMediaItem& item = prepared.items[i];
    if (_entries.contains(&item.fields())) continue;
    // fromMs == untilMs: the time-dependent counts are computed at first use.
    std::optional<LocalMediaSearchKey> key;
    if (i < prepared.keys.size()) key = prepared.keys[i];
    _entries.insert(&item.fields(),
                    Entry{item, prepared.measures[i], prepared.measures[i].wordCount, 0, 0, std::move(key)});
  }
}

// Erases every entry whose fields address is not among the given items.
void LocalMediaMeasureCache::retain(const QList<LocalMediaItem>& items) {
  QSet<const LocalMediaItem::Fields*> listed;
  listed.reserve(items.size());
  for (const auto& item : items) listed.insert(&item.fields());
  for (auto it = _entries.begin(); it != _entries.end();) {
    it = listed.contains(it.key()) ? std::next(it) : _entries.erase(it);
  }
}

// Earliest bound across all entries. An entry not yet measured still has untilMs 0, which pulls
// the result down to 0.
qint64 LocalMediaMeasureCache::validUntil() const {
  qint64 until = never;
  for (const Entry& entry : _entries) until = std::min(until, entry.untilMs);
  return until;
}

// Linear search by name that returns the first match, or null.
const LocalMediaAlbumGroup* LocalMediaLibraryView::group(const QString& name) const {
  for (const auto& g : groups) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

// With a null cache, measures go into a local cache that is discarded on return.
LocalMediaLibraryView deriveLocalMediaLibraryView(const LocalMediaLibraryInput& input,
                                                  LocalMediaMeasureCache* cache) {
  LocalMediaMeasureCache local;
  LocalMediaMeasureCache& measures = cache ? *cache : local;
  auto measure = [&](const LocalMediaItem& item) -> const LocalMediaMeasures& {
    return measures.measures(item, input.nowMs);
  };

  LocalMediaLibraryView view;
  // Trimmed and lower-cased so it can be compared against lower-cased search keys and album names.
  view.query = trimUnicodeWhiteSpace(input.search).toString().toLower();
  const QString& query = view.query;

  QHash<QString, qsizetype> groupIndex;
  // Maps each name to its group index and appends new groups in first-seen order. Library albums
  // are entered first, so albums with no items still get a group.
  auto enter = [&](const QString& name) -> qsizetype {
    auto found = groupIndex.constFind(name);
    if (found != groupIndex.constEnd()) return *found;
    view.groups.append({name, {}});
    groupIndex.insert(name, view.groups.size() - 1);
    return view.groups.size() - 1;
  };
  for (const auto& name : input.library.albums()) enter(name);
  for (const auto& item : input.items) view.groups[enter(item.album())].items.append(item);

  // Album order, with the sort keys computed once per album.
  const auto& prefs = input.library.preferences();
  struct AlbumKey {
    QString name;
    qsizetype count = 0;
    double progress = 0;
  };
  QList<AlbumKey> keys;
  keys.reserve(view.groups.size());
  for (const auto& g : view.groups) {
    AlbumKey key{g.name, g.items.size(), 0};
    // Items are measured here only when sorting albums by progress.
    if (prefs.albumSort() == LocalAlbumSort::progress) {
      qint64 total = 0;
      qint64 done = 0;
      for (const auto& item : g.items) {
        const auto& m = measure(item);
        total += m.cueCount;
        done += m.done;
      }
      key.progress = progressOf(done, total);
    }
    keys.append(key);
  }
  auto albumLess = [&](const AlbumKey& a, const AlbumKey& b) {
    int result = 0;
    switch (prefs.albumSort()) {
      case LocalAlbumSort::name:
        result = compareLocalMediaNames(a.name, b.name);
        break;
      case LocalAlbumSort::mediaCount:
        result = sign(a.count, b.count);
        break;
      case LocalAlbumSort::progress:
        result = sign(a.progress, b.progress);
        break;
    }
    // Ties fall back to plain name order before the direction is applied.
    if (result == 0) result = sign(a.name, b.name);
    return (prefs.albumAscending() ? result : -result) < 0;
  };
  std::sort(keys.begin(), keys.end(), albumLess);
  for (const auto& key : keys) {
    view.chipAlbums.append(key.name);
    // chipAlbums keeps every album, while albumList keeps only those whose lower-cased name
    // contains the query.
    if (query.isEmpty() || key.name.toLower().contains(query)) view.albumList.append(key.name);
  }

  const bool cards = input.layout == LocalMediaLayout::cards;
  for (const auto& item : input.items) {
    const auto& m = measure(item);
    // Due counts cover all input items, whatever the view or filter.
    if (m.reviewCount > 0) view.dueItems.append(item);
    view.dueSentences += m.reviewCount;
    bool inView = false;
    // Review mode shows items with a due review. List layout, or a chosen album, shows only that
    // album's items, so list layout with no album shows none. Cards with no album show everything.
    if (input.reviewMode) {
      inView = m.reviewCount >= 1;
    } else if (!cards || input.album) {
      inView = input.album && item.album() == *input.album;
    } else {
      inView = true;
    }
    if (inView) view.viewItems.append(item);
  }

  struct Shown {
    LocalMediaItem item;
    LocalMediaMeasures measures;
    qint64 importedMs = 0;
  };
  // Import times are computed once per shown item instead of on every comparison.
  const bool imported = prefs.mediaSort() == LocalMediaSort::imported;
  QList<Shown> shown;
  for (const auto& item : view.viewItems) {
    // In cards layout the search also covers the album; in list layout it covers the title only.
    if (!query.isEmpty() && !measures.matches(item, query, cards)) continue;
    const auto& m = measure(item);
    if (input.filter == LocalMediaFilter::pending && !m.pending) continue;
    if (input.filter == LocalMediaFilter::done && m.pending) continue;
    shown.append({item, m, imported ? localMediaImportedMs(item, input.library) : 0});
  }
  // For import order, this uses the precomputed times with the same id tie-break and direction as
  // compareLocalMedia. Every other sort delegates to compareLocalMedia.
  std::sort(shown.begin(), shown.end(), [&](const Shown& a, const Shown& b) {
    const int result = imported ? sign(a.importedMs, b.importedMs) : 0;
    if (result != 0 || imported) {
      const int full = result != 0 ? result : sign(a.item.id(), b.item.id());
      return (prefs.mediaAscending() ? full : -full) < 0;
    }
    return compareLocalMedia(a.item, a.measures, b.item, b.measures, input.library) < 0;
  });
  view.shownItems.reserve(shown.size());
  for (const auto& s : shown) view.shownItems.append(s.item);
  return view;
}
