// The study session's algorithms against a scripted player: opening, the position filter,
// seeking and its watchdog, repetition and advancing, the generation counter, completion,
// saving, study time, keys, leaving and dispose.

#include <QRegularExpression>
#include <QSignalSpy>

#include "study/local_study_rules.h"
#include "study_session_fixture.h"
#include "support/worker_pool_gate.h"

namespace {

// Review times a year ahead keep a mastered sentence from falling due during a test.
constexpr qint64 kDay = 24LL * 3600 * 1000;
constexpr qint64 kYear = 365 * kDay;

// Returns an empty string when no sentence is selected.
QString cueText(const LocalMediaStudySession& s) { return s.sentence() ? s.sentence()->text() : QString(); }

// Names each case of a table after its `name`.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Gives every listed index the same review time in ms.
LocalMediaItem::IndexTimes dueAt(std::initializer_list<int> indexes, qint64 ms) {
  LocalMediaItem::IndexTimes times;
  for (int i : indexes) times.insert(i, ms);
  return times;
}

// --- opening ---

struct OpeningCase {
  const char* name;
  // true opens threeCues; false opens an item without subtitles.
  bool cues;
  qint64 savedPosition;
  // The stored selected sentence; left unset when empty.
  std::optional<int> selected;
  // The one seek target expected after opening, in ms.
  qint64 expectedStart;
  int expectedIndex;
};

class OpeningTest : public StudySessionTest, public ::testing::WithParamInterface<OpeningCase> {};

// Opening sends open, rate and a single seek, and never play.
TEST_P(OpeningTest, SeeksToTheStartWithoutPlaying) {
  const OpeningCase& c = GetParam();
  LocalMediaItem::Changes changes{.positionMs = c.savedPosition};
  if (c.selected) changes.selectedSubtitle = c.selected;
  const auto item = stored(c.cues ? threeCues() : QList<LocalSubtitle>{}, changes);
  start(item);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->ready(); }));
  settle();
  EXPECT_EQ(player->commands,
            (QStringList{"open " + item.path() + " audio", "rate 1", "seek " + QString::number(c.expectedStart)}));
  EXPECT_EQ(session->positionMs(), c.expectedStart);
  EXPECT_EQ(session->index(), c.expectedIndex);
  // Repeat mode is on only when there are sentences.
  EXPECT_EQ(session->loop(), c.cues);
  EXPECT_FALSE(session->playing());
  EXPECT_EQ(session->durationMs(), 10000);
  ASSERT_FALSE(focusedAt.isEmpty());
  // The word field takes focus only when there is a sentence to type.
  EXPECT_EQ(session->focusTarget(), c.cues ? LocalMediaStudySession::FocusTarget::input
                                           : LocalMediaStudySession::FocusTarget::page);
}

// With a 10000 ms length and sentences starting at 1000, 4000 and 7000: a saved 90000 is clamped
// to 10000; 0 goes to sentence 0 at 1000; 7500 inside the selected sentence 2 stays; 2000 outside
// it goes to its start, 7000; 4500 with no selection picks sentence 1 and stays; selection 7 comes
// down to the last index, 2, at 7000.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpeningTest,
    ::testing::Values(OpeningCase{"beyondTheEndWithoutCues", false, 90000, std::nullopt, 10000, 0},
                      OpeningCase{"beforeTheFirstSentence", true, 0, std::nullopt, 1000, 0},
                      OpeningCase{"insideTheSelectedSentence", true, 7500, 2, 7500, 2},
                      OpeningCase{"outsideTheSelectedSentence", true, 2000, 2, 7000, 2},
                      OpeningCase{"selectedFromThePosition", true, 4500, std::nullopt, 4500, 1},
                      OpeningCase{"selectedBeyondTheCues", true, 0, 7, 7000, 2}),
    caseName);

struct OpeningFailureCase {
  const char* name;
  // noPlayer: no player is created. failing: a command the fake fails, empty for none. noDuration:
  // the length is never reported.
  bool noPlayer;
  const char* failing;
  bool noDuration;
};

class OpeningFailureTest : public StudySessionTest, public ::testing::WithParamInterface<OpeningFailureCase> {};

TEST_P(OpeningFailureTest, ShowsThePlaybackErrorAndNeverBecomesReady) {
  const auto& c = GetParam();
  noPlayer = c.noPlayer;
  // A short first-duration timeout makes the noDuration case fail well inside the 3 s wait.
  timings.firstDurationTimeoutMs = 100;
  if (c.noDuration) duration.reset();
  configure = [&](FakeLocalMediaPlayback& fake) {
    // An empty name leaves every command working.
    if (*c.failing) fake.failing.insert(c.failing);
  };
  start(stored(threeCues()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->error().has_value(); }, 3000));
  EXPECT_EQ(*session->error(), LocalMediaStudySession::playbackFailedText);
  EXPECT_FALSE(session->ready());
  EXPECT_FALSE(session->playing());
  session->togglePlaying();  // nothing before ready
  settle();
  EXPECT_FALSE(session->playing());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpeningFailureTest,
                         ::testing::Values(OpeningFailureCase{"noPlayer", true, "", false},
                                           OpeningFailureCase{"openFails", false, "open", false},
                                           OpeningFailureCase{"rateFails", false, "rate", false},
                                           OpeningFailureCase{"noDurationInTime", false, "", true}),
                         caseName);

TEST_F(StudySessionTest, ReviewPlansAreLoadedBeforeTheFirstSeek) {
  const LocalMediaItem item = stored(threeCues());
  // The plans file is read on a worker: while every worker is held, the load cannot end.
  auto gate = std::make_unique<WorkerPoolGate>();
  // The load starts before the session, so the session finds the plans still loading.
  auto loading = reviews.load();
  start(item);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player && !player->commands.isEmpty(); }));
  // The player's steps complete on the next turns of the event loop; give them plenty.
  QTest::qWait(100);
  EXPECT_TRUE(reviews.loading());
  EXPECT_FALSE(session->ready());
  // The player is opened, but neither rate nor seek is sent while the plans load.
  EXPECT_EQ(player->commands.filter(QRegularExpression("^(seek|rate)")), QStringList());
  // Releasing the workers lets the plans file be read.
  gate.reset();
  awaitTask(std::move(loading));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->ready(); }));
  // Once loading ends there is a single seek, to the start of sentence 0.
  EXPECT_EQ(player->commands.filter(QRegularExpression("^seek")), QStringList{"seek 1000"});
}

