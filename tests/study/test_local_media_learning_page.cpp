// The study screen opened from the library over a real store and a scripted player: a sentence
// repeated, typed, completed and the screen left, the index afterwards, keys and focus, and the
// main window closing while the screen is open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "base/json.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/screens/local_media_learning_page.h"
#include "support/await_task.h"
#include "support/fake_local_media_playback.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "learning_page_fixture.h"
#include "ui/navigator.h"

namespace {

const QList<LocalSubtitle> kCues = {LocalSubtitle(1000, 3000, QStringLiteral("Hello there")),
                                    LocalSubtitle(4000, 6000, QStringLiteral("Good night"))};

TEST_F(LearningPageTest, ASentenceRepeatedTypedAndCompletedIsInTheIndexAfterLeaving) {
  const auto item = import(kCues);
  openStudy(item);
  EXPECT_TRUE(study->findChild<QWidget*>("fake-video-view"));
  player->take();

  press("local-media-play");
  idle();
  ASSERT_TRUE(session().playing());
  playTo(1000, 3000);  // the end of a pending sentence: it repeats
  // The repeat's last step may still be on its way on a busy machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->commands.size() >= 5; }, 5000));
  idle();
  EXPECT_EQ(player->take(), (QStringList{"seek 1000", "play", "pause", "seek 1000", "play"}));
  EXPECT_EQ(session().index(), 0);

  QLineEdit* field = wordField();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, "hello");
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor([&] { return study->findChild<QLabel*>("local-answer-result")->text() == "hello ✓"; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->text().isEmpty(); }));
  QTest::keyClicks(field, "there");
  QTest::keyClick(field, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().completing() && session().index() == 1; }));

  // Reported saved: a kill now loses nothing (the index on disk already holds it).
  const QByteArray onDisk = support.readFile("local_media/index.json");
  const JsonValue index = parseJson(onDisk);
  ASSERT_EQ(index["items"].toArray().size(), 1);
  EXPECT_EQ(LocalMediaItem::fromJson(index["items"][0].toObject()).mastered(), IndexSet{0});

  // The word field has the focus again for the next sentence.
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

  QTest::qWait(30);  // some study time
  press("local-back");
  awaitTask(std::move(*playing));
  EXPECT_FALSE(study);
  const auto saved = storedItem(item.id());
  EXPECT_EQ(saved.positionMs(), 4000);
  EXPECT_EQ(saved.selectedSubtitle(), 1);
  EXPECT_EQ(saved.mastered(), IndexSet{0});
  EXPECT_EQ(saved.history().value(0).correct(), 1);
  EXPECT_EQ(saved.history().value(0).errors(), 0);
  ASSERT_EQ(saved.studyMsByDay().size(), 1);
  EXPECT_GT(saved.studyMsByDay().begin()->second, 0);
}

// While nothing plays the screen is still rebuilt every five seconds: a learnt sentence whose
// review falls due meanwhile leaves the done count without a key or a position.
TEST_F(LearningPageTest, AReviewFallingDueWhilePausedShowsWithinFiveSeconds) {
  theme = LocalMediaLayout::classic;
  LocalMediaItem item = import(kCues);
  LocalMediaItem::IndexTimes reviewAt;
  reviewAt.insert(1, QDateTime::currentMSecsSinceEpoch() + 1500);
  item = item.copyWith({.mastered = IndexSet{1}, .reviewAt = reviewAt});
  awaitTask(store.save(item));
  openStudy(item);
  ASSERT_FALSE(HasFatalFailure());
  auto* done = study->findChild<QLabel*>("local-progress-done");
  ASSERT_TRUE(done);
  // "已完成: 1/2", or "1/2" where the window is narrow.
  EXPECT_TRUE(done->text().endsWith(QStringLiteral("1/2"))) << done->text().toStdString();
  EXPECT_FALSE(session().playing());
  EXPECT_TRUE(QTest::qWaitFor([&] { return done->text().endsWith(QStringLiteral("0/2")); }, 8000))
      << "still " << done->text().toStdString();
}

