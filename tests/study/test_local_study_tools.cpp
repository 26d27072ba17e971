// The study tools on the session over the real store: the offset, cue nudges, cue edits, notes
// and screenshots, each read back from the index.

#include "study_session_fixture.h"

#include <QDir>

#include "base/errors.h"

namespace {

using StudyToolsTest = StudySessionTest;

// Names each parameterised case by its name field, so a failing case shows up in the test name as,
// for example, NudgeTest.MovesTheRawCueTimesWithinTheirLimits/startEarlier; the names hold only
// letters, as the name generator requires.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

// Three cues: the middle one is the one being edited.
QList<LocalSubtitle> neighbours() {
  // The gaps, 12000 to 15000 before the middle cue and 18000 to 20000 after it, are the room the
  // nudge cases move in. The middle cue's several words are what lets a split succeed later.
  return {LocalSubtitle(10000, 12000, QStringLiteral("First one")),
          LocalSubtitle(15000, 18000, QStringLiteral("Second, and then more words")),
          LocalSubtitle(20000, 22000, QStringLiteral("Third"))};
}

// clampOffset limits the offset to plus or minus 600000 ms, ten minutes; a value inside that
// range, such as -1500, passes through unchanged.
TEST_F(StudyToolsTest, TheOffsetIsClampedToTenMinutesAndStoredEvenWhenUnchanged) {
  EXPECT_EQ(LocalMediaStudySession::clampOffset(600100), 600000);
  EXPECT_EQ(LocalMediaStudySession::clampOffset(-600100), -600000);
  EXPECT_EQ(LocalMediaStudySession::clampOffset(-1500), -1500);
  // With a length of 30000 ms, every cue ends inside the media.
  duration = 30000;
  open(stored(neighbours()));
  // 900000 is past the limit, so 600000 is what reaches the store.
  session->applyOffset(900000);
  settle();
  EXPECT_EQ(storedItem().subtitleOffsetMs(), 600000);
  // Unchanged still stores and goes back to the sentence's start without playing.
  session->applyOffset(-1000);
  settle();
  // Drains the commands recorded so far, so the check below sees only what the second, unchanged
  // apply sent.
  player->take();
  session->applyOffset(-1000);
  settle();
  EXPECT_EQ(storedItem().subtitleOffsetMs(), -1000);
  // Sentence 0 starts at 10000 raw; with the -1000 offset added, its shown start is 9000, which
  // the unchanged apply seeks back to.
  EXPECT_TRUE(player->take().contains("seek 9000"));
  EXPECT_FALSE(session->playing());
}

// One nudge: the stored offset, the media length, how many ms to move, whether the start edge
// moves rather than the end, whether adjustCue should accept, and the raw times expected
// afterwards.
struct NudgeCase {
  const char* name;
  qint64 offset;
  qint64 duration;
  qint64 delta;
  bool start;
  bool accepted;
  qint64 startMs;  // the raw times afterwards
  qint64 endMs;
};

class NudgeTest : public StudyToolsTest, public ::testing::WithParamInterface<NudgeCase> {};

// Makes the middle cue current, nudges it, then checks its raw times both in the store and in the
// session's own copy of the item.
TEST_P(NudgeTest, MovesTheRawCueTimesWithinTheirLimits) {
  const auto& c = GetParam();
  duration = c.duration;
  auto cues = neighbours();
  // These two cases reshape the middle cue. In the first, its start equals the previous cue's
  // start, 10000; in the second, it equals the next cue's start, 20000. Moving the start further
  // that way is then refused.
  if (c.name == std::string("startAtThePrevious")) cues[1] = LocalSubtitle(10000, 18000, cues[1].text());
  if (c.name == std::string("startAtTheNext")) cues[1] = LocalSubtitle(20000, 21000, cues[1].text());
  open(stored(cues, {.subtitleOffsetMs = c.offset}));
  // adjustCue acts on the current sentence, so the middle cue is made current first.
  session->seekSentence(1, false);
  settle();
  EXPECT_EQ(session->adjustCue(c.delta, c.start), c.accepted);
  settle();
  // Read back without the offset applied, which the expected times assume.
  const LocalSubtitle cue = storedItem().subtitles().at(1);
  EXPECT_EQ(cue.startMs(), c.startMs);
  EXPECT_EQ(cue.endMs(), c.endMs);
  EXPECT_EQ(session->item().subtitles().at(1).startMs(), c.startMs);
}

// Worked cases: the offset never shifts the stored times (endLaterWithOffset goes 18000 to 18100);
// endOntoTheStart would make the end 18000 - 3000 = 15000, equal to the start, so it is refused;
// with offset 12000 the end would show at 18100 + 12000 = 30100, past the 30000 length, while
// offset 11900 lands exactly on 30000 and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, NudgeTest,
    ::testing::Values(NudgeCase{"startEarlier", 0, 30000, -100, true, true, 14900, 18000},
                      NudgeCase{"endLaterWithOffset", 500, 30000, 100, false, true, 15000, 18100},
                      NudgeCase{"startAtThePrevious", 0, 30000, -100, true, false, 10000, 18000},
                      NudgeCase{"startAtTheNext", 0, 30000, 100, true, false, 20000, 21000},
                      NudgeCase{"endOntoTheStart", 0, 30000, -3000, false, false, 15000, 18000},
                      NudgeCase{"endPastTheMediaWithTheOffset", 12000, 30000, 100, false, false, 15000, 18000},
                      NudgeCase{"endToTheMediaWithTheOffset", 11900, 30000, 100, false, true, 15000, 18100}),
    caseName);