// --- the position filter ---

struct FilterCase {
  const char* name;
  double speed;
  qint64 elapsedMs;
  qint64 offsetMs;  // reported position relative to the last accepted one
  // Whether the session takes the reported position.
  bool accepted;
};

class PositionFilterTest : public StudySessionTest, public ::testing::WithParamInterface<FilterCase> {};

// The window reaches 180 ms back, and ahead 350 ms plus the elapsed time times the speed. After
// 1000 ms that is 1350 at speed 1, 2350 at 2.0 and 850 at 0.5. One ms past either edge is refused.
TEST_P(PositionFilterTest, ToleratesSmallStepsBackAndSpeedBoundStepsAhead) {
  const auto& c = GetParam();
  duration = 60000;
  // A single sentence from 1000 to 50000 in a 60000 ms medium, so these positions never reach a
  // sentence end.
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))},
              {.positionMs = 20000, .speed = c.speed}));
  play();
  ASSERT_EQ(session->positionMs(), 20000);
  // The fake clock moves only when told to, so the elapsed time is exact.
  clock.advance(c.elapsedMs);
  player->reportPosition(20000 + c.offsetMs);
  EXPECT_EQ(session->positionMs(), c.accepted ? 20000 + c.offsetMs : 20000);
}

INSTANTIATE_TEST_SUITE_P(Cases, PositionFilterTest,
                         ::testing::Values(FilterCase{"back180", 1.0, 0, -180, true},
                                           FilterCase{"back181", 1.0, 0, -181, false},
                                           FilterCase{"ahead350AtOnce", 1.0, 0, 350, true},
                                           FilterCase{"ahead351AtOnce", 1.0, 0, 351, false},
                                           FilterCase{"aheadAfterASecond", 1.0, 1000, 1350, true},
                                           FilterCase{"tooFarAfterASecond", 1.0, 1000, 1351, false},
                                           FilterCase{"doubleSpeed", 2.0, 1000, 2350, true},
                                           FilterCase{"tooFarAtDoubleSpeed", 2.0, 1000, 2351, false},
                                           FilterCase{"halfSpeed", 0.5, 1000, 850, true},
                                           FilterCase{"tooFarAtHalfSpeed", 0.5, 1000, 851, false}),
                         caseName);

TEST_F(StudySessionTest, PositionsAreIgnoredWhilePausedOrDragging) {
  duration = 60000;
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))}, {.positionMs = 20000}));
  player->reportPosition(20100);
  EXPECT_EQ(session->positionMs(), 20000);  // paused
  play();
  // While dragging, reports are ignored and the drag value follows the thumb.
  session->startDrag();
  session->drag(30000);
  player->reportPosition(20100);
  EXPECT_EQ(session->positionMs(), 20000);
  EXPECT_EQ(session->dragValue(), 30000.0);
  session->endDrag();
  // Ending the drag turns its value into a pending seek, which the next settle sends.
  EXPECT_EQ(session->pendingSeekMs(), 30000);
  settle();
  EXPECT_EQ(session->positionMs(), 30000);
  EXPECT_FALSE(session->pendingSeekMs().has_value());
  EXPECT_TRUE(player->take().contains("seek 30000"));
}

struct PendingSeekCase {
  const char* name;
  qint64 reported;  // relative to the target
  qint64 elapsedMs;
  // Whether the report ends the pending seek.
  bool confirms;
};

class PendingSeekTest : public StudySessionTest, public ::testing::WithParamInterface<PendingSeekCase> {};

TEST_P(PendingSeekTest, OnlyAPositionNearTheTargetConfirmsIt) {
  const auto& c = GetParam();
  duration = 60000;
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))}, {.positionMs = 2000}));
  // The fixture and the fake both hold commands, so the seek stays in flight.
  holdCommands = true;
  player->holdCommands = true;
  session->seekTo(30000, std::nullopt, true);
  ASSERT_EQ(player->heldCommand(), "seek 30000");
  clock.advance(c.elapsedMs);
  // The window is the filter's, measured from the target. -180 confirms and -181 does not. +1350
  // after 1000 ms confirms, but +351 at once does not. The old position, 28000 back, never
  // confirms.
  player->reportPosition(30000 + c.reported);
  EXPECT_EQ(session->pendingSeekMs().has_value(), !c.confirms);
  EXPECT_EQ(session->positionMs(), c.confirms ? 30000 + c.reported : 30000);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingSeekTest,
                         ::testing::Values(PendingSeekCase{"theTarget", 0, 0, true},
                                           PendingSeekCase{"theOldPosition", -28000, 0, false},
                                           PendingSeekCase{"justBefore", -180, 0, true},
                                           PendingSeekCase{"tooFarBefore", -181, 0, false},
                                           PendingSeekCase{"aheadWithinTheTime", 1350, 1000, true},
                                           PendingSeekCase{"tooFarAhead", 351, 0, false}),
                         caseName);

TEST_F(StudySessionTest, APositionReportedBeforeTheSeekIsIssuedNeverConfirmsIt) {
  duration = 60000;
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))}, {.positionMs = 2000}));
  player->holdCommands = true;
  holdCommands = true;
  session->pause();  // a pause waits in front of the seek
  session->seekTo(30000, std::nullopt, true);
  ASSERT_EQ(player->heldCommand(), "pause");
  // This report matches the target, but it arrives while the pause is still the running command
  // and the seek has not yet been sent, so it does not count.
  player->reportPosition(30000);
  EXPECT_EQ(session->pendingSeekMs(), 30000);
  player->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->heldCommand() == "seek 30000"; }));
  // The same report now confirms, because the seek has been issued.
  player->reportPosition(30000);
  EXPECT_FALSE(session->pendingSeekMs().has_value());
}

