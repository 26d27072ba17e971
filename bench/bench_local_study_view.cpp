// The classic study view with a film of 3,000 cues and the side panel open, driven by a scripted
// player that reports the position 40 times a second while "playing":
//   - the longest main-thread stall (one turn of the event loop) and the main thread's CPU time per
//     second of playback, next to the same session playing without any view (the anchor);
//   - the same two figures once more in the cards layout, switched in place;
//   - one typed word to the next paint of the result band, next to a plain label's text change to
//     its next paint in the same window (the anchor).
// Run offscreen with a Release build:  QT_QPA_PLATFORM=offscreen bench_local_study_view [seconds]

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "library/local_media_store.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/screens/local_media_learning_page.h"
#include "support/await_task.h"
#include "support/fake_local_media_playback.h"
#include "support/temp_support_dir.h"
#include "ui/navigator.h"
#include "bench_report.h"

namespace {

constexpr int kCues = 3000;
constexpr int kReportMs = 25;

double threadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The longest gap between the ticks of a 2 ms timer, less its interval: how long the main thread
// was busy with something else at most.
struct StallMeter {
  static constexpr int kTickMs = 2;
  QElapsedTimer clock;
  QTimer ticks;
  qint64 lastNs = 0;
  qint64 longestNs = 0;
  StallMeter() {
    clock.start();
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      longestNs = std::max(longestNs, now - lastNs - kTickMs * 1000000);
      lastNs = now;
    });
    ticks.start(kTickMs);
  }
};

struct Figures {
  double longestStallMs = 0;
  double cpuMsPerSecond = 0;
};

