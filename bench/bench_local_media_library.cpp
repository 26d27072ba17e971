// What a user waits for on the local library screen with a library of 5,000 media in 20 albums:
// the first list of a store that has just started, the first shown list (cards: every medium;
// classic: the album overview, then one album), one keystroke in the search field of the cards
// layout and a refresh with nothing changed; and the heap the listed library holds. The screen
// runs over a real store in a temporary folder, on the offscreen platform, inside the window a
// user has (appearance scope, navigator). Each figure stands beside its anchor, with the ratio:
//   first list of a new store: simdjson parsing the same file in a steady state (aim: at most 4
//     times that, and 150 ms);
//   keystroke to the next paint, refresh with nothing changed: a plain QListView over Qt's own
//     filter model of the same titles, filtered the same way (aims: 16 ms and 5 ms);
//   heap held by the listed library (store and screen): the index's bytes (aim: 3 times).
//
// The index is written directly, in the store's own format: importing 5,000 files one by one
// would rewrite the whole index 5,000 times. The media files need not exist to be listed.
//
// Usage: bench_local_media_library [runs] [media] [cues] (default 5 runs of 5,000 media with the
// most cues that keep the index under the store's cap; cues as "20-40"), e.g. 1000 media:
// bench_local_media_library 5 1000 20-40. Run a Release build for meaningful figures.

#include <qcoro/qcorotask.h>

#include <malloc.h>
#include <simdjson.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "base/json.h"
#include "library/local_media_library_view.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "support/await_task.h"
#include "support/temp_support_dir.h"
#include "ui/navigator.h"
#include "bench_words.h"
#include "bench_report.h"
#include "bench_steady_simdjson.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define BENCH_UNDER_ASAN 1
#endif
#endif

namespace {

// What the process holds on its heap, in MiB (all threads' arenas and mapped blocks).
double heapMiB() {
#ifdef BENCH_UNDER_ASAN
  return double(__sanitizer_get_current_allocated_bytes()) / (1 << 20);
#else
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1 << 20);
#endif
}

// Set from the command line: the number of media, and a fixed cue range (none: the most cues
// that keep the index under the store's cap).
int itemCount = 5000;
std::pair<int, int> fixedCues{0, 0};


const QStringList& albumNames() {
  static const QStringList names = {
      QStringLiteral("Friends S01"),          QStringLiteral("Friends S02"),
      QStringLiteral("The Office S01"),       QStringLiteral("The Office S02"),
      QStringLiteral("BBC 6 Minute English"), QStringLiteral("TED Talks Daily"),
      QStringLiteral("VOA Learning English"), QStringLiteral("Sherlock"),
      QStringLiteral("Planet Earth"),         QStringLiteral("Modern Family S01"),
      QStringLiteral("The Crown"),            QStringLiteral("Coffee Break English"),
      QStringLiteral("All Ears English"),     QStringLiteral("Grammar Girl"),
      QStringLiteral("Audiobooks"),           QStringLiteral("NPR News Now"),
      QStringLiteral("Peppa Pig"),            QStringLiteral("Movie Trailers"),
      QStringLiteral("Lectures"),             QStringLiteral("Podcasts 2024")};
  return names;
}


const QStringList& titleWords() {
  static const QStringList words =
      QStringLiteral(
          "The One With Morning Train Last Night Coffee Table Big Day Out Interview Dinner Party River Garden "
          "Story City Lights Weekend Trip About Time Holiday Lesson Secret Window Letter Return Office Music")
          .split(QLatin1Char(' '));
  return words;
}



QString englishSentence(Random& random) {
  QString text = pickWords(random, englishWords(), random.between(3, 8), QStringLiteral(" "));
  text[0] = text[0].toUpper();
  text += random.below(4) == 0 ? u'?' : u'.';
  return text;
}

QString hexId(qint64 micros, Random& random) {
  return QString::number(micros, 16) + u'-' + QStringLiteral("%1").arg(random.next(), 16, 16, QLatin1Char('0'));
}