TEST_F(StudySessionTest, AnEarlierSeeksStartTimeNeverWidensTheTolerance) {
  duration = 60000;
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))}, {.positionMs = 2000}));
  // Seeks are not confirmed by the player on its own, so each stays pending until a report
  // arrives.
  player->reportSeeks = false;
  session->seekTo(10000);
  settle();
  clock.advance(5000);  // the first seek is still unconfirmed
  session->seekTo(30000);
  settle();
  // Tolerance counts from the second seek, with no time elapsed, so 350 ahead is the limit: 30351
  // is refused and 30350 is accepted. Counting from the first seek, 5000 ms earlier, would have
  // allowed far more.
  player->reportPosition(30351);
  EXPECT_EQ(session->pendingSeekMs(), 30000);
  player->reportPosition(30350);
  EXPECT_FALSE(session->pendingSeekMs().has_value());
}

// --- the watchdog ---

struct WatchdogCase {
  const char* name;
  // Whether the fake reports the position after a seek.
  bool playerReports;
  // Whether play should follow the seek.
  bool startPlaying;
  qint64 target;  // the paused player already shows 2000
};

class WatchdogTest : public StudySessionTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, AnUnconfirmedSeekPausesWithItsText) {
  const auto& c = GetParam();
  // The 60 ms watchdog runs out well within the 150 ms wait.
  timings.seekWatchdogMs = 60;
  duration = 60000;
  open(stored({LocalSubtitle(1000, 50000, QStringLiteral("A long sentence"))}, {.positionMs = 2000}));
  player->reportSeeks = c.playerReports;
  session->seekTo(c.target, std::nullopt, c.startPlaying);
  settle();
  QTest::qWait(150);
  settle();
  // A confirmed seek leaves no error and the requested play state. This includes a seek to the
  // 2000 the paused player already shows.
  if (c.playerReports) {
    EXPECT_FALSE(session->error().has_value());
    EXPECT_EQ(session->playing(), c.startPlaying);
  } else {
    // An unconfirmed seek ends with the stuck text, a final pause command and no pending seek.
    EXPECT_EQ(session->error(), LocalMediaStudySession::seekStuckText);
    EXPECT_FALSE(session->playing());
    EXPECT_FALSE(session->pendingSeekMs().has_value());
    EXPECT_EQ(player->take().last(), "pause");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchdogTest,
                         ::testing::Values(WatchdogCase{"confirmed", true, true, 30000},
                                           WatchdogCase{"samePositionWhilePaused", true, false, 2000},
                                           WatchdogCase{"neverConfirmed", false, true, 30000},
                                           WatchdogCase{"neverConfirmedWhilePaused", false, false, 30000}),
                         caseName);

TEST_F(StudySessionTest, TheNextSeekClearsThePlaybackError) {
  timings.seekWatchdogMs = 30;
  open(stored(threeCues()));
  player->reportSeeks = false;
  session->seekTo(5000);
  settle();
  QTest::qWait(100);
  ASSERT_TRUE(session->error().has_value());
  player->reportSeeks = true;
  // The error clears as soon as the next seek is requested, before any player step runs.
  session->seekTo(5000);
  EXPECT_FALSE(session->error().has_value());
}

// --- repetition and advancing ---

struct SentenceEndCase {
  const char* name;
  // Whether gaps between sentences are skipped.
  bool autoSkip;
  QList<int> masteredLater;  // mastered and due a year later
  // The player commands sent after sentence 0 ends.
  QStringList expectedCommands;
  int expectedIndex;
  bool expectedPlaying;
  // Whether the study ends and completion is asked about exactly once.
  bool expectedFinished;
};

class SentenceEndTest : public StudySessionTest, public ::testing::WithParamInterface<SentenceEndCase> {};

TEST_P(SentenceEndTest, RepeatsAPendingSentenceOrMovesOn) {
  const auto& c = GetParam();
  IndexSet mastered;
  LocalMediaItem::IndexTimes reviewAt;
  for (int i : c.masteredLater) {
    mastered.insert(i);
    reviewAt.insert(i, clock.now().toMSecsSinceEpoch() + kYear);
  }
  
  // A repeat delay of 0 makes a repeat start at once. Sentence 0 is selected and play begins at
  // its start.
  open(stored(threeCues(), {.positionMs = 1000,
                            .mastered = mastered,
                            .reviewAt = reviewAt,
                            .repeatDelaySeconds = 0,
                            .autoSkipGaps = c.autoSkip,
                            .selectedSubtitle = 0}));
  play();
  clock.advance(2000);
  player->reportPosition(3000);  // the end of sentence 0
  settle();
  // A pending sentence 0 pauses, seeks back to 1000 and plays again. With 0 and 1 mastered and gap
  // skipping on, it seeks to sentence 2 at 7000. With skipping off, a mastered sentence plays on.
  // With all three mastered, it pauses and the study finishes.
  EXPECT_EQ(player->take(), c.expectedCommands);
  EXPECT_EQ(session->index(), c.expectedIndex);
  EXPECT_EQ(session->playing(), c.expectedPlaying);
  EXPECT_EQ(session->finished(), c.expectedFinished);
  EXPECT_EQ(completionsAsked, c.expectedFinished ? 1 : 0);
  EXPECT_FALSE(session->waitingRepeat());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentenceEndTest,
    ::testing::Values(
        SentenceEndCase{"pendingRepeats", true, {}, {"pause", "seek 1000", "play"}, 0, true, false},
        SentenceEndCase{"pendingRepeatsWithoutAutoSkip", false, {}, {"pause", "seek 1000", "play"}, 0, true, false},
        SentenceEndCase{"knownSkipsToTheNextPending", true, {0, 1}, {"seek 7000", "play"}, 2, true, false},
        SentenceEndCase{"knownRunsOnWithoutAutoSkip", false, {0}, {"play"}, 0, true, false},
        SentenceEndCase{"nothingPendingFinishes", true, {0, 1, 2}, {"pause"}, 0, false, true}),
    caseName);

TEST_F(StudySessionTest, RunningOnSelectsTheSentenceThePositionReaches) {
  IndexSet mastered{0};
  open(stored(threeCues(), {.mastered = mastered,
                            .reviewAt = dueAt({0}, clock.now().toMSecsSinceEpoch() + kYear),
                            .autoSkipGaps = false,
                            .selectedSubtitle = 0}));
  play();
  clock.advance(2000);
  player->reportPosition(3000);
  settle();
  // 1100 ms forward in 1200 ms falls inside the 350 + 1200 window. 4100 lies in sentence 1, which
  // starts at 4000.
  clock.advance(1200);
  player->reportPosition(4100);
  EXPECT_EQ(session->index(), 1);
  clock.advance(2000);
  player->reportPosition(6000);  // pending: it repeats
  EXPECT_TRUE(session->waitingRepeat());
}

TEST_F(StudySessionTest, TheRepeatPauseKeepsTheTypedWordsAndTheOriginal) {
  // A 10 s delay keeps the repeat pause waiting through the checks.
  open(stored(threeCues(), {.repeatDelaySeconds = 10}));
  session->setInput("hello");
  session->submit();
  session->showOriginal(true);
  play();
  clock.advance(2000);
  player->reportPosition(3000);
  settle();
  EXPECT_TRUE(session->waitingRepeat());
  // The found word and the shown original survive the repeat pause.
  EXPECT_EQ(session->foundWords(), QSet<QString>{"hello"});
  EXPECT_TRUE(session->originalVisible());
}

struct EndOfMediaCase {
  const char* name;
  qint64 position;
  bool paused;
};

class EndOfMediaTest : public StudySessionTest, public ::testing::WithParamInterface<EndOfMediaCase> {};

// With a 10000 ms length, a completion 350 ms or less before the end pauses. At 9649, 351 ms
// before, it is ignored and play goes on.
TEST_P(EndOfMediaTest, CountsOnlyWithin350MsOfTheEnd) {
  const auto& c = GetParam();
  open(stored({}, {.positionMs = 8000}));
  play();
  // The clock moves as far as the position does, which keeps the report inside the filter window.
  clock.advance(c.position - 8000);
  player->reportPosition(c.position);
  ASSERT_EQ(session->positionMs(), c.position);
  player->reportCompleted(true);
  EXPECT_EQ(session->playing(), !c.paused);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndOfMediaTest,
                         ::testing::Values(EndOfMediaCase{"atTheEnd", 10000, true},
                                           EndOfMediaCase{"within350", 9650, true},
                                           EndOfMediaCase{"351Before", 9649, false}),
                         caseName);

TEST_F(StudySessionTest, EndOfMediaInRepeatModeRepeatsTheLastSentence) {
  // The sentence runs past the 10000 ms length, so its end is never reported. Reaching the
  // medium's end counts as reaching the sentence end.
  open(stored({LocalSubtitle(8000, 12000, QStringLiteral("The very end"))}, {.repeatDelaySeconds = 1}));
  play();
  clock.advance(1900);
  player->reportPosition(9900);
  player->reportCompleted(true);
  EXPECT_TRUE(session->waitingRepeat());
}

// --- the generation counter ---

TEST_F(StudySessionTest, ALateSeekStepOfAnOldCourseDoesNothing) {
  open(stored(threeCues()));
  // Held commands let a step of the first course still be in flight when the next course starts.
  player->holdCommands = true;
  holdCommands = true;
  session->seekTo(4000, std::nullopt, true);
  ASSERT_EQ(player->heldCommand(), "seek 4000");
  session->pause();  // a new course
  // The seek completes after the pause has begun a new course, and the old course's play does not
  // follow.
  player->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->heldCommand() == "pause"; }));
  player->completeNext();
  settle();
  EXPECT_EQ(player->take(), (QStringList{"seek 4000", "pause"}));  // no play after the old seek
  EXPECT_FALSE(session->playing());
}

