#pragma once

// A study session over a real store in a temporary folder, a scripted player and a clock the
// test moves by hand.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>

#include "library/local_media_store.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_study_session.h"
#include "support/await_task.h"
#include "support/fake_local_media_playback.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

class StudySessionTest : public ::testing::Test {
 protected:
  void TearDown() override { disposeSession(); }

  // Three sentences in a 10 s medium.
  static QList<LocalSubtitle> threeCues() {
    return {LocalSubtitle(1000, 3000, QStringLiteral("Hello there friend"), QStringLiteral("你好朋友")),
            LocalSubtitle(4000, 6000, QStringLiteral("Good morning")),
            LocalSubtitle(7000, 9000, QStringLiteral("See you later"))};
  }

  // An item stored in the library, with `changes` applied and saved.
  LocalMediaItem stored(QList<LocalSubtitle> cues, LocalMediaItem::Changes changes = {}, bool video = false) {
    const QString name = video ? QStringLiteral("clip.mp4") : QStringLiteral("clip.mp3");
    support.writeFile("outside/" + name, QByteArray("media bytes"));
    LocalMediaItem item =
        awaitTask(store.importFileResult({}, name, support.filePath("outside/" + name), {.subtitles = cues})).item;
    item = item.copyWith(changes);
    awaitTask(store.save(item));
    return item;
  }

  void start(const LocalMediaItem& item) {
    LocalMediaStudyHost host;
    host.makePlayback = [this]() -> std::unique_ptr<LocalMediaPlayback> {
      if (noPlayer) return nullptr;
      auto fake = std::make_unique<FakeLocalMediaPlayback>();
      fake->durationOnOpen = duration;
      fake->holdCommands = holdCommands;
      if (configure) configure(*fake);
      player = fake.get();
      return fake;
    };
    host.askCompletion = [this](const LocalMediaItem&) -> QCoro::Task<bool> {
      ++completionsAsked;
      return awaitAnswer(completionAnswer);
    };
    host.covered = [this] { return covered; };
    session = new LocalMediaStudySession(item, store, reviews, LocalMediaLayout::classic, std::move(host),
                                         clock.clock(), timings);
    QObject::connect(session, &LocalMediaStudySession::focusRequested, session, [this] {
      focusedAt << session->index();
    });
    QObject::connect(session, &LocalMediaStudySession::leaveSaved, session, [this] { ++leavesSaved; });
    QObject::connect(session, &LocalMediaStudySession::messageRequested, session,
                     [this](const QString& text, int) { messages << text; });
  }

  // Started and opened; the player's opening commands are taken.
  void open(const LocalMediaItem& item) {
    start(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->ready() || session->error(); }, 5000));
    ASSERT_TRUE(session->ready()) << session->error().value_or("").toStdString();
    settle();
    player->take();
  }

  // Lets queued steps, zero timers and saves run.
  void settle() {
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      (void)QTest::qWaitFor([&] { return !session || (session->saveIdle() && (holdCommands || session->chainIdle())); },
                      5000);
    }
  }

  // Plays from the current position: the seek is confirmed and playback runs.
  void play() {
    session->togglePlaying();
    settle();
    ASSERT_TRUE(session->playing());
    ASSERT_FALSE(session->pendingSeekMs().has_value());
    player->take();
  }

  static QCoro::Task<bool> awaitAnswer(SharedFuture<bool> answer) { co_return co_await answer; }

  // Disposes the session, completing whatever the player still holds, and waits until it is gone.
  void disposeSession() {
    if (!session) return;
    auto done = session->finishedDisposing();
    session->dispose();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (player) {
            player->holdCommands = false;
            while (player->heldCount() > 0) player->completeNext();
          }
          return done.isDone();
        },
        5000));
    (void)QTest::qWaitFor([&] { return !session; }, 2000);
  }

  LocalMediaItem storedItem() {
    const auto items = awaitTask(store.list());
    for (const auto& item : items)
      if (session && item.id() == session->item().id()) return item;
    return items.isEmpty() ? LocalMediaItem() : items.first();
  }

  // Points the store at a file, so that every save fails, or back at the folder.
  void breakStore(bool broken) {
    if (broken) {
      support.writeFile("blocker", "not a folder");
      *folder = support.filePath("blocker");
    } else {
      *folder = support.path();
    }
  }

  TempSupportDir support;
  std::shared_ptr<QString> folder = std::make_shared<QString>(support.path());
  FakeClock clock;
  LocalMediaStore store{DirectoryProvider([f = folder] { return *f; }), clock.clock()};
  LocalReviewSettings reviews{FileLocalReviewStore(support.provider())};
  LocalMediaStudyTimings timings{.firstDurationTimeoutMs = 15000, .seekWatchdogMs = 3000, .saveIntervalMs = 3600000};
  std::optional<qint64> duration = 10000;
  bool holdCommands = false;
  bool noPlayer = false;
  bool covered = false;
  std::function<void(FakeLocalMediaPlayback&)> configure;
  // The completion dialog's answer; unanswered until a test completes it.
  SharedFuture<bool> completionAnswer;
  QPointer<FakeLocalMediaPlayback> player;
  QPointer<LocalMediaStudySession> session;
  int completionsAsked = 0;
  int leavesSaved = 0;
  QList<int> focusedAt;
  QStringList messages;
};