struct Library {
  QList<LocalMediaItem> items;
  LocalMediaLibrary library;
  int cues = 0;
  int due = 0;  // items with a review due now
};

// Items in stored order (newest import first), with the study state a year of use leaves: some
// untouched, most in progress with reviews due or scheduled, some finished.
Library makeLibrary(const QString& root, int minCues, int maxCues, qint64 nowMs) {
  Random random;
  Library out;
  LocalMediaLibrary::Sources sources;
  sources.reserve(itemCount);
  const qint64 firstImportMs = nowMs - 365LL * 24 * 3600 * 1000;
  const qint64 dayMs = 24LL * 3600 * 1000;
  for (int n = itemCount - 1; n >= 0; --n) {
    const qint64 importedMs = firstImportMs + qint64(n) * (360LL * dayMs / itemCount);
    // Uneven albums: the lower ones hold more.
    const int albumIndex = std::min(random.below(20), random.below(20) + random.below(6));
    const QString& album = albumNames().at(albumIndex);
    const bool video = albumIndex % 3 != 1;
    const QString extension = video ? (albumIndex % 2 ? QStringLiteral("mkv") : QStringLiteral("mp4"))
                                    : (albumIndex % 2 ? QStringLiteral("m4a") : QStringLiteral("mp3"));
    LocalMediaItem::Fields fields;
    fields.id = hexId(importedMs * 1000 + random.below(1000), random);
    fields.title = QStringLiteral("%1 E%2 - %3")
                       .arg(album)
                       .arg(n % 100 + 1, 2, 10, QLatin1Char('0'))
                       .arg(pickWords(random, titleWords(), random.between(2, 4), QStringLiteral(" ")));
    fields.path = root + QStringLiteral("/files/") + fields.id + u'.' + extension;
    fields.album = album;
    fields.video = video;
    const int cueCount = random.between(minCues, maxCues);
    const bool translated = albumIndex % 4 == 0;
    qint64 start = 0;
    for (int cue = 0; cue < cueCount; ++cue) {
      const qint64 length = 900 + random.below(3500);
      fields.subtitles.append(LocalSubtitle(
          start, start + length, englishSentence(random),
          translated ? pickWords(random, chineseWords(), random.between(2, 5), QString()) : QString()));
      start += length + random.below(600);
    }
    out.cues += cueCount;
    const int stage = random.below(10);  // 0-2 untouched, 3-7 in progress, 8-9 finished
    if (stage >= 3) {
      const int reached = stage >= 8 ? cueCount : random.between(1, cueCount - 1);
      bool due = false;
      for (int cue = 0; cue < reached; ++cue) {
        if (random.below(12) == 0) {
          fields.ignored.insert(cue);
          continue;
        }
        fields.mastered.insert(cue);
        if (random.below(3) == 0) {
          // A third of the scheduled reviews are due, the others later.
          const bool dueNow = random.below(3) == 0;
          const qint64 at = dueNow ? nowMs - random.below(int(20 * dayMs / 1000)) * 1000LL
                                   : nowMs + 1000LL * random.between(3600, int(60 * dayMs / 1000));
          due = due || dueNow;
          fields.reviewAt.insert(cue, at);
          fields.reviewStartedAt.insert(cue, at - 7 * dayMs);
          fields.reviewProgress.insert(cue, random.between(1, 5));
        }
        if (random.below(6) == 0) fields.history.insert(cue, LocalSentenceHistory(4, 3, 1, nowMs - 3 * dayMs));
        if (random.below(25) == 0) fields.wrong.insert(cue);
      }
      out.due += due ? 1 : 0;
      fields.positionMs = start * reached / cueCount;
      fields.studyMsByDay.insert(QDateTime::fromMSecsSinceEpoch(nowMs - random.below(30) * dayMs)
                                     .toString(QStringLiteral("yyyy-MM-dd")),
                                 60000LL * random.between(1, 40));
      if (random.below(20) == 0) fields.notes.insert(0, QStringLiteral("remember this one"));
    }
    sources.insert(fields.id, LocalImportSource(QStringLiteral("/home/user/Videos/%1/%2.%3")
                                                    .arg(album, fields.title, extension),
                                                fields.title + u'.' + extension, 200000000 + random.below(1 << 28),
                                                importedMs - 86400000LL, importedMs));
    out.items.prepend(LocalMediaItem(std::move(fields)));
  }
  out.library = LocalMediaLibrary(albumNames(), std::move(sources), {}, {}, LocalLibraryPreferences());
  return out;
}