TEST_F(StudySessionTest, AQueuedStepOfAnOldGenerationIsSkipped) {
  IndexSet mastered{0};
  open(stored(threeCues(), {.mastered = mastered,
                            .reviewAt = dueAt({0}, clock.now().toMSecsSinceEpoch() + kYear),
                            .autoSkipGaps = false,
                            .selectedSubtitle = 0}));
  play();
  player->holdCommands = true;
  holdCommands = true;
  session->changeSpeed(1.5);  // its rate step blocks the chain
  clock.advance(2000);
  player->reportPosition(3000);  // runs on: a play step is queued
  // Raises the generation, so the queued play now belongs to an old one.
  session->invalidate();
  player->completeNext();
  settle();
  // Only the rate step, already running, went out; the queued play was skipped.
  EXPECT_EQ(player->take(), QStringList{"rate 1.5"});
}

TEST_F(StudySessionTest, ChangingTheSpeedDuringTheRepeatPauseCancelsTheReplay) {
  // A 2 s repeat delay, which the 2300 ms wait below passes.
  open(stored(threeCues(), {.repeatDelaySeconds = 2}));
  play();
  clock.advance(2000);
  player->reportPosition(3000);
  settle();
  ASSERT_TRUE(session->waitingRepeat());
  session->changeSpeed(0.75);
  EXPECT_FALSE(session->waitingRepeat());
  EXPECT_FALSE(session->playing());
  QTest::qWait(2300);
  settle();
  // The pause came from the sentence end and the rate from the speed change. No seek or play
  // followed once the delay had passed.
  EXPECT_EQ(player->take(), (QStringList{"pause", "rate 0.75"}));
  EXPECT_EQ(session->item().speed(), 0.75);
}

TEST_F(StudySessionTest, AFailedStepShowsThePlaybackErrorAndTheChainGoesOn) {
  open(stored(threeCues()));
  // Every seek the fake receives fails.
  player->failing.insert("seek");
  session->seekTo(4000, std::nullopt, true);
  settle();
  EXPECT_EQ(session->error(), LocalMediaStudySession::playbackFailedText);
  EXPECT_FALSE(session->playing());
  EXPECT_FALSE(session->seeking());
  player->failing.clear();
  // With failing cleared, the next chain runs through and plays.
  session->seekTo(5000, std::nullopt, true);
  settle();
  EXPECT_FALSE(session->error().has_value());
  EXPECT_TRUE(session->playing());
}

