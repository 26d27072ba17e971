// The cards study view on the real screen over a scripted player: switching layouts in the middle
// of a session keeps the session, its sentence and the typed word; the cards' keys and controls
// call the session; an item without cues; pictures with a real film at three sizes.

#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include "learning_page_fixture.h"
#include "real_film.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_study_view_p.h"

namespace {

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night")),
    LocalSubtitle(7000, 9000, QStringLiteral("See you soon"))};

class CardsTest : public LearningPageTest {
 protected:
  void openCards(const LocalMediaItem& item, QSize size = {1280, 720}) {
    openStudy(item, size);
    switchTo(LocalMediaLayout::cards);
  }
  template <class T = QWidget>
  T* inCards(const QString& key) const {
    return cards()->findChild<T*>(key);
  }
  QPushButton* button(const QString& key) const { return inCards<QPushButton>(key); }
  void tap(const QString& key) {
    auto* target = button(key);
    ASSERT_TRUE(target) << key.toStdString();
    ASSERT_TRUE(target->isEnabled()) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton);
    idle();
  }
  QLineEdit* cardsField() const { return inCards<QLineEdit>("local-word-input"); }
  QString text(const QString& key) const { return inCards<QLabel>(key)->text(); }
  bool fieldFocused() const {
    return QTest::qWaitFor([&] { return cardsField()->hasFocus(); }, 3000);
  }
};

// The session object is captured so that both layout switches can be checked to keep the same
// instance rather than build a new one.
TEST_F(CardsTest, SwitchingLayoutsMidSessionKeepsTheSessionSentenceAndTypedWord) {
  openStudy(import(kCues));
  LocalMediaStudySession* before = study->session();
  // Moves to the second cue, "Good night", without playing, so the typed words below are checked
  // against it.
  session().seekSentence(1, false);
  idle();
  QTest::keyClicks(wordField(), "good");
  // Space submits "good" as a found word, which later shows as "good ✓"; the "nig" typed next
  // stays in the field as unfinished text.
  QTest::keyClick(wordField(), Qt::Key_Space);  // a found word
  QTest::keyClicks(wordField(), "nig");
  // The playback position is read before the switch to prove that changing the layout does not
  // seek.
  const qint64 position = session().positionMs();

  switchTo(LocalMediaLayout::cards);
  EXPECT_EQ(study->session(), before);
  EXPECT_EQ(study->layout(), LocalMediaLayout::cards);
  EXPECT_FALSE(study->findChild<QWidget*>("local-study-body")->isVisible());
  EXPECT_EQ(session().index(), 1);
  EXPECT_EQ(session().positionMs(), position);
  // Index 1 is shown one-based out of the three cues, so the label reads "第 2 / 3 句".
  EXPECT_EQ(text("local-current-sentence"), "第 2 / 3 句");
  // Only "night" is still hidden, shown as five underscores for its five letters, after the found
  // "Good".
  EXPECT_EQ(text("local-word-reveal"), "Good _____");
  EXPECT_EQ(text("local-answer-result"), "good ✓");
  EXPECT_EQ(cardsField()->text(), "nig");
  EXPECT_TRUE(fieldFocused());
  // The typed word goes on from where it stopped and completes the sentence here.
  QTest::keyClicks(cardsField(), "ht");
  QTest::keyClick(cardsField(), Qt::Key_Return);
  // "nig" and "ht" join to make "night", the last missing word, so cue 1 is mastered; the store
  // saves later, so the test polls for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().item().mastered().contains(1); }));
  idle();

  QTest::keyClicks(cardsField(), "se");
  switchTo(LocalMediaLayout::classic);
  EXPECT_EQ(study->session(), before);
  EXPECT_TRUE(study->findChild<QWidget*>("local-study-body")->isVisible());
  EXPECT_EQ(wordField()->text(), "se");
  EXPECT_EQ(study->findChild<LocalLegacyLearningInput*>()->mode(), 1);
}

// A screen opened in the cards layout shows the cards from the start, the word field focused.
TEST_F(CardsTest, AScreenOpenedInTheCardsLayoutStartsWithTheCards) {
  // The navigator is built by hand, not through openStudy, so the page can be built directly in
  // the cards layout and its layout callback recorded.
  const auto item = import(kCues);
  navigator = std::make_unique<Navigator>();
  navigator->setRootPage(new QWidget());
  navigator->resize(1280, 720);
  navigator->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
  QList<LocalMediaLayout> reported;
  study = new LocalMediaLearningPage(item, store, LocalMediaLayout::cards,
                                     [&](LocalMediaLayout layout) { reported.append(layout); });
  libraryShown = navigator->push(study);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().ready(); }));
  idle();
  ASSERT_TRUE(cards() && cards()->isVisible());
  EXPECT_FALSE(study->findChild<QWidget*>("local-study-body")->isVisible());
  EXPECT_TRUE(fieldFocused());
  switchTo(LocalMediaLayout::classic);
  // Opening in the cards layout reports nothing; only the later switch to classic reaches the
  // callback, once.
  EXPECT_EQ(reported, QList<LocalMediaLayout>{LocalMediaLayout::classic});
}