QByteArray encodeIndex(const Library& library) {
  JsonArray array;
  array.reserve(library.items.size());
  for (const LocalMediaItem& item : library.items) array.append(item.toJson());
  JsonObject top;
  top.insert(QStringLiteral("version"), 1);
  top.insert(QStringLiteral("items"), std::move(array));
  top.insert(QStringLiteral("library"), library.library.toJson());
  return toJson(JsonValue(std::move(top)));
}

double msOf(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

struct Figure {
  std::vector<double> values;
  void add(double value) { values.push_back(value); }
  double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double median() const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void print(const char* name, const Figure& figure) {
  std::printf("  %-46s min %7.1f ms  median %7.1f ms\n", name, figure.min(), figure.median());
}

// A figure, its anchor and the ratio of their medians.
void printAgainst(const char* name, const Figure& figure, const char* anchorName, const Figure& anchor,
                  const char* aim) {
  print(name, figure);
  print(anchorName, anchor);
  std::printf("  %-46s %7.2f  (aim: %s)\n", "ratio of the medians", anchor.median() > 0 ? figure.median() / anchor.median() : 0.0,
              aim);
}

struct Turns {
  double longest = 0;  // the longest single turn: the longest time the screen could not react
  double last = 0;     // the turn after which `done` held
};

// Turns the event loop until `done` holds after a turn.
template <class F>
Turns turnUntil(F done, int timeoutMs = 60000) {
  QElapsedTimer total;
  total.start();
  Turns turns;
  while (!done()) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    turns.last = msOf(turn);
    turns.longest = std::max(turns.longest, turns.last);
    if (total.elapsed() > timeoutMs) throw std::runtime_error("the screen did not get there in time");
  }
  return turns;
}

// Notes a paint of the watched widgets; `counts` (when set) decides whether a paint shows the
// state being waited for.
class PaintProbe : public QObject {
 public:
  std::function<bool()> counts;
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && (!counts || counts())) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

// The stored layout, kept in memory: the screen opens directly in it.
class FixedAppearanceStore : public AppearanceStore {
 public:
  explicit FixedAppearanceStore(LocalMediaLayout layout) : _layout(layout) {}
  QCoro::Task<LocalMediaLayout> read() override { co_return _layout; }
  QCoro::Task<void> write(LocalMediaLayout layout) override {
    _layout = layout;
    co_return;
  }

 private:
  LocalMediaLayout _layout;
};

// The window around the screen: appearance scope, navigator, a root page under the library.
struct Window {
  explicit Window(LocalMediaLayout layout)
      : settings(std::make_unique<AppearanceSettings>(std::make_shared<FixedAppearanceStore>(layout))) {
    awaitTask(settings->load());
    scope = std::make_unique<AppearanceScope>(*settings);
    navigator = new Navigator();
    navigator->setRootPage(new QWidget());
    scope->setChild(navigator);
    scope->resize(1100, 800);
    scope->show();
    if (!QTest::qWaitForWindowExposed(scope.get())) throw std::runtime_error("the window was not exposed");
  }
  ~Window() {
    scope.reset();
    pushed.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  std::unique_ptr<AppearanceSettings> settings;
  std::unique_ptr<AppearanceScope> scope;
  Navigator* navigator = nullptr;
  std::optional<QCoro::Task<QVariant>> pushed;
};

// Tracks the list's scroll range: batched layout grows it batch by batch, so its last change
// is when the whole list was laid out.
struct LayoutWatch {
  LayoutWatch(QListView* list, const QElapsedTimer& clock) : clock(clock) {
    QObject::connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, &context,
                     [this] { lastChangeMs = msOf(this->clock); });
  }
  // Waits until the range has stayed put for `quietMs`; gives the time of its last change, or
  // `fallback` when it did not change since `sinceMs`.
  double settle(double sinceMs, double fallback, int quietMs = 250) {
    while (msOf(clock) - std::max(lastChangeMs, sinceMs) < quietMs) QTest::qWait(10);
    return lastChangeMs > sinceMs ? std::max(lastChangeMs, fallback) : fallback;
  }
  const QElapsedTimer& clock;
  double lastChangeMs = -1;
  QObject context;
};

// The cards layout over `store` with every medium listed and laid out.
struct ListedCards {
  explicit ListedCards(LocalMediaStore& store)
      : window(LocalMediaLayout::cards), page(new LocalMediaLibraryPage(false, &store)) {
    window.pushed = window.navigator->push(page);
    turnUntil([this] { return !page->loading() && page->model().rowCount() > 0; });
    clock.start();
    watch = std::make_unique<LayoutWatch>(page->listView(), clock);
    watch->settle(0, 0);
  }
  Window window;
  LocalMediaLibraryPage* page;
  QElapsedTimer clock;
  std::unique_ptr<LayoutWatch> watch;
};

// The heap a listed library holds: a store that has just started and the screen over it, loaded,
// laid out and painted, against the index's bytes. Taken before anything else in the process has
// read the index, so no parser of an earlier read is counted; what the store's worker keeps for
// the next read is.
void memoryFigure(const DirectoryProvider& provider, qint64 indexBytes) {
  const double before = heapMiB();
  double held = 0;
  qsizetype rows = 0;
  {
    LocalMediaStore store(provider);
    const ListedCards cards(store);
    QTest::qWait(50);
    held = heapMiB() - before;
    rows = cards.page->model().rowCount();
  }
  const double index = double(indexBytes) / (1 << 20);
  std::printf("heap held by the listed library (new store, cards layout, %lld rows):\n", qlonglong(rows));
  std::printf("  %-46s %7.1f MiB\n", "store and screen", held);
  std::printf("  %-46s %7.1f MiB\n", "anchor: the index file", index);
  std::printf("  %-46s %7.2f  (aim: 3)\n", "ratio", held / index);
}

// The first list of a store that has just started (the store parses the file), next to simdjson
// in its steady state over the same bytes (SteadySimdjson). Interleaved runs.
void freshListFigure(const DirectoryProvider& provider, const QString& indexFile, int runs) {
  QFile file(indexFile);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the index");
  const QByteArray kept = file.readAll();
  SteadySimdjson steady(kept);
  Figure first, anchor, reader;
  for (int run = 0; run < runs; ++run) {
    anchor.add(steady.parse());
    QElapsedTimer direct;
    direct.start();
    if (readLocalMediaIndex(kept).items.size() != itemCount) throw std::runtime_error("the reader lost media");
    reader.add(msOf(direct));
    LocalMediaStore fresh(provider);
    QElapsedTimer timer;
    timer.start();
    const QList<LocalMediaItem> listed = awaitTask(fresh.list());
    first.add(msOf(timer));
    if (listed.size() != itemCount) throw std::runtime_error("the new store lists another number of media");
  }
  std::printf("first list of a store that has just started:\n");
  printAgainst("LocalMediaStore::list, new store", first, "anchor: simdjson, steady state, same bytes", anchor,
               "4, and 150 ms");
  print("  of it: readLocalMediaIndex, on this thread", reader);
}

struct FirstShow {
  Figure construct, store, refresh, rows, paint, laidOut, longestTurn, album, albumPaint;
  int shownRows = 0;
  int albumRows = 0;
};

// Opens the screen `runs` times from nothing; with `album`, then opens that album.
FirstShow firstShow(LocalMediaStore& store, LocalMediaLayout layout, int runs, const QString& album = {}) {
  FirstShow out;
  for (int run = 0; run < runs; ++run) {
    Window window(layout);
    QElapsedTimer clock;
    clock.start();
    auto* page = new LocalMediaLibraryPage(false, &store);
    out.construct.add(msOf(clock));
    PaintProbe probe;
    probe.counts = [page] { return !page->loading() && page->model().rowCount() > 0; };
    page->listView()->viewport()->installEventFilter(&probe);
    LayoutWatch watch(page->listView(), clock);
    window.pushed = window.navigator->push(page);
    const Turns loaded = turnUntil([page] { return !page->loading() && page->model().rowCount() > 0; });
    const double rowsMs = msOf(clock);
    out.rows.add(rowsMs);
    // The turn that ended the load is the rest of load() after the store answered: taking the
    // lists over and the refresh (derive, rows, model reset).
    out.store.add(rowsMs - loaded.last);
    out.refresh.add(loaded.last);
    const double longest = std::max(loaded.longest, turnUntil([&] { return probe.painted; }).longest);
    const double paintMs = msOf(clock);
    out.paint.add(paintMs);
    out.longestTurn.add(longest);
    out.laidOut.add(watch.settle(rowsMs, paintMs));
    out.shownRows = page->model().rowCount();
    if (page->error()) std::fprintf(stderr, "the screen shows an error: %s\n", qPrintable(*page->error()));

    if (!album.isEmpty()) {
      probe.counts = nullptr;
      probe.painted = false;
      QElapsedTimer open;
      open.start();
      page->openAlbum(album);
      out.album.add(msOf(open));
      turnUntil([&] { return probe.painted; });
      out.albumPaint.add(msOf(open));
      out.albumRows = page->model().rowCount();
    }
  }
  return out;
}

void printFirstShow(const char* title, const FirstShow& figures, const char* album = nullptr) {
  std::printf("%s (%d rows):\n", title, figures.shownRows);
  print("constructor (build, theme, start of load)", figures.construct);
  print("until the store answered (one snapshot)", figures.store);
  print("the page's refresh after the load (one turn)", figures.refresh);
  print("until loaded with rows in the model", figures.rows);
  print("until the list's first paint", figures.paint);
  print("until the list is laid out (batched)", figures.laidOut);
  print("longest event-loop turn meanwhile", figures.longestTurn);
  if (album) {
    std::printf("  then opening \"%s\" (%d rows):\n", album, figures.albumRows);
    print("  openAlbum (refresh, synchronous)", figures.album);
    print("  until the list's paint", figures.albumPaint);
  }
}

// The anchor of a keystroke: a plain QListView of one line per medium ("<title> <album>", as the
// cards layout searches) over Qt's own filter model, as large as the screen, filtered by the same
// text, to its next paint.
struct PlainList {
  explicit PlainList(const QList<LocalMediaItem>& items) {
    QStringList lines;
    lines.reserve(items.size());
    for (const LocalMediaItem& item : items) lines.append(item.title() + u' ' + item.album());
    source.setStringList(lines);
    proxy.setSourceModel(&source);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    view.setModel(&proxy);
    view.setUniformItemSizes(true);
    view.resize(1100, 800);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) throw std::runtime_error("the plain list was not exposed");
    view.viewport()->installEventFilter(&probe);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      QObject::connect(&proxy, signal, &probe, [this] { changed = true; });
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, &probe, [this] { changed = true; });
    QObject::connect(&proxy, &QAbstractItemModel::layoutChanged, &probe, [this] { changed = true; });
  }
  // Until the list's next paint; when the rows stay as they were, nothing is painted.
  double filter(const QString& text) {
    probe.painted = false;
    changed = false;
    QElapsedTimer timer;
    timer.start();
    proxy.setFilterFixedString(text.trimmed());
    if (changed) turnUntil([&] { return probe.painted; });
    return msOf(timer);
  }
  bool changed = false;
  QStringListModel source;
  QSortFilterProxyModel proxy;
  QListView view;
  PaintProbe probe;
};