TEST_F(StudySessionTest, APlayerErrorPausesWithTheDecodeText) {
  open(stored(threeCues()));
  play();
  // The player's own message is not shown; the session shows its decode text.
  player->reportError("demuxer failed");
  settle();
  EXPECT_EQ(session->error(), LocalMediaStudySession::decodeFailedText);
  EXPECT_FALSE(session->playing());
  EXPECT_EQ(player->take(), QStringList{"pause"});
}

TEST_F(StudySessionTest, ASentenceOutsideTheMediaPausesWithAMessage) {
  // Sentence 1 starts at 12000, past the 10000 ms length.
  open(stored({LocalSubtitle(1000, 3000, QStringLiteral("Inside")), LocalSubtitle(12000, 13000, QStringLiteral("Outside"))}));
  session->seekSentence(1, true);
  EXPECT_EQ(messages, QStringList{LocalMediaStudySession::outOfRangeText});
  EXPECT_FALSE(session->playing());
  EXPECT_EQ(session->index(), 0);
}

// --- modes ---

TEST_F(StudySessionTest, RepeatModeOffStoresAutoSkipOffAndF2DoesNothing) {
  open(stored(threeCues()));
  // Turning repeat off also stores auto skip as off.
  session->changeRepeat(false);
  settle();
  EXPECT_FALSE(session->loop());
  EXPECT_FALSE(session->item().autoSkipGaps());
  EXPECT_FALSE(storedItem().autoSkipGaps());
  session->pageKey(Qt::Key_F2, false);
  EXPECT_FALSE(session->item().autoSkipGaps());
  session->changeRepeat(true);
  // With repeat back on, F2 in the word field turns auto skip on.
  session->inputKey(Qt::Key_F2);
  EXPECT_TRUE(session->item().autoSkipGaps());
}

TEST_F(StudySessionTest, PlayStartsAtTheSentenceOrFromTheTopAtTheEnd) {
  open(stored(threeCues(), {.selectedSubtitle = 1}));
  session->setInput("");
  // Seeks to 9000 while keeping sentence 1 selected along with its typed words.
  session->seekTo(9000, 1, false, LocalMediaStudySession::SentenceWords::keep);  // outside sentence 1
  settle();
  player->take();
  session->togglePlaying();
  settle();
  // The position lies outside the selected sentence, so play starts at that sentence's start,
  // 4000.
  EXPECT_EQ(player->take(), (QStringList{"seek 4000", "play"}));
  session->changeRepeat(false);
  // With repeat off and the position at the end of the 10000 ms medium, play restarts from 0.
  session->seekTo(9990);
  settle();
  player->take();
  session->togglePlaying();
  settle();
  EXPECT_EQ(player->take(), (QStringList{"seek 0", "play"}));
}

// --- completion, ignore, retry, reveal and typing ---

using Completion = LocalMediaStudySession::Completion;

struct CompletionCase {
  const char* name;
  Completion completion;
  // Whether the original is shown before completing; each reveal counts one error.
  bool revealFirst;
  bool mastered;
  bool ignored;
  bool wrong;
  std::optional<qint64> dueAfter;  // after completing; unused when ignored or firstInterval
  bool firstInterval;              // due after the active plan's first interval
  // The expected correct and error counts for sentence 0.
  qint64 correct;
  qint64 errors;
};

class CompletionTest : public StudySessionTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, UpdatesTheStudyStateAndSavesIt) {
  const auto& c = GetParam();
  open(stored(threeCues()));
  if (c.revealFirst) session->showOriginal(true);
  clock.advance(1000);
  const qint64 now = clock.now().toMSecsSinceEpoch();
  const bool ignore = c.completion == Completion::ignore;
  session->complete(c.completion);
  EXPECT_TRUE(session->completing());
  EXPECT_EQ(session->notice(), ignore ? "已忽略本句" : "本句已完成，学习记录已更新");
  settle();
  EXPECT_FALSE(session->completing());
  // Both the session's copy and the stored item are checked after settle, once the save has run.
  for (const LocalMediaItem& item : {session->item(), storedItem()}) {
    EXPECT_EQ(item.mastered().contains(0), c.mastered);
    EXPECT_EQ(item.ignored().contains(0), c.ignored);
    EXPECT_EQ(item.wrong().contains(0), c.wrong);
    if (ignore) {
      EXPECT_FALSE(item.reviewAt().contains(0));
    } else {
      const qint64 delay =
          c.firstInterval ? qint64(reviews.activePlan().intervals().first().count()) : *c.dueAfter;
      EXPECT_EQ(item.reviewAt().value(0), now + delay);
    }
    EXPECT_EQ(item.history().value(0).correct(), c.correct);
    EXPECT_EQ(item.history().value(0).errors(), c.errors);
  }
  EXPECT_EQ(session->index(), 1);  // advanced to the next pending sentence
}

// Mastering at once sets the review a year ahead with 1 correct. After a reveal, the review falls
// after the plan's first interval and there is 1 error. Ignoring sets no review time and no
// correct count, though a reveal before it still counts its error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(
        CompletionCase{"knownAtOnce", Completion::master, false, true, false, false, kYear, false, 1, 0},
        CompletionCase{"afterRevealing", Completion::master, true, true, false, false, std::nullopt, true, 1, 1},
        CompletionCase{"ignored", Completion::ignore, false, false, true, false, std::nullopt, false, 0, 0},
        CompletionCase{"ignoredAfterRevealing", Completion::ignore, true, false, true, false, std::nullopt, false, 0,
                       1}),
    caseName);