TEST_F(CardsTest, PlayNavigationAndTheSentenceButtonsCallTheSession) {
  openCards(import(kCues));
  // The fake player's command list is read and dropped here so that later calls to take() see only
  // newer commands.
  player->take();
  // At index 0 there is no previous sentence, so its button is disabled.
  EXPECT_FALSE(button("local-previous")->isEnabled());
  EXPECT_EQ(button("local-media-play")->text(), "播放");
  tap("local-media-play");
  EXPECT_TRUE(session().playing());
  EXPECT_EQ(button("local-media-play")->text(), "暂停");
  tap("local-media-play");
  EXPECT_FALSE(session().playing());

  tap("local-next-sentence");
  EXPECT_EQ(session().index(), 1);
  tap("local-next-sentence");
  EXPECT_EQ(session().index(), 2);
  // Index 2 is the last of the three cues, so next is disabled while previous is enabled.
  EXPECT_FALSE(button("local-next-sentence")->isEnabled());
  EXPECT_TRUE(button("local-previous")->isEnabled());
  tap("local-previous");
  EXPECT_EQ(session().index(), 1);

  // Replaying keeps the words already found.
  QTest::keyClicks(cardsField(), "good");
  QTest::keyClick(cardsField(), Qt::Key_Return);
  idle();
  player->take();
  tap("local-replay");
  EXPECT_TRUE(session().foundWords().contains("good"));
  EXPECT_TRUE(session().playing());
  // Replay seeks to the start of cue 1, 4000 ms, and keeps the words found so far.
  EXPECT_TRUE(player->take().contains("seek 4000"));

  tap("local-ignore");
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().item().ignored().contains(1); }));
  idle();
  // The test goes back to sentence 1 after the ignore, because retry and complete act on the
  // current sentence.
  session().seekSentence(1, false);
  idle();
  tap("local-retry");
  EXPECT_TRUE(session().item().wrong().contains(1));
  tap("local-complete");
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().item().mastered().contains(1); }));
  idle();
  // Only index 1 is mastered, so one of the three cues counts as done.
  EXPECT_EQ(text("local-subtitles-done"), "1 / 3 已完成");
  EXPECT_TRUE(fieldFocused());
}