// Plays `seconds` of reports into `player` and measures the main thread meanwhile.
Figures play(FakeLocalMediaPlayback* player, LocalMediaStudySession* session, int seconds) {
  session->togglePlaying();
  (void)QTest::qWaitFor([&] { return session->playing() && !session->pendingSeekMs(); }, 5000);
  qint64 position = session->positionMs();
  StallMeter meter;
  const double cpuStart = threadCpuMs();
  QElapsedTimer wall;
  wall.start();
  QTimer reports;
  reports.setTimerType(Qt::PreciseTimer);
  QObject::connect(&reports, &QTimer::timeout, [&] {
    position += kReportMs;
    player->reportPosition(position);
  });
  reports.start(kReportMs);
  while (wall.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  reports.stop();
  Figures figures;
  figures.cpuMsPerSecond = (threadCpuMs() - cpuStart) / (wall.elapsed() / 1000.0);
  figures.longestStallMs = meter.longestNs / 1e6;
  session->pause();
  return figures;
}

LocalMediaItem filmItem(LocalMediaStore& store, TempSupportDir& support) {
  QList<LocalSubtitle> cues;
  for (int i = 0; i < kCues; ++i)
    cues.append(LocalSubtitle(i * 2000 + 100, i * 2000 + 1900, QStringLiteral("Sentence number %1 of the film").arg(i),
                              QStringLiteral("第 %1 句").arg(i)));
  support.writeFile("outside/film.mp4", QByteArray("video"));
  auto item = awaitTask(store.importFileResult({}, "film.mp4", support.filePath("outside/film.mp4"), {.subtitles = cues}))
                  .item;
  // Some history so the strip shows every colour.
  IndexSet mastered, wrong, ignored;
  for (int i = 0; i < kCues; i += 3) mastered.insert(i);
  for (int i = 1; i < kCues; i += 7) wrong.insert(i);
  for (int i = 2; i < kCues; i += 11) ignored.insert(i);
  item = item.copyWith({.mastered = mastered, .ignored = ignored, .wrong = wrong, .repeatDelaySeconds = 0});
  awaitTask(store.save(item));
  return item;
}

// Time from a key press that submits a word to the next paint of `target`.
double keyToPaintMs(QWidget* target, const std::function<void()>& act) {
  struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) painted = true;
      return false;
    }
  } watch;
  target->installEventFilter(&watch);
  QCoreApplication::processEvents();
  watch.painted = false;
  QElapsedTimer timer;
  timer.start();
  act();
  while (!watch.painted && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = timer.nsecsElapsed() / 1e6;
  target->removeEventFilter(&watch);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  TempSupportDir support;
  LocalMediaStore store{support.provider()};
  const LocalMediaItem item = filmItem(store, support);

  QPointer<FakeLocalMediaPlayback> player;
  setLocalMediaPlaybackFactory([&]() -> std::unique_ptr<LocalMediaPlayback> {
    auto fake = std::make_unique<FakeLocalMediaPlayback>();
    fake->durationOnOpen = qint64(kCues) * 2000 + 1000;
    player = fake.get();
    return fake;
  });

  // Anchor: the session alone.
  LocalReviewSettings reviews{FileLocalReviewStore(support.provider())};
  auto* bare = new LocalMediaStudySession(item, store, reviews, LocalMediaLayout::classic,
                                          {.makePlayback = makeLocalMediaPlayback});
  (void)QTest::qWaitFor([&] { return bare->ready(); }, 10000);
  const Figures anchor = play(player, bare, seconds);
  QPointer<LocalMediaStudySession> bareGone(bare);
  bare->dispose();
  (void)QTest::qWaitFor([&] { return !bareGone; }, 5000);

  // The view.
  Navigator navigator;
  navigator.setRootPage(new QWidget());
  navigator.resize(1280, 720);
  navigator.show();
  (void)QTest::qWaitForWindowExposed(&navigator);
  auto* page = new LocalMediaLearningPage(item, store, LocalMediaLayout::classic, {});
  (void)navigator.push(page);
  (void)QTest::qWaitFor([&] { return page->session() && page->session()->ready(); }, 10000);
  QTest::qWait(200);
  page->session()->setSidebar({.visible = true, .open = true, .tab = 0});
  const int refreshesBefore = page->renderCount();
  const Figures view = play(player, page->session(), seconds);
  const int refreshes = page->renderCount() - refreshesBefore;

  std::printf("study view, %d cues, side panel open, %d s of playback at %d reports/s\n", kCues, seconds,
              1000 / kReportMs);
  std::printf("  longest main-thread stall: view %.2f ms, session alone %.2f ms (ratio %.2f)\n", view.longestStallMs,
              anchor.longestStallMs, anchor.longestStallMs > 0 ? view.longestStallMs / anchor.longestStallMs : 0.0);
  std::printf("  main-thread CPU per second: view %.1f ms, session alone %.1f ms (ratio %.2f); %d refreshes (%.1f/s)\n",
              view.cpuMsPerSecond, anchor.cpuMsPerSecond,
              anchor.cpuMsPerSecond > 0 ? view.cpuMsPerSecond / anchor.cpuMsPerSecond : 0.0, refreshes,
              refreshes / double(seconds));

  // The same session in the cards layout, switched in place.
  page->changeLayout(LocalMediaLayout::cards);
  QTest::qWait(300);
  const int cardsBefore = page->renderCount();
  const Figures cards = play(player, page->session(), seconds);
  const int cardsRefreshes = page->renderCount() - cardsBefore;
  std::printf("  cards layout: longest stall %.2f ms (ratio %.2f), CPU per second %.1f ms (ratio %.2f); %d refreshes\n",
              cards.longestStallMs, anchor.longestStallMs > 0 ? cards.longestStallMs / anchor.longestStallMs : 0.0,
              cards.cpuMsPerSecond, anchor.cpuMsPerSecond > 0 ? cards.cpuMsPerSecond / anchor.cpuMsPerSecond : 0.0,
              cardsRefreshes);
  page->changeLayout(LocalMediaLayout::classic);
  QTest::qWait(300);

  // A typed word to the next paint of the result band, against a plain label.
  QTest::qWait(200);
  auto* field = page->findChild<QLineEdit*>("local-word-input");
  auto* result = page->findChild<QLabel*>("local-answer-result");
  auto* plain = new QLabel(page);
  plain->setGeometry(0, 0, 200, 30);
  plain->show();
  std::vector<double> typed, labelled;
  for (int round = 0; round < 20; ++round) {
    field->setFocus();
    field->setText(QStringLiteral("sentence"));
    page->session()->setInput(QStringLiteral("sentence"));
    typed.push_back(keyToPaintMs(result, [&] { QTest::keyClick(field, Qt::Key_Space); }));
    labelled.push_back(keyToPaintMs(plain, [&] { plain->setText(QStringLiteral("word %1").arg(round)); }));
    page->session()->retry();
    QTest::qWait(20);
  }
  std::sort(typed.begin(), typed.end());
  std::sort(labelled.begin(), labelled.end());
  const double typedMedian = typed[typed.size() / 2], labelMedian = labelled[labelled.size() / 2];
  std::printf("  typed word to next paint: median %.2f ms, worst %.2f ms; plain label %.2f ms (ratio %.2f)\n",
              typedMedian, typed.back(), labelMedian, labelMedian > 0 ? typedMedian / labelMedian : 0.0);
  setLocalMediaPlaybackFactory({});
  return 0;
}