TEST_F(StudySessionTest, RetryPutsTheSentenceBackAndSeeksToIt) {
  open(stored(threeCues(), {.mastered = IndexSet{1},
                            .ignored = IndexSet{},
                            .reviewAt = dueAt({1}, clock.now().toMSecsSinceEpoch() + kYear),
                            .selectedSubtitle = 1}));
  // Retry marks the sentence wrong, clears its review time and seeks to its start, 4000.
  session->retry();
  EXPECT_FALSE(session->item().mastered().contains(1));
  EXPECT_TRUE(session->item().wrong().contains(1));
  EXPECT_FALSE(session->item().reviewAt().contains(1));
  settle();
  EXPECT_TRUE(player->take().contains("seek 4000"));
}

TEST_F(StudySessionTest, RevealingCountsOneErrorPerReveal) {
  open(stored(threeCues()));
  session->showOriginal(true);
  // A second reveal while the original is shown does not count.
  session->showOriginal(true);
  EXPECT_EQ(session->item().history().value(0).errors(), 1);
  session->showOriginal(false);
  // Hiding and revealing again counts another error and marks the sentence wrong.
  session->showOriginal(true);
  EXPECT_EQ(session->item().history().value(0).errors(), 2);
  EXPECT_TRUE(session->item().wrong().contains(0));
}

struct TypingCase {
  const char* name;
  QStringList typed;
  QString notice;
  QSet<QString> found;
  bool completes;
};

class TypingTest : public StudySessionTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, FindsWordsAndCompletesWhenAllAreFound) {
  const auto& c = GetParam();
  open(stored(threeCues()));
  for (const QString& word : c.typed) {
    session->setInput(word);
    session->submit();
    // A submit that yields a word clears the field; one that yields none, such as "  !", leaves
    // it.
    if (!localLearningInput(word).isEmpty()) EXPECT_TRUE(session->input().isEmpty());
  }
  EXPECT_EQ(session->notice().value_or(""), c.notice);
  settle();
  if (c.completes) {
    EXPECT_TRUE(session->item().mastered().contains(0));
    EXPECT_EQ(session->index(), 1);
    // The word field gets the focus back once the next sentence is selected.
    ASSERT_FALSE(focusedAt.isEmpty());
    EXPECT_EQ(focusedAt.last(), 1);
  } else {
    EXPECT_EQ(session->foundWords(), c.found);
    EXPECT_FALSE(session->item().mastered().contains(0));
  }
}

// Hello is found as hello, and hullo is a miss. "  !" yields no word and no notice. friend, THERE
// and "hello," cover sentence 0's words in any order and case, so the sentence completes.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypingTest,
    ::testing::Values(TypingCase{"aHit", {"Hello"}, "hello ✓", {"hello"}, false},
                      TypingCase{"aMiss", {"hullo"}, "hullo ✗，再听一次", {}, false},
                      TypingCase{"nothingTyped", {"  !"}, "", {}, false},
                      TypingCase{"allWordsInAnyOrder", {"friend", "THERE", "hello,"}, "本句已完成，学习记录已更新", {}, true}),
    caseName);

TEST_F(StudySessionTest, WithoutCuesNothingCompletes) {
  open(stored({}));
  session->setInput("hello");
  session->submit();
  session->complete();
  session->retry();
  settle();
  EXPECT_FALSE(session->completing());
  EXPECT_TRUE(session->item().mastered().isEmpty());
  EXPECT_FALSE(session->notice().has_value());
}

TEST_F(StudySessionTest, TheCompletionDialogShowsWhenTheToolCloses) {
  // The dialog's answer is set before the session asks.
  completionAnswer.complete(true);
  open(stored({LocalSubtitle(1000, 3000, QStringLiteral("Only one"))}));
  // While a tool is open, the completion dialog is held back.
  session->openTool();
  session->complete();
  settle();
  EXPECT_TRUE(session->finished());
  EXPECT_EQ(completionsAsked, 0);
  // Closing the tool lets the held-back dialog show.
  session->returnFromDialog();
  settle();
  EXPECT_EQ(completionsAsked, 1);
  // "继续复习": the sentence is back in practice and sought to.
  EXPECT_TRUE(session->item().wrong().contains(0));
  EXPECT_FALSE(session->finished());
}

TEST_F(StudySessionTest, FinishingTheStudyLeavesAfterSaving) {
  // Answering false makes the session leave, but only after it has saved.
  completionAnswer.complete(false);
  open(stored({LocalSubtitle(1000, 3000, QStringLiteral("Only one"))}));
  session->complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return leavesSaved == 1; }));
  EXPECT_TRUE(session->left());
  EXPECT_TRUE(storedItem().mastered().contains(0));
}

// --- saving ---

TEST_F(StudySessionTest, AFailedSaveKeepsTheSentenceAndTheTimerRetries) {
  // A 100 ms save timer retries failed saves.
  timings.saveIntervalMs = 100;
  open(stored(threeCues()));
  // Every store write fails until the store is restored.
  breakStore(true);
  session->complete();
  settle();
  EXPECT_EQ(session->saveError(), LocalMediaStudySession::saveFailedText);
  EXPECT_EQ(session->index(), 0);  // no advance after a failed save
  EXPECT_TRUE(session->dirty());
  EXPECT_FALSE(session->completing());
  (void)session->leave();
  settle();
  EXPECT_EQ(leavesSaved, 0);
  EXPECT_FALSE(session->leaving());
  breakStore(false);
  // The timer's retry clears the error and stores the mastery.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session->saveError(); }, 3000));
  EXPECT_FALSE(session->dirty());
  EXPECT_TRUE(storedItem().mastered().contains(0));
}

TEST_F(StudySessionTest, SavesCarryThePositionAndTheSentence) {
  open(stored(threeCues()));
  // Sentence 2 starts at 7000.
  session->seekSentence(2);
  settle();
  const auto item = storedItem();
  EXPECT_EQ(item.positionMs(), 7000);
  EXPECT_EQ(item.selectedSubtitle(), 2);
}

TEST_F(StudySessionTest, TheTimerReopensAFinishedSessionWhenAReviewFallsDue) {
  timings.saveIntervalMs = 50;
  open(stored({LocalSubtitle(1000, 3000, QStringLiteral("Only one"))}));
  covered = true;  // the completion dialog waits
  session->complete();
  settle();
  ASSERT_TRUE(session->finished());
  // Mastered at once, the sentence falls due a year later. Moving past that point makes it due,
  // and the save timer takes the session out of finished.
  clock.advance(kYear + 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session->finished(); }, 2000));
}