TEST_F(LearningPageTest, PageKeysLeaveOtherTextFieldsAlone) {
  openStudy(import(kCues));
  auto* lookup = new QLineEdit(study);
  lookup->setObjectName("local-dictionary-input");
  lookup->show();
  lookup->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lookup->hasFocus(); }));
  QTest::keyClick(lookup, Qt::Key_Space);
  QTest::keyClick(lookup, Qt::Key_1);
  QTest::keyClick(lookup, Qt::Key_F4);
  EXPECT_EQ(lookup->text(), " 1");
  EXPECT_TRUE(session().videoVisible());
  EXPECT_FALSE(session().playing());

  study->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return study->hasFocus(); }));
  QTest::keyClick(study, Qt::Key_F4);
  EXPECT_FALSE(session().videoVisible());
  QTest::keyClick(study, Qt::Key_Space);
  idle();
  EXPECT_TRUE(session().playing());
}

TEST_F(LearningPageTest, TheWordFieldSubmitsOnSpaceAndRevealsOnTab) {
  openStudy(import(kCues));
  QLineEdit* field = wordField();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  QTest::keyClicks(field, "nope");
  QTest::keyClick(field, Qt::Key_Space);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return study->findChild<QLabel*>("local-answer-result")->text() == "nope ✗，再听一次"; }));
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_TRUE(session().originalVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return study->findChild<QLabel*>("local-original")->isVisible(); }));
  EXPECT_EQ(session().lookupWord(), "hello");
  EXPECT_TRUE(field->hasFocus());  // Tab did not move the focus
  QTest::keyClick(field, Qt::Key_QuoteLeft);
  EXPECT_TRUE(session().translationVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->text().isEmpty(); }));
}

TEST_F(LearningPageTest, ClosingTheWindowLeavesFirstAndSavesTheProgress) {
  const auto item = import(kCues);
  openStudy(item);
  press("local-media-play");
  idle();
  playTo(1000, 1900);
  EXPECT_FALSE(navigator->close());  // deferred until the screen has left
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator->isVisible(); }, 4000));
  EXPECT_EQ(storedItem(item.id()).positionMs(), 1900);
}

TEST_F(LearningPageTest, ClosingTheWindowWaitsAtMostThreeSeconds) {
  openStudy(import(kCues));
  player->holdCommands = true;  // the leave's pause never completes
  EXPECT_FALSE(navigator->close());
  QTest::qWait(1000);
  EXPECT_TRUE(navigator->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator->isVisible(); }, 4000));
}

TEST_F(LearningPageTest, ClosingTheWindowDuringALeaveWaitsForIt) {
  const auto item = import(kCues);
  openStudy(item);
  session().seekSentence(1);
  idle();
  player->holdCommands = true;
  press("local-back");  // the leave waits for its pause
  ASSERT_TRUE(session().leaving());
  EXPECT_FALSE(navigator->close());
  QTest::qWait(100);
  EXPECT_TRUE(navigator->isVisible());
  player->holdCommands = false;
  player->completeNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !navigator->isVisible(); }, 2000));
  EXPECT_EQ(storedItem(item.id()).positionMs(), 4000);
}

TEST_F(LearningPageTest, TheBackActionLeavesAfterSaving) {
  const auto item = import(kCues);
  openStudy(item);
  session().seekSentence(1);
  idle();
  EXPECT_FALSE(awaitTask(navigator->maybePop()));  // refused: the screen leaves by itself
  awaitTask(std::move(*playing));
  EXPECT_FALSE(study);
  EXPECT_EQ(storedItem(item.id()).positionMs(), 4000);
}

TEST_F(LearningPageTest, TheViewFitsAtBothSizesWithoutClipping) {
  for (QSize size : {QSize(800, 600), QSize(1280, 720)}) {
    openStudy(import(kCues), size);
    idle();
    const QRect page = study->rect();
    for (auto* button : study->findChildren<QToolButton*>()) {
      if (!button->isVisible()) continue;
      const QRect box(button->mapTo(study, QPoint(0, 0)), button->size());
      EXPECT_TRUE(page.contains(box)) << button->objectName().toStdString() << " at " << size.width();
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    }
    if (const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR"); !dir.isEmpty())
      navigator->grab().save(QDir(QString::fromLocal8Bit(dir))
                                 .filePath(QStringLiteral("study-%1x%2.png").arg(size.width()).arg(size.height())));
    TearDown();
    SetUp();
  }
}

}  // namespace
