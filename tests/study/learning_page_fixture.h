#pragma once

// The study screen pushed from the library over a real store in a temporary folder, with a
// scripted player unless a test puts the real one back.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_media_learning_page.h"
#include "support/await_task.h"
#include "support/fake_local_media_playback.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "ui/navigator.h"
#include "ui/theme.h"

class LearningPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLocalMediaPlaybackFactory([this]() -> std::unique_ptr<LocalMediaPlayback> {
      auto fake = std::make_unique<FakeLocalMediaPlayback>();
      fake->durationOnOpen = 10000;
      player = fake.get();
      return fake;
    });
  }

  void TearDown() override {
    QPointer<LocalMediaStudySession> session = study ? study->session() : nullptr;
    navigator.reset();
    // The session finishes its queued work (and its last save) before it goes.
    (void)QTest::qWaitFor(
        [&] {
          if (player) {
            player->holdCommands = false;
            while (player->heldCount() > 0) player->completeNext();
          }
          return !session;
        },
        5000);
    setLocalMediaPlaybackFactory({});
  }

  // A media file named `file` (a new one for each name) with `cues`, without a repeat pause.
  LocalMediaItem import(QList<LocalSubtitle> cues, const QString& file = QStringLiteral("clip.mp4")) {
    support.writeFile("outside/" + file, file == QStringLiteral("clip.mp4") ? QByteArray("video bytes") : file.toUtf8());
    auto item = awaitTask(store.importFileResult({}, file, support.filePath("outside/" + file), {.subtitles = cues}))
                    .item;
    item = item.copyWith({.repeatDelaySeconds = 0});
    awaitTask(store.save(item));
    return item;
  }

  // The library, then the study screen of `item`, ready.
  void openStudy(const LocalMediaItem& item, QSize size = {900, 700}) {
    pushStudy(item, size);
    if (HasFatalFailure()) return;
    // A real player opens slowly on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return study->session()->ready(); }, 20000));
    idle();
  }

  // The library in a window of `size`, listed.
  void showLibrary(QSize size) {
    navigator = std::make_unique<Navigator>();
    // The program's theme on the root, as the program sets it.
    if (theme) applyTheme(navigator.get(), TovrinTheme::forLayout(*theme));
    navigator->setRootPage(new QWidget());
    navigator->resize(size);
    navigator->show();
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
    library = new LocalMediaLibraryPage(false, &store);
    libraryShown = navigator->push(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->loading(); }));
  }

  // The library, then the study screen of `item`, still opening.
  void pushStudy(const LocalMediaItem& item, QSize size) {
    showLibrary(size);
    if (HasFatalFailure()) return;
    playing.emplace(library->play(item));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaLearningPage*>(navigator->topPage()); }));
    study = qobject_cast<LocalMediaLearningPage*>(navigator->topPage());
  }

  LocalMediaStudySession& session() const { return *study->session(); }

  void idle() {
    (void)QTest::qWaitFor([&] { return !study || (session().chainIdle() && session().saveIdle()); }, 5000);
    QTest::qWait(20);
  }

  // Positions in small steps, each within the filter's tolerance of the last.
  void playTo(qint64 from, qint64 to) {
    for (qint64 ms = from; ms <= to; ms += 300) player->reportPosition(ms);
    player->reportPosition(to);
  }

  void press(const QString& key) {
    auto* button = study->findChild<QToolButton*>(key);
    ASSERT_TRUE(button) << key.toStdString();
    ASSERT_TRUE(button->isEnabled()) << key.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  QLineEdit* wordField() const { return study->findChild<QLineEdit*>("local-word-input"); }

  // The widget named `name` that the layout shown has on screen.
  template <class T = QWidget>
  T* shown(const QString& name) const {
    for (T* widget : study->findChildren<T*>(name))
      if (widget->isVisible()) return widget;
    return nullptr;
  }

  // The word field of the layout shown.
  QLineEdit* field() const { return shown<QLineEdit>("local-word-input"); }

  LocalMediaLearningCards* cards() const { return study->findChild<LocalMediaLearningCards*>(); }

  // Chooses `layout` in the layout menu and waits until the page shows it.
  void switchTo(LocalMediaLayout layout) {
    auto* action = study->findChild<QAction*>(QStringLiteral("local-layout-") + localMediaLayoutName(layout));
    ASSERT_TRUE(action);
    action->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] {
      auto* shown = cards();
      return layout == LocalMediaLayout::cards ? shown && shown->isVisible() : !shown || !shown->isVisible();
    }));
    QTest::qWait(30);
  }

  LocalMediaItem storedItem(const QString& id) {
    for (const auto& item : awaitTask(store.list()))
      if (item.id() == id) return item;
    return {};
  }

  TempSupportDir support;
  LocalMediaStore store{support.provider()};
  std::unique_ptr<Navigator> navigator;
  QPointer<LocalMediaLibraryPage> library;
  QPointer<LocalMediaLearningPage> study;
  QPointer<FakeLocalMediaPlayback> player;
  std::optional<QCoro::Task<QVariant>> libraryShown;
  std::optional<OwnedTask<>> playing;
  // The theme put on the root before the screens are pushed; none: the bare widgets.
  std::optional<LocalMediaLayout> theme;
};