// Without a known length, the end limit cannot be checked, so any nudge returns false and the
// first cue keeps its 10000 start.
TEST_F(StudyToolsTest, WhileTheLengthIsUnknownANudgeIsRefused) {
  duration = std::nullopt;
  start(stored(neighbours()));
  (void)QTest::qWaitFor([&] { return player != nullptr; });
  EXPECT_FALSE(session->adjustCue(-100, true));
  EXPECT_EQ(session->item().subtitles().at(0).startMs(), 10000);
}

// Notes, history and screenshots are keyed by cue index. Each edit must move the entries of the
// cues after it, so the entries seeded at index 2 are tracked through a merge, a split and a
// delete.
TEST_F(StudyToolsTest, CueEditsRenumberNotesScreenshotsAndHistoryInTheIndex) {
  duration = 30000;
  open(stored(neighbours(),
              {.notes = LocalMediaItem::IndexTexts{{0, "n0"}, {1, "n1"}, {2, "n2"}},
               .history = LocalMediaItem::Histories{{2, LocalSentenceHistory(3, 2, 1, std::nullopt)}},
               .screenshots = LocalMediaItem::IndexTexts{{2, "shot.jpg"}}}));
  // The merge joins sentence 0 with sentence 1, leaving two cues, so everything seeded at index 2
  // must now sit at index 1.
  session->seekSentence(0, false);
  settle();
  ASSERT_TRUE(session->editCue("merge"));
  settle();
  LocalMediaItem item = storedItem();
  ASSERT_EQ(item.subtitles().size(), 2);
  EXPECT_EQ(item.notes().value(1), "n2");
  EXPECT_EQ(item.screenshots().value(1), "shot.jpg");
  EXPECT_EQ(item.history().value(1).attempts(), 3);
  // The stored item must equal the session's copy. The position and the per-day study time are
  // taken from the stored item, so only the remaining fields decide the comparison.
  EXPECT_EQ(item, session->item().copyWith({.positionMs = item.positionMs(), .studyMsByDay = item.studyMsByDay()}));

  // Splitting the merged first cue gives three cues again, pushing the entries back from index 1
  // to index 2.
  session->seekSentence(0, false);
  settle();
  ASSERT_TRUE(session->editCue("split"));
  settle();
  item = storedItem();
  EXPECT_EQ(item.subtitles().size(), 3);
  EXPECT_EQ(item.screenshots().value(2), "shot.jpg");
  EXPECT_EQ(item.notes().value(2), "n2");

  // The delete removes a cue before the screenshot's, so the screenshot link moves from index 2 to
  // index 1.
  ASSERT_TRUE(session->editCue("delete"));
  settle();
  item = storedItem();
  EXPECT_EQ(item.subtitles().size(), 2);
  EXPECT_EQ(item.screenshots().value(1), "shot.jpg");
  // Successful edits report nothing.
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StudyToolsTest, AnImpossibleEditChangesNothingAndSays) {
  // One letter cannot be split; the only cue can neither be merged nor deleted.
  open(stored({LocalSubtitle(1000, 3000, QStringLiteral("I"))}));
  // Each refusal returns false and leaves the store with its one cue. The check reads only the
  // first message, which must be editImpossibleText.
  EXPECT_FALSE(session->editCue("delete"));
  EXPECT_FALSE(session->editCue("merge"));
  EXPECT_FALSE(session->editCue("split"));
  settle();
  EXPECT_EQ(storedItem().subtitles().size(), 1);
  EXPECT_EQ(messages.value(0), LocalMediaStudySession::editImpossibleText);
}