TEST_F(CardsTest, TogglesDelaySpeedAndTimingPanel) {
  openCards(import(kCues));
  // Revealing the original shows the cue and names the current row by it.
  tap("local-original-toggle");
  EXPECT_TRUE(session().originalVisible());
  EXPECT_TRUE(inCards<QLabel>("local-original")->isVisible());
  auto* list = inCards<QListView>("local-subtitle-list");
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Hello there");
  // With the original shown, the current row (index 0) shows its sentence and row 1 shows only its
  // number.
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "第 2 句");
  // A screen reader reads what the row shows, the sentence only where it is shown.
  EXPECT_EQ(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "第 1 句 Hello there 0:01 – 0:03");
  // The accessible text always has the number and the time range, 4000–6000 ms shown as 0:04 –
  // 0:06, and adds the sentence only where the row shows it.
  EXPECT_EQ(list->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), "第 2 句 0:04 – 0:06");
  tap("local-translation-toggle");
  EXPECT_TRUE(session().translationVisible());
  EXPECT_EQ(text("local-translation"), "你好");

  EXPECT_TRUE(button("local-auto-skip")->isEnabled());
  const bool skipping = session().item().autoSkipGaps();
  EXPECT_EQ(button("local-auto-skip")->isChecked(), skipping);
  tap("local-auto-skip");
  EXPECT_EQ(session().item().autoSkipGaps(), !skipping);
  // Auto-skip is first forced on whatever its start state, so the repeat tap below shows it being
  // turned off and its button disabled.
  if (skipping) tap("local-auto-skip");
  EXPECT_TRUE(session().item().autoSkipGaps());
  tap("local-repeat");
  EXPECT_FALSE(session().loop());
  EXPECT_FALSE(session().item().autoSkipGaps());
  EXPECT_FALSE(button("local-auto-skip")->isEnabled());

  auto* delay = inCards<QComboBox>("local-repeat-delay");
  QStringList delays;
  for (int i = 0; i < delay->count(); ++i) delays.append(delay->itemText(i));
  EXPECT_EQ(delays, QStringList({"停顿 0 秒", "停顿 1 秒", "停顿 2 秒", "停顿 3 秒", "停顿 5 秒", "停顿 10 秒"}));
  // Emitting activated skips the popup; index 4 is "停顿 5 秒", so the stored delay becomes 5.
  emit delay->activated(4);
  idle();
  EXPECT_EQ(session().item().repeatDelaySeconds(), 5);

  // A delay of 4 is not among the listed choices, yet the box below shows "停顿 4 秒", so the box
  // displays the stored value even outside its fixed list.
  session().update(session().item().copyWith({.speed = 1.1, .repeatDelaySeconds = 4}));
  idle();
  auto* speed = inCards<QComboBox>("local-media-speed");
  QStringList speeds;
  for (int i = 0; i < speed->count(); ++i) speeds.append(speed->itemText(i));
  EXPECT_EQ(speeds, QStringList({"0.5x", "0.75x", "1.0x", "1.1x", "1.25x", "1.5x", "2.0x"}));
  EXPECT_EQ(speed->currentText(), "1.1x");
  EXPECT_EQ(delay->currentText(), "停顿 4 秒");
  // Index 5 of the listed speeds is "1.5x", so the item's speed becomes 1.5.
  emit speed->activated(5);
  idle();
  EXPECT_EQ(session().item().speed(), 1.5);

  // The timing panel opens inside the practice card and takes the timeline and the speed along.
  tap("local-timing-toggle");
  EXPECT_TRUE(session().timingVisible());
  auto* timing = study->findChild<QWidget*>("local-timing-panel");
  EXPECT_TRUE(timing->isVisible());
  EXPECT_TRUE(cards()->isAncestorOf(timing));
  // While the timing panel is open, the position slider in the cards is hidden.
  EXPECT_FALSE(inCards<QSlider>("local-media-position")->isVisible());
  EXPECT_EQ(button("local-timing-toggle")->text(), "收起字幕微调");
  // Keys still go to the word field in this layout.
  EXPECT_TRUE(fieldFocused());
  tap("local-timing-toggle");
  EXPECT_FALSE(timing->isVisible());

  // A tap on a row goes to that sentence.
  const QRect row = list->visualRect(list->model()->index(2, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  idle();
  EXPECT_EQ(session().index(), 2);
}

TEST_F(CardsTest, TheWordFieldKeepsTheStudyKeys) {
  openCards(import(kCues));
  ASSERT_TRUE(fieldFocused());
  QTest::keyClicks(cardsField(), "hello");
  // Space submits a word just as Return does; a correct answer also clears the field.
  QTest::keyClick(cardsField(), Qt::Key_Space);
  idle();
  EXPECT_EQ(text("local-answer-result"), "hello ✓");
  EXPECT_TRUE(cardsField()->text().isEmpty());
  QTest::keyClicks(cardsField(), "nope");
  EXPECT_TRUE(button("local-word-submit")->isEnabled());
  tap("local-word-submit");
  EXPECT_EQ(text("local-answer-result"), "nope ✗，再听一次");
  // After a wrong answer the field is empty, so the submit button is disabled until something is
  // typed.
  EXPECT_FALSE(button("local-word-submit")->isEnabled());
  QTest::keyClick(cardsField(), Qt::Key_Tab);
  idle();
  EXPECT_TRUE(session().originalVisible());
  // Tab shows the original and looks up "there", the word of "Hello there" not yet found.
  EXPECT_EQ(session().lookupWord(), "there");
  QTest::keyClick(cardsField(), Qt::Key_QuoteLeft);
  idle();
  EXPECT_TRUE(session().translationVisible());
  // The backquote shows the translation and is not typed into the field.
  EXPECT_TRUE(cardsField()->text().isEmpty());
  // Esc leaves the field, a second one the screen (after its save).
  QTest::keyClick(cardsField(), Qt::Key_Escape);
  EXPECT_FALSE(cardsField()->hasFocus());
  QWidget* focused = QApplication::focusWidget();
  // The second Esc goes to whichever widget now has focus, or to the navigator if none does;
  // leaving the screen waits for its save, so the test polls.
  QTest::keyClick(focused ? focused : navigator.get(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() == library; }));
}