// One keystroke after another in the cards layout with every medium listed, with a pause
// between them as a typing user leaves; then the refresh with nothing changed.
void keystrokes(LocalMediaStore& store, int runs) {
  ListedCards cards(store);
  LocalMediaLibraryPage* page = cards.page;
  const QElapsedTimer& clock = cards.clock;
  LayoutWatch& watch = *cards.watch;

  PaintProbe probe;
  page->listView()->viewport()->installEventFilter(&probe);
  page->findChild<QLabel*>(QStringLiteral("library-empty-text"))->installEventFilter(&probe);
  // A keystroke that keeps the rows paints only the field.
  page->searchField()->installEventFilter(&probe);

  const QStringList steps = {QStringLiteral("a"),   QStringLiteral("ab"), QStringLiteral("abz"),
                             QStringLiteral("ab"),  QStringLiteral("a"),  QString(),
                             QStringLiteral("t"),   QStringLiteral("te"), QStringLiteral("ted")};
  struct Step {
    QString label;
    int rows = 0;
    Figure sync, paint, laidOut, anchor;
  };
  std::vector<Step> figures;
  QString current;
  for (const QString& next : steps) {
    Step step;
    step.label = QStringLiteral("\"%1\" -> \"%2\"").arg(current, next);
    figures.push_back(std::move(step));
    current = next;
  }
  for (int run = 0; run < runs; ++run) {
    page->searchField()->clear();
    watch.settle(msOf(clock), 0);
    for (size_t i = 0; i < size_t(steps.size()); ++i) {
      probe.painted = false;
      const double startMs = msOf(clock);
      page->searchField()->setText(steps[int(i)]);
      const double syncMs = msOf(clock) - startMs;
      turnUntil([&] { return probe.painted; });
      const double paintMs = msOf(clock) - startMs;
      const double laidOutMs = watch.settle(startMs, startMs + paintMs, 150) - startMs;
      Step& step = figures[i];
      step.rows = page->model().rowCount();
      step.sync.add(syncMs);
      step.paint.add(paintMs);
      step.laidOut.add(laidOutMs);
    }
  }
  {
    PlainList plain(page->items());
    for (int run = 0; run < runs; ++run) {
      plain.filter(QString());
      for (size_t i = 0; i < size_t(steps.size()); ++i) figures[i].anchor.add(plain.filter(steps[int(i)]));
    }
  }
  std::printf("one keystroke in the search field, cards layout (%lld media listed):\n",
              qlonglong(page->items().size()));
  std::printf("  %-20s %5s   %-22s %-22s %-22s %-22s %s\n", "keystroke", "rows", "refresh (synchronous)",
              "to the next paint", "to the laid-out list", "anchor: plain list", "ratio");
  std::printf("  %-20s %5s   %-22s %-22s %-22s %-22s %s\n", "", "", "min / median ms", "min / median ms",
              "min / median ms", "to its paint, ms", "of paint medians");
  Figure allPaints, allAnchors;
  for (const Step& step : figures) {
    std::printf("  %-20s %5d   %6.1f / %6.1f        %6.1f / %6.1f        %6.1f / %6.1f        %6.1f / %6.1f        %5.2f\n",
                qPrintable(step.label), step.rows, step.sync.min(), step.sync.median(), step.paint.min(),
                step.paint.median(), step.laidOut.min(), step.laidOut.median(), step.anchor.min(),
                step.anchor.median(), step.anchor.median() > 0 ? step.paint.median() / step.anchor.median() : 0.0);
    for (double value : step.paint.values) allPaints.add(value);
    for (double value : step.anchor.values) allAnchors.add(value);
  }
  printAgainst("every keystroke to the next paint", allPaints, "anchor: plain list, every keystroke", allAnchors,
               "16 ms");

  // The whole refresh with nothing changed: what any state change of the screen costs.
  page->searchField()->clear();
  watch.settle(msOf(clock), 0);
  Figure unchanged;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    page->setFilter(LocalMediaFilter::all);
    QCoreApplication::processEvents();  // whatever the refresh left for the event loop
    unchanged.add(msOf(timer));
    watch.settle(msOf(clock), 0, 150);
  }
  Figure unchangedAnchor;
  {
    PlainList plain(page->items());
    for (int run = 0; run < runs; ++run) {
      QElapsedTimer timer;
      timer.start();
      plain.proxy.invalidate();
      QCoreApplication::processEvents();
      unchangedAnchor.add(msOf(timer));
    }
  }
  printAgainst("refresh with nothing changed (setFilter)", unchanged,
               "anchor: plain list, same filter again", unchangedAnchor, "5 ms");
}