TEST_F(StudyToolsTest, AnEmptyNoteRemovesItAndALongNoteIsKeptWhole) {
  // threeCues comes from the fixture.
  open(stored(threeCues()));
  // 5000 characters, checked to come back whole rather than shortened.
  const QString longNote(5000, QLatin1Char('x'));
  session->setNote(1, longNote);
  settle();
  EXPECT_EQ(storedItem().notes().value(1), longNote);
  // An empty note deletes the entry instead of storing an empty text.
  session->setNote(1, QString());
  settle();
  EXPECT_FALSE(storedItem().notes().contains(1));
}

TEST_F(StudyToolsTest, AScreenshotIsStoredAndLinkedToItsSentence) {
  // The fake playback hands back these six bytes as the captured picture.
  configure = [](FakeLocalMediaPlayback& fake) { fake.screenshotBytes = QByteArray("\xFF\xD8jpeg", 6); };
  // The third argument makes the item a video, which the first assertion confirms; the capture
  // needs a video, a playback, a sentence and a ready session.
  open(stored(threeCues(), {}, true));
  ASSERT_TRUE(session->item().video());
  ASSERT_TRUE(session->playback());
  ASSERT_TRUE(session->sentence());
  ASSERT_TRUE(session->ready());
  (void)session->captureScreenshot();
  // The capture holds the tool open while it runs, which is why the wait below is for it to close.
  EXPECT_TRUE(session->toolOpen());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session->toolOpen(); }));
  settle();
  // The picture's stored file name, linked to sentence 0, the current sentence.
  const QString name = storedItem().screenshots().value(0);
  ASSERT_FALSE(name.isEmpty());
  // The file read back from the store must hold exactly the bytes the fake captured.
  EXPECT_EQ(awaitTask(store.readScreenshot(name)).value_or(QByteArray()), QByteArray("\xFF\xD8jpeg", 6));
  EXPECT_EQ(messages, QStringList{LocalMediaStudySession::screenshotSavedText});
  EXPECT_EQ(session->currentScreenshot(), name);
}

// One failed capture: whether the item is a video, and how many bytes the fake returns; 0 means it
// returns no picture.
struct ShotCase {
  const char* name;
  bool video;
  qsizetype bytes;   // the picture's size; 0: no picture
};

class ScreenshotFailureTest : public StudyToolsTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ScreenshotFailureTest, KeepsTheNoteAndSaysWhy) {
  const auto& c = GetParam();
  // Captures c by reference; GetParam's value lives for the whole test, so the reference stays
  // valid when the fake is configured.
  configure = [&](FakeLocalMediaPlayback& fake) { fake.screenshotBytes = QByteArray(c.bytes, 'x'); };
  open(stored(threeCues(), {.notes = LocalMediaItem::IndexTexts{{0, "keep me"}}}, c.video));
  (void)session->captureScreenshot();
  // Waits both for the message and for the tool to close, since either can come first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty() && !session->toolOpen(); }));
  settle();
  ASSERT_EQ(messages.size(), 1);
  // A picture the store refuses is a failure like no picture at all.
  EXPECT_EQ(messages.first(),
            c.video ? LocalMediaStudySession::screenshotFailedText : LocalMediaStudySession::noScreenshotText);
  EXPECT_TRUE(storedItem().screenshots().isEmpty());
  EXPECT_EQ(storedItem().notes().value(0), "keep me");
  EXPECT_EQ(session->item().notes().value(0), "keep me");
}