TEST_F(CardsTest, AnItemWithoutCuesOffersNoPractice) {
  openCards(import({}));
  // With no cues the title label falls back to a general heading and the count reads 0 / 0.
  EXPECT_EQ(text("local-current-sentence"), "本地媒体学习");
  EXPECT_TRUE(inCards<QLabel>("local-no-subtitles")->isVisible());
  EXPECT_EQ(text("local-subtitles-done"), "0 / 0 已完成");
  EXPECT_TRUE(inCards<QLabel>("local-subtitle-list-empty")->isVisible());
  for (const char* key : {"local-word-input", "local-original-toggle", "local-repeat-delay", "local-previous",
                          "local-complete", "local-subtitle-list"})
    EXPECT_FALSE(inCards(key)->isVisible()) << key;
  // Play stays enabled even with no cues.
  EXPECT_TRUE(button("local-media-play")->isEnabled());
}

// Before the media is open only the toggles and the delay choice work.
TEST_F(CardsTest, BeforeTheMediaIsReadyOnlyTheTogglesAndTheDelayWork) {
  // holdCommands keeps the fake player from answering, so the session never becomes ready; the
  // factory stores the new fake in player so the test talks to this instance.
  setLocalMediaPlaybackFactory([this]() -> std::unique_ptr<LocalMediaPlayback> {
    auto fake = std::make_unique<FakeLocalMediaPlayback>();
    fake->holdCommands = true;
    player = fake.get();
    return fake;
  });
  pushStudy(import(kCues), {1280, 720});
  switchTo(LocalMediaLayout::cards);
  ASSERT_FALSE(session().ready());
  EXPECT_TRUE(inCards<QProgressBar>("local-opening")->isVisible());
  for (const char* key : {"local-media-play", "local-media-speed", "local-media-position", "local-word-input",
                          "local-previous", "local-replay", "local-next-sentence", "local-complete", "local-ignore",
                          "local-retry", "local-edit-note", "local-adjust-offset", "local-timing-toggle",
                          "local-subtitle-list"})
    EXPECT_FALSE(inCards(key)->isEnabled()) << key;
  for (const char* key : {"local-original-toggle", "local-translation-toggle", "local-repeat", "local-auto-skip",
                          "local-repeat-delay"})
    EXPECT_TRUE(inCards(key)->isEnabled()) << key;
}

// A media file that cannot be played: in either layout the opening line stops once the failure
// is shown.
TEST_F(CardsTest, AFailedOpeningStopsTheProgressLineInEitherLayout) {
  // Each pass installs a fake whose "open" command fails and sets the theme before pushing the
  // page.
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(localMediaLayoutName(layout).toStdString());
    theme = layout;
    setLocalMediaPlaybackFactory([this]() -> std::unique_ptr<LocalMediaPlayback> {
      auto fake = std::make_unique<FakeLocalMediaPlayback>();
      fake->failing.insert(QStringLiteral("open"));
      player = fake.get();
      return fake;
    });
    pushStudy(import(kCues), {1280, 720});
    if (layout == LocalMediaLayout::cards) switchTo(layout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().error().has_value(); }, 5000));
    // The short wait lets the screen finish reacting after the error is set, before visibility is
    // checked.
    QTest::qWait(40);
    bool errorShown = false;
    for (auto* label : study->findChildren<QLabel*>())
      errorShown |= label->isVisible() && label->text() == LocalMediaStudySession::playbackFailedText;
    EXPECT_TRUE(errorShown);
    for (auto* line : study->findChildren<QProgressBar*>("local-opening")) EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(session().ready());
    // TearDown then SetUp gives the next layout a fresh page, store and player.
    TearDown();
    SetUp();
  }
}

// An audio item shows its placeholder, and the repeat pause is announced in the media card.
TEST_F(CardsTest, AnAudioItemShowsThePlaceholderAndTheRepeatPauseInTheCard) {
  // The bytes are not real audio; only the .mp3 name matters for the import, which is checked to
  // produce a non-video item.
  support.writeFile("outside/talk.mp3", QByteArray("audio bytes"));
  auto item = awaitTask(store.importFileResult({}, "talk.mp3", support.filePath("outside/talk.mp3"),
                                               {.subtitles = kCues}))
                  .item;
  ASSERT_FALSE(item.video());
  // The delay of 5 seconds is saved before opening, so the waiting label in the card reads "停顿 5
  // 秒".
  item = item.copyWith({.repeatDelaySeconds = 5});
  awaitTask(store.save(item));
  openCards(item);
  EXPECT_TRUE(inCards<QLabel>("local-video-area")->isVisible());
  EXPECT_FALSE(study->findChild<QWidget*>("local-video-frame")->isVisible());
  tap("local-media-play");
  // Playing through the first cue (1000–3000 ms) reaches its end, where the session waits before
  // repeating.
  playTo(1000, 3000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().waitingRepeat(); }));
  idle();
  EXPECT_TRUE(inCards<QLabel>("local-repeat-waiting")->isVisible());
  EXPECT_EQ(text("local-repeat-waiting"), "停顿 5 秒后重听本句");
}