// --- study time ---

struct StudyTimeCase {
  const char* name;
  QDateTime start;
  qint64 gapMs;
  bool toolOpen;
  bool inactive;
  QList<std::pair<QString, qint64>> days;
};

class StudyTimeTest : public StudySessionTest, public ::testing::WithParamInterface<StudyTimeCase> {};

// A gap of up to 10 s is credited whole; a longer one credits only its last 5 s, with each part
// going to the local day it falls on. From 23:59:50 plus 12 s, the last 5 s start at 23:59:57: 3 s
// fall before midnight and 2 s after. From 23:59:58 plus 12 s they start at 00:00:05, all on the
// next day.
TEST_P(StudyTimeTest, CreditsShortGapsWholeAndLongGapsByTheirLastFiveSeconds) {
  const auto& c = GetParam();
  clock.set(c.start);
  open(stored(threeCues()));
  // An open tool or an inactive app credits nothing.
  if (c.toolOpen) session->openTool();
  if (c.inactive) session->lifecycleChanged(Qt::ApplicationInactive);
  clock.advance(c.gapMs);
  session->flushStudyTime();
  const auto days = session->item().studyMsByDay();
  ASSERT_EQ(days.size(), c.days.size());
  for (const auto& [day, ms] : c.days) EXPECT_EQ(days.value(day), ms) << day.toStdString();
  if (!c.days.isEmpty()) EXPECT_TRUE(session->dirty());
}

// Local time, so day keys follow the local calendar.
QDateTime at(int day, int hour, int minute, int second) {
  return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second), Qt::LocalTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StudyTimeTest,
    ::testing::Values(StudyTimeCase{"short", at(15, 10, 0, 0), 8000, false, false, {{"2024-03-15", 8000}}},
                      StudyTimeCase{"exactlyTen", at(15, 10, 0, 0), 10000, false, false, {{"2024-03-15", 10000}}},
                      StudyTimeCase{"long", at(15, 10, 0, 0), 12000, false, false, {{"2024-03-15", 5000}}},
                      StudyTimeCase{"shortOverMidnight", at(15, 23, 59, 57), 8000, false, false,
                                    {{"2024-03-15", 3000}, {"2024-03-16", 5000}}},
                      StudyTimeCase{"longOverMidnight", at(15, 23, 59, 50), 12000, false, false,
                                    {{"2024-03-15", 3000}, {"2024-03-16", 2000}}},
                      StudyTimeCase{"longAfterMidnight", at(15, 23, 59, 58), 12000, false, false,
                                    {{"2024-03-16", 5000}}},
                      StudyTimeCase{"toolOpen", at(15, 10, 0, 0), 8000, true, false, {}},
                      StudyTimeCase{"inTheBackground", at(15, 10, 0, 0), 8000, false, true, {}}),
    caseName);

TEST_F(StudySessionTest, TimeInAToolIsNotCredited) {
  open(stored(threeCues()));
  clock.advance(3000);
  session->openTool();  // credits the 3 s before the tool
  clock.advance(8000);
  session->returnFromDialog();  // the mark only moves
  clock.advance(2000);
  session->flushStudyTime();
  // 3 s before the tool plus 2 s after it gives 5000 ms; the 8 s spent in the tool are left out.
  EXPECT_EQ(session->item().studyMsByDay().value("2024-03-15"), 5000);
}

// --- keys ---

struct KeyCase {
  const char* name;
  bool input;  // the word field's table, else the page's
  int key;
  // Passed to pageKey; a page key typed while the word field has focus is left to the field.
  bool inputFocused;
  bool toolOpen;
  bool handled;
};

class KeyTest : public StudySessionTest, public ::testing::WithParamInterface<KeyCase> {};

// Handled: Space, 1, F2 and F4 on the page, and Space, Tab, backquote and F4 in the field. A
// letter is never handled, and nothing is handled while a tool is open.
TEST_P(KeyTest, HandlesItsKeysUnlessAToolIsOpen) {
  const auto& c = GetParam();
  open(stored(threeCues()));
  if (c.toolOpen) session->openTool();
  const bool handled = c.input ? session->inputKey(c.key) : session->pageKey(c.key, c.inputFocused);
  EXPECT_EQ(handled, c.handled);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyTest,
                         ::testing::Values(KeyCase{"pageSpace", false, Qt::Key_Space, false, false, true},
                                           KeyCase{"pageSpaceInTheField", false, Qt::Key_Space, true, false, false},
                                           KeyCase{"pageOne", false, Qt::Key_1, false, false, true},
                                           KeyCase{"pageF2", false, Qt::Key_F2, false, false, true},
                                           KeyCase{"pageF4", false, Qt::Key_F4, false, false, true},
                                           KeyCase{"pageLetter", false, Qt::Key_A, false, false, false},
                                           KeyCase{"pageSpaceInATool", false, Qt::Key_Space, false, true, false},
                                           KeyCase{"fieldSpace", true, Qt::Key_Space, true, false, true},
                                           KeyCase{"fieldTab", true, Qt::Key_Tab, true, false, true},
                                           KeyCase{"fieldBackquote", true, Qt::Key_QuoteLeft, true, false, true},
                                           KeyCase{"fieldF4", true, Qt::Key_F4, true, false, true},
                                           KeyCase{"fieldLetter", true, Qt::Key_A, true, false, false},
                                           KeyCase{"fieldTabInATool", true, Qt::Key_Tab, true, true, false}),
                         caseName);