// storeRefuses asks for one byte more than maxScreenshotBytes, the smallest picture over the
// store's limit.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenshotFailureTest,
                         ::testing::Values(ShotCase{"audio", false, 1}, ShotCase{"noPicture", true, 0},
                                           ShotCase{"storeRefuses", true, LocalMediaStore::maxScreenshotBytes + 1}),
                         caseName);

TEST_F(StudyToolsTest, ASentenceChangedDuringTheCaptureLinksNothing) {
  // With commands held, the fake queues each player command until the test completes it, so the
  // test decides when the capture returns.
  holdCommands = true;
  configure = [](FakeLocalMediaPlayback& fake) { fake.screenshotBytes = "jpeg"; };
  start(stored(threeCues(), {}, true));
  // Completes every queued start-up command until the session reports ready.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (player) while (player->heldCount() > 0) player->completeNext();
    return session->ready();
  }));
  settle();
  (void)session->captureScreenshot();
  // Completes commands up to the screenshot command and leaves that one pending, so the sentence
  // can change while the capture is still outstanding.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (player) while (player->heldCount() > 0 && player->heldCommand() != "screenshot") player->completeNext();
    return player->heldCommand() == "screenshot";
  }));
  // The sentence moves on before the picture arrives; then the fake stops holding and every queued
  // command completes.
  session->seekSentence(1, false);
  player->holdCommands = false;
  while (player->heldCount() > 0) player->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session->toolOpen(); }));
  settle();
  // A picture that arrives for a sentence no longer current is linked nowhere, and nothing is
  // reported.
  EXPECT_TRUE(storedItem().screenshots().isEmpty());
  EXPECT_TRUE(session->item().screenshots().isEmpty());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_FALSE(session->toolOpen());
}

// Shows that a failed index save keeps the link in memory and marks the session dirty, so a later
// save stores it.
TEST_F(StudyToolsTest, AScreenshotWhoseLinkCannotBeSavedSaysSoAndKeepsTheLink) {
  configure = [](FakeLocalMediaPlayback& fake) { fake.screenshotBytes = "jpeg"; };
  open(stored(threeCues(), {}, true));
  // The picture can be written; the index cannot be replaced.
  ASSERT_TRUE(QDir(support.filePath("local_media")).mkpath("index.json.next"));
  (void)session->captureScreenshot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages.first(), LocalMediaStudySession::screenshotUnlinkedText);
  // The link stays in the session's item, and dirty marks it as not yet saved.
  EXPECT_TRUE(session->item().screenshots().contains(0));
  EXPECT_TRUE(session->dirty());
  // With the blocking directory gone, the index can be replaced again.
  ASSERT_TRUE(QDir(support.filePath("local_media/index.json.next")).removeRecursively());
  // The next successful save carries the link.
  EXPECT_TRUE(awaitTask(session->save()));
  EXPECT_TRUE(storedItem().screenshots().contains(0));
}

TEST_F(StudyToolsTest, TheMenuOffersItsToolsByState) {
  open(stored(threeCues(), {.screenshots = LocalMediaItem::IndexTexts{{1, "a.jpg"}}}));
  QStringList offered;
  // Collects the value of each tool the session enables, in the order tools() lists them.
  for (const auto& tool : LocalMediaStudySession::tools())
    if (session->toolEnabled(tool.value)) offered << tool.value;
  // An audio item: no screenshot; the first sentence has none to view.
  EXPECT_EQ(offered, (QStringList{"export", "review", "history", "notebook", "ai", "note"}));
  // Sentence 1 carries a screenshot, so viewing one becomes available there.
  session->seekSentence(1, false);
  settle();
  EXPECT_TRUE(session->toolEnabled("view-screenshot"));
}

}  // namespace