TEST_F(CardsTest, WideWindowsGetTwoColumnsAndNarrowOnesStackTheCards) {
  openCards(import(kCues), {1280, 720});
  auto* media = inCards("local-cards-media");
  auto* practice = inCards("local-cards-practice");
  auto* list = inCards("local-cards-subtitles");
  EXPECT_TRUE(cards()->twoColumns());
  EXPECT_GT(practice->x(), media->x());
  EXPECT_EQ(practice->y(), media->y());
  EXPECT_GT(list->y(), media->y());
  navigator->resize(640, 700);
  // The switch to one column happens after the resize is handled, so the test polls for it and
  // then waits a little for the positions to settle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cards()->twoColumns(); }));
  QTest::qWait(50);
  EXPECT_EQ(practice->x(), media->x());
  EXPECT_GT(practice->y(), media->y());
  EXPECT_GT(list->y(), practice->y());
  // In one column the practice card must fit within the scroll viewport's width.
  EXPECT_LE(practice->width(), cards()->viewport()->width());
}

// Pictures of the cards with a real film and a bilingual subtitle (MIREVALE_SCREENSHOT_DIR), with
// the word field and with the timing panel in its place; nothing sticks out sideways.
TEST_F(CardsTest, TheCardsWithARealFilmFitEverySize) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  // The real factory is kept so it can be installed again after each TearDown inside the loop.
  const LocalMediaPlaybackFactory real = engine.factory();
  setLocalMediaPlaybackFactory(real);
  const LocalMediaItem item =
      importRealFilm(support, store, kCues, {.notes = LocalMediaItem::IndexTexts{{0, QStringLiteral("打招呼的常用说法")}}});
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
    for (const bool timing : {false, true}) {
      openCards(item, size);
      session().seekSentence(0, false);
      (void)QTest::qWaitFor([&] { return session().positionMs() >= 1000; }, 5000);
      session().showOriginal(true);
      session().setTranslationVisible(true);
      if (timing) session().setTimingVisible(true);
      QTest::qWait(300);
      const int right = cards()->viewport()->width();
      // Every visible button, mapped into viewport coordinates, must lie between 0 and the
      // viewport width, so nothing sticks out sideways.
      for (auto* widget : cards()->findChildren<QAbstractButton*>()) {
        if (!widget->isVisible()) continue;
        const QRect box(widget->mapTo(cards()->viewport(), QPoint(0, 0)), widget->size());
        EXPECT_GE(box.left(), 0) << widget->objectName().toStdString() << " at " << size.width();
        EXPECT_LE(box.right(), right) << widget->objectName().toStdString() << " at " << size.width();
      }
      // Pictures are saved only when the directory variable is set; for example, 800×600 with the
      // timing panel gives cards-800x600-timing.png.
      if (!dir.isEmpty())
        navigator->grab().save(QDir(QString::fromLocal8Bit(dir))
                                   .filePath(QStringLiteral("cards-%1x%2%3.png")
                                                 .arg(size.width())
                                                 .arg(size.height())
                                                 .arg(timing ? "-timing" : "")));
      // The return to classic is checked once, at 1280 wide with the timing panel open.
      if (timing && size.width() == 1280) {
        // Back in the classic layout the video and the timing panel are in their old places.
        switchTo(LocalMediaLayout::classic);
        QTest::qWait(300);
        EXPECT_TRUE(study->findChild<QWidget*>("local-player-column")->isAncestorOf(
            study->findChild<QWidget*>("local-timing-panel")));
        EXPECT_TRUE(study->findChild<QWidget*>("local-timing-panel")->isVisible());
        if (!dir.isEmpty())
          navigator->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("classic-after-cards-1280x720-timing.png"));
      }
      // Each pass tears down the fixture and installs the real factory again, because TearDown
      // leaves no factory behind.
      TearDown();
      setLocalMediaPlaybackFactory(real);
    }
  }
  // SetUp after the loop leaves a set-up fixture for the test framework's own TearDown to clear.
  SetUp();
}

}  // namespace
