/*
 * Checks how the library view is worked out from plain values: each item's measures (pending, due
 * review count, done sentences, word and cue counts), album totals and percent text, import times,
 * the sort orders of media and albums, grouping, search and filters. Items come from the item
 * helper, whose cues each hold the two-word text "Hi there", and libraries come from libraryWith.
 * Every view is the result of deriveLocalMediaLibraryView on a LocalMediaLibraryInput that holds
 * the items, library, album, review flag, filter, layout, search text and current time. Time is
 * fixed at kNow so that review times can sit just before, at or after it. The cache tests build
 * keys and measures with prepare, take them in with adopt, and check that results follow the item
 * value rather than its id.
 */
#include <gtest/gtest.h>

#include "library/local_media_library_view.h"

namespace {

// One fixed current time passed everywhere, so each case can place a review time exactly at,
// before or after now.
constexpr qint64 kNow = 1'700'000'000'000;

// Cue i runs from i*1000 to i*1000+900 ms and the path is /lib/<id>.mp4; a nonzero cues count
// appends to any subtitles already given in extra rather than replacing them.
LocalMediaItem item(QString id, QString title, QString album, int cues = 0,
                    LocalMediaItem::Fields extra = {}) {
  extra.id = std::move(id);
  extra.title = std::move(title);
  extra.path = QStringLiteral("/lib/") + extra.id + QStringLiteral(".mp4");
  extra.album = std::move(album);
  for (int i = 0; i < cues; ++i) extra.subtitles.append(LocalSubtitle(i * 1000, i * 1000 + 900, QStringLiteral("Hi there")));
  return LocalMediaItem(std::move(extra));
}

LocalMediaLibrary libraryWith(QStringList albums, LocalLibraryPreferences prefs = {},
                              LocalMediaLibrary::Sources sources = {}) {
  // The two middle constructor arguments stay empty; only albums, import sources and preferences
  // vary across these tests.
  return LocalMediaLibrary(std::move(albums), std::move(sources), {}, {}, prefs);
}

// Keeps list order, so the expectations check order as well as membership.
QStringList ids(const QList<LocalMediaItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.id();
  return out;
}

// Sentence indexes for mastered and ignored, plus review times keyed by sentence index.
LocalMediaItem::Fields studied(IndexSet mastered, IndexSet ignored, LocalMediaItem::IndexTimes reviewAt) {
  LocalMediaItem::Fields f;
  f.mastered = std::move(mastered);
  f.ignored = std::move(ignored);
  f.reviewAt = std::move(reviewAt);
  return f;
}

TEST(LocalMediaMeasuresTest, PendingReviewAndProgress) {
  struct Case {
    const char* name;
    int cues;
    LocalMediaItem::Fields fields;
    bool pending;
    int review;
    int done;
  };
  // In these cases pending holds for an item with no cues, when some sentence is neither mastered
  // nor ignored, or when a review is due. A review time equal to now is due, one a millisecond
  // later is not, and a review time on an unmastered sentence never counts. Ignored sentences are
  // never due but count toward done; sentence 0, both mastered and ignored, is counted once,
  // giving 2.
  const Case cases[] = {
      {"no cues is pending", 0, {}, true, 0, 0},
      {"untouched", 2, {}, true, 0, 0},
      {"mastered without review time", 2, studied({0, 1}, {}, {}), false, 0, 2},
      {"review time equal to now", 2, studied({0, 1}, {}, {{1, kNow}}), true, 1, 2},
      {"review time later", 2, studied({0, 1}, {}, {{1, kNow + 1}}), false, 0, 2},
      {"ignored never pending or due, counts as done", 2, studied({0}, {1, 0}, {{0, kNow - 5}, {1, kNow - 5}}), false, 0, 2},
      {"review time of an unmastered sentence is not due", 2, studied({0}, {}, {{1, kNow - 5}}), true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = measureLocalMedia(item("a", "A", "x", c.cues, c.fields), kNow);
    EXPECT_EQ(m.pending, c.pending);
    EXPECT_EQ(m.reviewCount, c.review);
    EXPECT_EQ(m.done, c.done);
  }
}

TEST(LocalMediaMeasuresTest, TotalsAndPercentOfAnAlbum) {
  const auto due = item("1", "a", "x", 3, studied({0, 2}, {2}, {{0, kNow}}));  // "Hi there" × 3
  const auto fresh = item("2", "b", "x", 1);
  const auto bare = item("3", "c", "x");
  // due has 3 cues, done sentences 0 and 2, and sentence 0 due at kNow; fresh has 1 untouched cue;
  // bare has none. Totals: cues 3+1 = 4, words 4 × 2 = 8, progress 2 done of 4 cues = 0.5.
  const LocalMediaTotals totals =
      localMediaTotals({measureLocalMedia(due, kNow), measureLocalMedia(fresh, kNow), measureLocalMedia(bare, kNow)});
  EXPECT_EQ(totals.media, 3);
  EXPECT_EQ(totals.cues, 4);
  EXPECT_EQ(totals.words, 8);
  EXPECT_EQ(totals.mastered, 2);
  EXPECT_EQ(totals.review, 1);  // sentence 2 is ignored
  EXPECT_DOUBLE_EQ(totals.progress, 0.5);
  // An empty list gives zero media and zero progress, with no cues to divide by.
  const LocalMediaTotals none = localMediaTotals({});
  EXPECT_EQ(none.media, 0);
  EXPECT_EQ(none.progress, 0.0);

  // One decimal place, rounded: 2/3 gives 66.7%, and a whole 1 gives 100.0%.
  const std::pair<double, const char*> percents[] = {{0, "0.0%"}, {0.375, "37.5%"}, {2.0 / 3, "66.7%"}, {1, "100.0%"}};
  for (const auto& [fraction, text] : percents) EXPECT_EQ(localMediaPercent(fraction), QString(text));
}

TEST(LocalMediaMeasuresTest, WordsCountTextOnlyWithBothApostrophes) {
  LocalMediaItem::Fields f;
  // Only the cue's first text is counted, not the translation; the digits 42 make no word, and
  // both the typographic and the plain apostrophe keep a word together.
  f.subtitles = {LocalSubtitle(0, 10, QStringLiteral("Don’t stop, it's café 42"), QStringLiteral("translation words")),
                 LocalSubtitle(10, 20, QStringLiteral("rock'n'roll"))};
  // Don’t, stop, it's, caf (the accented letter splits), rock'n'roll
  EXPECT_EQ(measureLocalMedia(item("a", "A", "x", 0, f), kNow).wordCount, 5);
}

TEST(LocalMediaMeasuresTest, ImportedTimeFromSourceOrIdPrefix) {
  const LocalMediaLibrary library = libraryWith({}, {}, {{QStringLiteral("src-1"), LocalImportSource("/p", "n", 1, 2, 777)}});
  struct Case {
    const char* id;
    qint64 ms;
  };
  // src-1 is a known source, so its stored 777 is used. For the rest, the expectations fit reading
  // the part before the dash as hexadecimal and dividing by 1000: 3e8 is 1000 and gives 1, and
  // f4240 is 1000000 and gives 1000. A prefix that is not hexadecimal, an empty id, or an id with
  // no dash gives 0.
  const Case cases[] = {{"src-1", 777}, {"3e8-abc", 1}, {"f4240-x", 1000}, {"zz-1", 0}, {"", 0}, {"1f3", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(localMediaImportedMs(item(c.id, "t", "x"), library), c.ms);
  }
}

TEST(LocalMediaLibraryViewTest, MediaOrderEachSortBothWaysWithIdTieBreak) {
  // b and c tie on every key but the id.
  LocalMediaItem::Fields half = studied({0}, {}, {});
  const QList<LocalMediaItem> items = {
      item("2710-a", "Episode 10", "S", 2, half),  // imported 10 ms, progress 0.5
      item("3e8-c", "Episode 2", "S", 1),          // imported 1 ms
      item("3e8-b", "Episode 2", "S", 1),
      item("7d0-d", "episode 1", "S", 3, studied({0, 1, 2}, {}, {})),  // 2 ms, progress 1
  };
  struct Case {
    LocalMediaSort sort;
    bool ascending;
    QStringList order;
  };
  // Descending is the exact reverse of ascending, the id tie-break included, so 3e8-c comes before
  // 3e8-b. Name order ignores letter case and compares digits by value (episode 1, Episode 2,
  // Episode 10). Subtitles order by cue counts 1, 1, 2, 3 and progress by 0, 0, 0.5, 1.
  const Case cases[] = {
      {LocalMediaSort::name, true, {"7d0-d", "3e8-b", "3e8-c", "2710-a"}},
      {LocalMediaSort::name, false, {"2710-a", "3e8-c", "3e8-b", "7d0-d"}},
      {LocalMediaSort::imported, true, {"3e8-b", "3e8-c", "7d0-d", "2710-a"}},
      {LocalMediaSort::imported, false, {"2710-a", "7d0-d", "3e8-c", "3e8-b"}},
      {LocalMediaSort::subtitles, true, {"3e8-b", "3e8-c", "2710-a", "7d0-d"}},
      {LocalMediaSort::subtitles, false, {"7d0-d", "2710-a", "3e8-c", "3e8-b"}},
      {LocalMediaSort::progress, true, {"3e8-b", "3e8-c", "2710-a", "7d0-d"}},
      {LocalMediaSort::progress, false, {"7d0-d", "2710-a", "3e8-c", "3e8-b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(localMediaSortName(c.sort).toStdString() + (c.ascending ? " asc" : " desc"));
    LocalMediaLibraryInput input;
    input.items = items;
    // The third argument sets the media direction and the fourth the album direction; the album
    // sort is left at name.
    input.library = libraryWith({}, LocalLibraryPreferences(c.sort, LocalAlbumSort::name, c.ascending, true));
    input.album = QStringLiteral("S");
    input.nowMs = kNow;
    EXPECT_EQ(ids(deriveLocalMediaLibraryView(input).shownItems), c.order);
  }
}

TEST(LocalMediaLibraryViewTest, AlbumOrderEachSortBothWays) {
  // Library albums: "Empty" (0 items), "B 10" (2 items, half done), "b 9" (1 item, done);
  // "Loose" is only held by an item (1 item, untouched).
  const QList<LocalMediaItem> items = {
      item("1", "x", "B 10", 2, studied({0}, {}, {})), item("2", "y", "B 10", 2, studied({0, 1}, {}, {})),
      item("3", "z", "b 9", 1, studied({0}, {}, {})), item("4", "w", "Loose", 1)};
  // Progress of B 10 is 3 done of 4 cues, 0.75; b 9 is 1 of 1; Empty and Loose are 0. Name order
  // again ignores case and puts 9 below 10.
  const QStringList albums = {"Empty", "B 10", "b 9"};
  struct Case {
    LocalAlbumSort sort;
    bool ascending;
    QStringList order;
  };
  const Case cases[] = {
      {LocalAlbumSort::name, true, {"b 9", "B 10", "Empty", "Loose"}},
      {LocalAlbumSort::name, false, {"Loose", "Empty", "B 10", "b 9"}},
      {LocalAlbumSort::mediaCount, true, {"Empty", "Loose", "b 9", "B 10"}},
      {LocalAlbumSort::mediaCount, false, {"B 10", "b 9", "Loose", "Empty"}},
      {LocalAlbumSort::progress, true, {"Empty", "Loose", "B 10", "b 9"}},
      {LocalAlbumSort::progress, false, {"b 9", "B 10", "Loose", "Empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(localAlbumSortName(c.sort).toStdString() + (c.ascending ? " asc" : " desc"));
    LocalMediaLibraryInput input;
    input.items = items;
    input.library = libraryWith(albums, LocalLibraryPreferences(LocalMediaSort::name, c.sort, true, c.ascending));
    input.nowMs = kNow;
    const auto view = deriveLocalMediaLibraryView(input);
    EXPECT_EQ(view.albumList, c.order);
    // The album list and the chips are given the same order.
    EXPECT_EQ(view.chipAlbums, c.order);
  }
}

TEST(LocalMediaLibraryViewTest, GroupsKeepLibraryOrderThenItemAlbums) {
  LocalMediaLibraryInput input;
  input.items = {item("1", "a", "Z"), item("2", "b", "Y"), item("3", "c", "Z")};
  // Library albums come first in library order, including one that no item uses. Albums named only
  // by items follow in the order the items are met, and each group keeps the items' input order.
  input.library = libraryWith({"Y", "Empty"});
  const auto view = deriveLocalMediaLibraryView(input);
  QStringList names;
  for (const auto& g : view.groups) names << g.name;
  EXPECT_EQ(names, (QStringList{"Y", "Empty", "Z"}));
  EXPECT_EQ(ids(view.group("Z")->items), (QStringList{"1", "3"}));
  EXPECT_TRUE(view.group("Empty")->items.isEmpty());
}

TEST(LocalMediaLibraryViewTest, ViewsSearchAndFilters) {
  const QList<LocalMediaItem> items = {
      item("1", "Friends S01", "Shows", 2, studied({0, 1}, {}, {{0, kNow - 1}, {1, kNow - 1}})),  // due 2
      item("2", "Friends S02", "Shows", 1, studied({0}, {}, {})),                                  // done
      item("3", "News", "Radio", 0),                                                                // pending, no cues
      item("4", "Talk show", "Radio", 1, studied({0}, {}, {{0, kNow}})),                           // due 1
  };
  using L = LocalMediaLayout;
  struct Case {
    const char* name;
    L layout;
    std::optional<QString> album;
    bool review;
    LocalMediaFilter filter;
    QString search;
    QStringList shown;  // by id, default order: ids descending since no sources and no prefixes
    QStringList albumList;
  };
  constexpr auto all = LocalMediaFilter::all, pending = LocalMediaFilter::pending, done = LocalMediaFilter::done;
  // The classic layout with no album lists albums only, and a search there filters album names
  // after trimming and case folding; inside a classic album the search matches titles only. The
  // review view lists due items from every album, even with one chosen.
  const Case cases[] = {
      {"classic overview lists no media", L::classic, std::nullopt, false, all, "", {}, {"Radio", "Shows"}},
      {"classic overview searches album names", L::classic, std::nullopt, false, all, "  SHO ", {}, {"Shows"}},
      {"classic album", L::classic, "Shows", false, all, "", {"2", "1"}, {"Radio", "Shows"}},
      {"classic album searches titles only", L::classic, "Radio", false, all, "radio", {}, {"Radio"}},
      {"white space is no search", L::classic, "Radio", false, all, " \t", {"4", "3"}, {"Radio", "Shows"}},
      {"pending filter", L::classic, "Radio", false, pending, "", {"4", "3"}, {"Radio", "Shows"}},
      {"done filter", L::classic, "Shows", false, done, "", {"2"}, {"Radio", "Shows"}},
      {"review view", L::classic, std::nullopt, true, all, "", {"4", "1"}, {"Radio", "Shows"}},
      {"review view keeps album", L::classic, "Shows", true, all, "", {"4", "1"}, {"Radio", "Shows"}},
      {"cards all albums", L::cards, std::nullopt, false, all, "", {"4", "3", "2", "1"}, {"Radio", "Shows"}},
      {"cards searches album names", L::cards, std::nullopt, false, all, "radio", {"4", "3"}, {"Radio"}},
      {"cards one album with filter", L::cards, "Shows", false, done, "", {"2"}, {"Radio", "Shows"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Aggregate order: items, library, album, review flag, filter, layout, search, now.
    LocalMediaLibraryInput input{items, libraryWith({}), c.album, c.review, c.filter, c.layout, c.search, kNow};
    const auto view = deriveLocalMediaLibraryView(input);
    EXPECT_EQ(ids(view.shownItems), c.shown);
    EXPECT_EQ(view.albumList, c.albumList);
    // Chips, due items and the due sentence count (2 + 1) stay the same whatever the layout,
    // search or filter; the due list stays 1, 4 even where the shown review list is 4, 1.
    EXPECT_EQ(view.chipAlbums, (QStringList{"Radio", "Shows"}));
    EXPECT_EQ(ids(view.dueItems), (QStringList{"1", "4"}));
    EXPECT_EQ(view.dueSentences, 3);
  }
}

// What a keystroke is matched against: the title in the classic layout, "<title> <album>" in the
// cards layout, whatever the letter case (also beyond ASCII), the same with and without the
// search keys a worker prepared.
TEST(LocalMediaLibraryViewTest, SearchFoldsCaseAndSpansTitleAndAlbumInCards) {
  const QList<LocalMediaItem> items = {
      item("1", "Talk Show", "Radio"),
      item("2", "École d'été", "Français"),
      item("3", "Über", "München"),
  };
  using L = LocalMediaLayout;
  struct Case {
    const char* name;
    L layout;
    std::optional<QString> album;
    QString search;
    QStringList shown;
  };
  // "w r" only matches across the single space that joins title and album.
  const Case cases[] = {
      {"cards: the end of the title and the start of the album", L::cards, std::nullopt, "show rad", {"1"}},
      {"classic: titles only", L::classic, "Radio", "show rad", {}},
      {"classic: the title's own words", L::classic, "Radio", "TALK sh", {"1"}},
      {"cards: upper-case accented letters", L::cards, std::nullopt, "ÉCOLE D'ÉTÉ", {"2"}},
      {"cards: an album beyond ASCII", L::cards, std::nullopt, "ber mün", {"3"}},
      {"classic: an album name matches no title", L::classic, "München", "münchen", {}},
      {"cards: the space between title and album only", L::cards, std::nullopt, "w r", {"1"}},
  };
  // Keys and measures are prepared apart from any view and then adopted; each case must give the
  // same ids with and without them.
  LocalMediaMeasureCache prepared;
  prepared.adopt(LocalMediaMeasureCache::prepare(items));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalMediaLibraryInput input{items, libraryWith({}), c.album, false, LocalMediaFilter::all, c.layout,
                                       c.search, kNow};
    EXPECT_EQ(ids(deriveLocalMediaLibraryView(input).shownItems), c.shown);
    EXPECT_EQ(ids(deriveLocalMediaLibraryView(input, &prepared).shownItems), c.shown);
  }
}

TEST(LocalMediaMeasureCacheTest, SearchKeysFollowTheItemValue) {
  const auto before = item("1", "Morning News", "Radio");
  LocalMediaMeasureCache cache;
  const auto prepared = LocalMediaMeasureCache::prepare({before});
  cache.adopt(prepared);
  // The prepared key is used here for the value it was made from.
  EXPECT_TRUE(cache.matches(before, "news", false));
  // A rename or a move is a new value: its key is made again, and an older prepared list does
  // not bring the old key back.
  const auto renamed = before.copyWith({.title = QStringLiteral("Evening Talk"), .album = QStringLiteral("Talks")});
  // A new value gets a new key; the old title no longer matches.
  EXPECT_FALSE(cache.matches(renamed, "news", true));
  EXPECT_TRUE(cache.matches(renamed, "talk talks", true));
  cache.adopt(prepared);
  EXPECT_FALSE(cache.matches(renamed, "radio", true));
  EXPECT_TRUE(cache.matches(renamed, "evening", false));
}

TEST(LocalMediaMeasureCacheTest, FollowsItemValuesAndTime) {
  LocalMediaMeasureCache cache;
  // Both sentences mastered, with sentence 0 due 100 ms after kNow.
  const auto later = item("1", "a", "x", 2, studied({0, 1}, {}, {{0, kNow + 100}}));
  EXPECT_FALSE(cache.measures(later, kNow).pending);
  EXPECT_TRUE(cache.measures(later, kNow + 100).pending);  // the review fell due
  EXPECT_EQ(cache.measures(later, kNow + 100).reviewCount, 1);
  EXPECT_EQ(cache.measures(later, kNow).reviewCount, 0);  // a clock set back
  // A new value under the same id is measured again.
  const auto changed = later.copyWith({.subtitles = QList<LocalSubtitle>{LocalSubtitle(0, 5, "one two three")}});
  EXPECT_EQ(cache.measures(changed, kNow).wordCount, 3);
  EXPECT_EQ(cache.measures(changed, kNow).cueCount, 1);
}

TEST(LocalMediaMeasureCacheTest, PreparedMeasuresAreTheComputedOnes) {
  const auto due = item("1", "a", "x", 3, studied({0, 2}, {2}, {{0, kNow}}));
  const auto fresh = item("2", "b", "x", 1);
  LocalMediaMeasureCache cache;
  const auto prepared = LocalMediaMeasureCache::prepare({due, fresh});
  cache.adopt(prepared);
  for (const auto& i : {due, fresh}) {
    const LocalMediaMeasures expected = measureLocalMedia(i, kNow);
    // A reference into the cache, compared field by field with a fresh measure of the same value
    // at the same time.
    const LocalMediaMeasures& got = cache.measures(i, kNow);
    EXPECT_EQ(got.pending, expected.pending);
    EXPECT_EQ(got.reviewCount, expected.reviewCount);
    EXPECT_EQ(got.done, expected.done);
    EXPECT_EQ(got.wordCount, expected.wordCount);
  }
  // Measures prepared for an older value are never taken for the value now shown.
  const auto renamed = due.copyWith({.subtitles = QList<LocalSubtitle>{LocalSubtitle(0, 5, "one")}});
  EXPECT_EQ(cache.measures(renamed, kNow).wordCount, 1);
  cache.adopt(prepared);
  EXPECT_EQ(cache.measures(renamed, kNow).wordCount, 1);
}

}  // namespace