TEST_F(StudySessionTest, KeysActOnTheSession) {
  open(stored(threeCues()));
  // The first Space plays and the second pauses.
  session->pageKey(Qt::Key_Space, false);
  settle();
  EXPECT_TRUE(session->playing());
  session->pageKey(Qt::Key_Space, false);
  EXPECT_FALSE(session->playing());
  session->pageKey(Qt::Key_F4, false);
  EXPECT_FALSE(session->videoVisible());
  // Key 1 opens the sidebar on tab 3.
  session->pageKey(Qt::Key_1, false);
  EXPECT_EQ(session->sidebarTab(), 3);
  EXPECT_TRUE(session->sidebarOpen());
  session->inputKey(Qt::Key_QuoteLeft);
  EXPECT_TRUE(session->translationVisible());
  session->setInput("there");
  session->inputKey(Qt::Key_Space);
  EXPECT_EQ(session->foundWords(), QSet<QString>{"there"});
  session->inputKey(Qt::Key_Tab);  // reveals and looks up the first word not yet found
  EXPECT_TRUE(session->originalVisible());
  // there is already found, so the first word not yet found is hello; the lookup opens tab 1.
  EXPECT_EQ(session->lookupWord(), "hello");
  EXPECT_EQ(session->sidebarTab(), 1);
  EXPECT_EQ(cueText(*session), "Hello there friend");
}

TEST_F(StudySessionTest, GoingToTheBackgroundPauses) {
  open(stored(threeCues()));
  play();
  // Going inactive pauses and clears resumed; coming back sets resumed without playing.
  session->lifecycleChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(session->playing());
  EXPECT_FALSE(session->resumed());
  session->lifecycleChanged(Qt::ApplicationActive);
  EXPECT_TRUE(session->resumed());
  EXPECT_FALSE(session->playing());
}

// --- leaving and dispose ---

TEST_F(StudySessionTest, LeavingPausesSavesAndThenMayPop) {
  open(stored(threeCues()));
  play();
  clock.advance(500);
  // Accepted, since it is 500 ms of movement in 500 ms.
  player->reportPosition(1500);
  // leave pauses, then saves once with the last accepted position.
  awaitTask(session->leave());
  EXPECT_EQ(leavesSaved, 1);
  EXPECT_TRUE(session->left());
  EXPECT_FALSE(session->playing());
  EXPECT_EQ(storedItem().positionMs(), 1500);
  EXPECT_EQ(player->take(), QStringList{"pause"});
}

TEST_F(StudySessionTest, LeavingWhileOpeningDoesNotWaitForTheTimeOut) {
  duration.reset();  // the length never comes
  start(stored(threeCues()));
  QTest::qWait(50);  // opened, waiting for the length
  ASSERT_FALSE(session->ready());
  // Returns within 2 s instead of waiting for the length.
  awaitTask(session->leave(), 2000);
  EXPECT_EQ(leavesSaved, 1);
  settle();
  EXPECT_FALSE(session->error().has_value());
  EXPECT_FALSE(player->commands.join(',').contains("rate"));  // the opening stopped
  EXPECT_FALSE(player->commands.join(',').contains("seek"));
}

TEST_F(StudySessionTest, DisposedBeforeReadyReleasesThePlayerAfterTheOpeningStep) {
  // The open step is held.
  holdCommands = true;
  start(stored(threeCues()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player && player->heldCommand().startsWith("open"); }));
  QPointer<FakeLocalMediaPlayback> fake = player;
  auto done = session->finishedDisposing();
  session->dispose();
  settle();
  ASSERT_TRUE(fake);
  EXPECT_FALSE(fake->isDisposed());  // the opening step still holds the player
  fake->completeNext();
  // Once open completes, dispose is the only command that follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake && fake->heldCommand() == "dispose"; }));
  EXPECT_EQ(fake->commands.size(), 2);  // open, dispose: the opening stopped
  fake->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.isDone(); }));
  // The fake and the session are both deleted afterwards.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fake && !session; }));
}

TEST_F(StudySessionTest, DisposeSkipsQueuedStepsSavesWhatIsUnsavedAndReleasesThePlayerLast) {
  open(stored(threeCues()));
  player->holdCommands = true;
  holdCommands = true;
  // A seek with play after it is running, and a pause is queued behind it.
  session->seekTo(4000, std::nullopt, true);
  session->pause();
  clock.advance(2000);
  QPointer<FakeLocalMediaPlayback> fake = player;
  auto done = session->finishedDisposing();
  session->dispose();
  fake->completeNext();  // the running seek
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake && fake->heldCommand() == "dispose"; }));
  // The queued pause was skipped.
  EXPECT_EQ(fake->commands, (QStringList{"seek 4000", "dispose"}));
  fake->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.isDone(); }));
  // The 2000 ms since opening were credited and saved by dispose.
  EXPECT_EQ(storedItem().studyMsByDay().value("2024-03-15"), 2000);
}

// The screen closes while a save runs that then fails: what it held is saved once more before
// the session goes, not lost because nothing was unsaved at the moment of closing.
TEST_F(StudySessionTest, ASaveRunningAtDisposeThatFailsIsTriedAgain) {
  open(stored(threeCues()));
  // The store is busy reading when the save comes: the save waits its turn, and fails then.
  auto listing = store.list();
  breakStore(true);
  session->complete();
  // The running save has taken the changes, so nothing is unsaved, yet the save has not ended.
  ASSERT_FALSE(session->saveIdle());
  ASSERT_FALSE(session->dirty());
  player->holdCommands = true;
  QPointer<FakeLocalMediaPlayback> fake = player;
  auto done = session->finishedDisposing();
  session->dispose();
  // The player's release waits; meanwhile the running save fails.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session->saveIdle() && session->dirty(); }));
  breakStore(false);
  // Completes each held player command as it appears, until disposing ends.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (fake && fake->heldCount() > 0) fake->completeNext();
    return done.isDone();
  }));
  // The second attempt stored the mastery.
  EXPECT_TRUE(storedItem().mastered().contains(0));
}

TEST_F(StudySessionTest, LeaveThenDisposeCompleteTheFirstDurationOnce) {
  duration.reset();
  start(stored(threeCues()));
  QTest::qWait(50);
  awaitTask(session->leave(), 2000);
  player->reportDuration(10000);  // a late length changes nothing
  settle();
  EXPECT_FALSE(session->ready());
  // Dispose after leave still finishes, and the session is gone.
  disposeSession();
  EXPECT_FALSE(session);
}

}  // namespace