// The pure derivation alone, cold (a new screen's first refresh) and with warm measures.
void deriveFigures(const QList<LocalMediaItem>& items, const LocalMediaLibrary& library, int runs,
                   const QString& album) {
  struct Case {
    const char* name;
    LocalMediaLayout layout;
    std::optional<QString> album;
    QString search;
  };
  const Case cases[] = {
      {"cards, everything", LocalMediaLayout::cards, std::nullopt, QString()},
      {"cards, search \"a\"", LocalMediaLayout::cards, std::nullopt, QStringLiteral("a")},
      {"cards, search \"abz\" (nothing)", LocalMediaLayout::cards, std::nullopt, QStringLiteral("abz")},
      {"classic, album overview", LocalMediaLayout::classic, std::nullopt, QString()},
      {"classic, one album", LocalMediaLayout::classic, album, QString()},
  };
  // A new screen's measures cache is empty: its first refresh measures every item.
  Figure words, measured;
  for (int run = 0; run < runs; ++run) {
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    // A record counts its words once (the store's reader counts them as it reads): new records
    // of the same fields count them again.
    for (const LocalMediaItem& item : items) total += LocalMediaItem(item.fields()).wordCount();
    words.add(msOf(timer));
    timer.restart();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    for (const LocalMediaItem& item : items) total += measureLocalMedia(item, nowMs).reviewCount;
    measured.add(msOf(timer));
    if (total < 0) std::printf("?");  // uses the sums, so the loops are not optimised away
  }
  std::printf("measures of every item:\n");
  print("counting the words of every item afresh", words);
  print("measureLocalMedia (words as the reader counted)", measured);
  std::printf("deriveLocalMediaLibraryView alone:\n");
  for (const Case& c : cases) {
    LocalMediaLibraryInput input{items, library, c.album, false, LocalMediaFilter::all, c.layout, c.search,
                                 QDateTime::currentMSecsSinceEpoch()};
    Figure cold, warm;
    LocalMediaMeasureCache kept;
    qsizetype shown = 0;
    for (int run = 0; run < runs; ++run) {
      LocalMediaMeasureCache fresh;
      QElapsedTimer timer;
      timer.start();
      const LocalMediaLibraryView view = deriveLocalMediaLibraryView(input, &fresh);
      cold.add(msOf(timer));
      shown = c.layout == LocalMediaLayout::classic && !c.album ? view.albumList.size() : view.shownItems.size();
    }
    (void)deriveLocalMediaLibraryView(input, &kept);
    for (int run = 0; run < runs; ++run) {
      QElapsedTimer timer;
      timer.start();
      (void)deriveLocalMediaLibraryView(input, &kept);
      warm.add(msOf(timer));
    }
    std::printf("  %-34s (%5lld shown)  cold min %6.1f med %6.1f ms   warm min %6.1f med %6.1f ms\n", c.name,
                qlonglong(shown), cold.min(), cold.median(), warm.min(), warm.median());
  }
}

int run(int runs) {
  TempSupportDir support;
  LocalMediaStore store(support.provider());
  const QString root = store.rootPath();
  QDir().mkpath(root + QStringLiteral("/files"));
  const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();

  // 30 to 80 cues of short sentences a medium; a library of this size passes the store's cap
  // with that many, so the screen is then measured with the most cues that fit.
  const std::pair<int, int> cueRanges[] = {{30, 80}, {25, 40}, {20, 40}, {20, 35}, {15, 35}, {15, 30}, {10, 30}};
  Library library;
  QByteArray text;
  std::pair<int, int> cues;
  for (const auto& range : cueRanges) {
    cues = fixedCues.first > 0 ? fixedCues : range;
    library = makeLibrary(root, cues.first, cues.second, nowMs);
    text = encodeIndex(library);
    if (text.size() <= LocalMediaStore::maxIndexBytes || fixedCues.first > 0) break;
    std::printf("%d media of %d-%d cues: index of %.1f MiB, over the store's %lld MiB cap\n", itemCount, cues.first,
                cues.second, double(text.size()) / (1 << 20), LocalMediaStore::maxIndexBytes >> 20);
  }
  std::printf("library: %d media in %lld albums, %d-%d cues each (%d cues), %d with reviews due; index %.1f MiB\n",
              itemCount, qlonglong(albumNames().size()), cues.first, cues.second, library.cues, library.due,
              double(text.size()) / (1 << 20));
  QFile file(root + QStringLiteral("/index.json"));
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    std::fprintf(stderr, "cannot write the index\n");
    return 1;
  }
  file.close();
  memoryFigure(support.provider(), text.size());
  freshListFigure(support.provider(), file.fileName(), runs);

  // The parts of one store read, in memory on this thread: the read straight into the records,
  // and freeing them.
  Figure records, release;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    std::optional<LocalMediaIndexRecords> read = readLocalMediaIndex(text);
    records.add(msOf(timer));
    if (read->items.size() != itemCount) throw std::runtime_error("the reader lost media");
    timer.restart();
    read.reset();
    release.add(msOf(timer));
  }
  text = QByteArray();

  // Store reads: the one the screen's load awaits (snapshot), and list and library on their own.
  Figure list, libraryRead, snapshotRead;
  QList<LocalMediaItem> items;
  LocalMediaLibrary stored;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    items = awaitTask(store.list());
    list.add(msOf(timer));
    timer.restart();
    stored = awaitTask(store.library());
    libraryRead.add(msOf(timer));
    timer.restart();
    (void)awaitTask(store.snapshot());
    snapshotRead.add(msOf(timer));
  }
  if (items.size() != itemCount) {
    std::fprintf(stderr, "the store lists %lld media instead of %d\n", qlonglong(items.size()), itemCount);
    return 1;
  }
  std::printf("store (the first read parses index.json; later reads answer from the kept index while the file is unchanged):\n");
  print("LocalMediaStore::list", list);
  print("LocalMediaStore::library", libraryRead);
  print("LocalMediaStore::snapshot", snapshotRead);
  std::printf("  one read's parts, in memory on the main thread:\n");
  print("  readLocalMediaIndex (bytes to records)", records);
  print("  freeing the records", release);

  const QString album = albumNames().at(0);
  deriveFigures(items, stored, runs, album);
  items.clear();

  printFirstShow("first shown list, cards layout", firstShow(store, LocalMediaLayout::cards, runs));
  printFirstShow("first shown list, classic layout (album overview)",
                 firstShow(store, LocalMediaLayout::classic, runs, album), qPrintable(album));
  keystrokes(store, runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  // The offscreen platform reports each top-level window it cannot size from hints.
  static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    if (previous) previous(type, context, text);
  });
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
  if (argc > 2) itemCount = std::max(1, QString::fromLocal8Bit(argv[2]).toInt());
  if (argc > 3) {
    const QStringList range = QString::fromLocal8Bit(argv[3]).split(u'-');
    const int low = range.value(0).toInt(), high = range.value(1, range.value(0)).toInt();
    if (low > 0 && high >= low) fixedCues = {low, high};
  }
  std::printf("%d runs each; %d logical cores\n", runs, QThread::idealThreadCount());
  try {
    return run(runs);
  } catch (const MirevaleError& error) {
    std::fprintf(stderr, "failed: %s: %s\n", error.typeName(), qPrintable(error.message()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "failed: %s\n", error.what());
  }
  return 1;
}
