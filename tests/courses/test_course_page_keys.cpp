// The course page as a learner meets it with the keyboard and the wheel, in the program's theme:
// Tab in reading order over every control shown, a word-order sentence answered without the
// mouse, the wheel over the lesson list, and the answer to a saved word brought into view.

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <cmath>

#include "course_screen_fixture.h"
#include "courses/screens/course_media.h"
#include "support/fake_dictionary_routes.h"
#include "support/fake_notebook_routes.h"
#include "support/test_media.h"
#include "ui/app_bar.h"
#include "ui/awaitable_dialog.h"
#include "ui/style.h"

namespace {

std::string nameOf(const QWidget* w) {
  if (!w) return "nothing";
  return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
}

QWidget* focused() { return QApplication::focusWidget(); }

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = focused();
  ASSERT_NE(target, nullptr) << "nothing has the focus";
  QTest::keyClick(target, key, modifiers);
  QCoreApplication::processEvents();
}

// One wheel notch down at `at` in `window`, delivered through the window as the desktop's is:
// to whatever is under the pointer.
void wheelDownAt(QWidget* window, QPoint at) {
  QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(window->windowHandle(), &wheel);
  QCoreApplication::processEvents();
}

}  // namespace

class CoursePageKeysTest : public CourseScreenTest {
 protected:
  // The sample course's video lesson, signed in, on a window of `size` that has the focus.
  CourseDetailPage* openActive(QSize size) {
    f.startSignedIn(3, size);
    QApplication::setActiveWindow(f.view.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    CourseDetailPage* page = openDetail();
    scroll = page->findChild<QScrollArea*>();
    auto* seek = in<QSlider>(page, "course-media-seek");
    EXPECT_TRUE(seek && waitUntil([&] { return seek->isEnabled(); })) << "the player is ready";
    return page;
  }

  // Where `w` sits in the page's scrolling content.
  QRect placeOf(const QWidget* w) const {
    return QRect(w->mapTo(scroll->widget(), QPoint()), w->size());
  }
  // Reading order: down the page, and along a row from the left.
  bool readsBefore(const QWidget* a, const QWidget* b) const {
    const QRect ra = placeOf(a), rb = placeOf(b);
    const bool sameRow = ra.top() < rb.bottom() && rb.top() < ra.bottom();
    return sameRow ? ra.left() < rb.left() : ra.top() < rb.top();
  }
  bool inView(const QWidget* w) const {
    const QRect shown(w->mapTo(scroll->viewport(), QPoint()), w->size());
    return scroll->viewport()->rect().contains(shown);
  }

  // Tab or Shift+Tab along the word tiles to the tile of `word`.
  static void tabToTile(CoursePractice* practice, int word) {
    QWidget* target = practice->findChild<QWidget*>(QStringLiteral("practice-tile-%1").arg(word));
    QWidget* submit = practice->findChild<QWidget*>(QStringLiteral("practice-submit"));
    for (int i = 0; i < 20 && focused() != target; ++i) {
      const QString name = focused()->objectName();
      const int at = name.startsWith(QStringLiteral("practice-tile-"))
                         ? int(practice->tiles().indexOf(name.section(u'-', 2).toInt()))
                         : -1;
      const bool back = at > practice->tiles().indexOf(word) || focused() == submit;
      press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    }
  }

  QScrollArea* scroll = nullptr;
};

TEST_F(CoursePageKeysTest, TabWalksEveryControlOfTheLessonInReadingOrder) {
  CourseDetailPage* page = openActive({1280, 720});
  auto* lessons = in<QComboBox>(page, "course-lessons");
  lessons->setFocus(Qt::TabFocusReason);
  QList<QWidget*> walk{lessons};
  for (int i = 0; i < 100; ++i) {
    press(Qt::Key_Tab);
    QWidget* now = focused();
    ASSERT_NE(now, nullptr) << "after " << nameOf(walk.last());
    if (!scroll->widget()->isAncestorOf(now) || walk.contains(now)) break;
    walk.append(now);
  }
  for (int i = 1; i < walk.size(); ++i)
    EXPECT_TRUE(readsBefore(walk[i - 1], walk[i])) << nameOf(walk[i - 1]) << " then " << nameOf(walk[i]);
  // Nothing shown below the lesson list is skipped.
  for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (readsBefore(w, lessons)) continue;
    EXPECT_TRUE(walk.contains(w)) << nameOf(w) << " is never reached";
  }
  const auto step = [&](const char* name) { return walk.indexOf(in(page, QString::fromLatin1(name))); };
  EXPECT_LT(step("course-media-play"), step("practice-mode-reading"));
  EXPECT_LT(step("practice-mode-reading"), step("practice-word-0"));
  EXPECT_LT(step("practice-word-0"), step("listening-play"));
  EXPECT_LT(step("listening-play"), step("course-save"));
  EXPECT_EQ(walk.last(), in(page, "course-next"));
  EXPECT_TRUE(sample->progress.isEmpty()) << "Tab pressed nothing";
}

// Tab and Shift+Tab into the scrolling page from its app bar bring the control they reach into
// view, whichever way the page was scrolled.
TEST_F(CoursePageKeysTest, TabIntoThePageFromItsAppBarShowsTheControlReached) {
  CourseDetailPage* page = openActive({1280, 720});
  QAbstractButton* back = page->findChild<AppBar*>()->backButton();
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the lesson is taller than the window";
  struct Case {
    const char* name;
    int scrolledTo;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {{"back from the top of the page", 0, Qt::ShiftModifier},
                        {"forward from the end of the page", bar->maximum(), Qt::NoModifier}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bar->setValue(c.scrolledTo);
    back->setFocus(Qt::OtherFocusReason);
    QWidget* from = focused();
    ASSERT_TRUE(from);
    // Forward from the back button first passes the rest of the app bar.
    for (int i = 0; i < 5 && (focused() == from || !scroll->widget()->isAncestorOf(focused())); ++i)
      press(Qt::Key_Tab, c.modifiers);
    QWidget* reached = focused();
    ASSERT_TRUE(reached && scroll->widget()->isAncestorOf(reached)) << nameOf(reached);
    EXPECT_TRUE(inView(reached)) << nameOf(reached) << " has the focus out of view";
  }
}

// A page opened with no field of its own holds the focus itself (it reads its title): the ring
// around its title shows it, in the theme's focus colour, until the focus moves on.
TEST_F(CoursePageKeysTest, APageHoldingTheFocusRingsItsTitle) {
  CourseDetailPage* page = openActive({1280, 720});
  ASSERT_EQ(focused(), page) << nameOf(focused());
  auto* bar = page->findChild<AppBar*>();
  auto* ring = bar->findChild<QWidget*>(QStringLiteral("app-bar-title-focus"));
  ASSERT_TRUE(ring && ring->isVisible());
  EXPECT_TRUE(ring->geometry().contains(bar->titleLabel()->geometry().topLeft()));
  const QImage shot = bar->grab().toImage();
  const QRect at = ring->geometry();
  EXPECT_EQ(shot.pixelColor(at.left(), at.center().y()), style::kClassicFocusRing);
  EXPECT_EQ(shot.pixelColor(at.right(), at.center().y()), style::kClassicFocusRing);
  EXPECT_NE(shot.pixelColor(at.left() - 2, at.center().y()), style::kClassicFocusRing);
  press(Qt::Key_Tab);
  EXPECT_NE(focused(), page);
  EXPECT_FALSE(ring->isVisible());
  page->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(ring->isVisible());
}

TEST_F(CoursePageKeysTest, AWordOrderSentenceIsAnsweredByKeyboardAlone) {
  CourseDetailPage* page = openActive({1280, 720});
  CoursePractice* practice = page->practice();
  ASSERT_NE(practice, nullptr);
  auto* submit = in<QPushButton>(practice, "practice-submit");
  in(page, "course-lessons")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 40 && focused() != in(practice, "practice-mode-order"); ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), in(practice, "practice-mode-order")) << nameOf(focused());
  press(Qt::Key_Space);
  ASSERT_EQ(practice->mode(), QStringLiteral("order"));

  // From the chips, Tab goes over every tile to the submit button.
  QList<QWidget*> walk;
  for (int i = 0; i < 30 && focused() != submit; ++i) {
    press(Qt::Key_Tab);
    walk.append(focused());
  }
  ASSERT_EQ(focused(), submit) << nameOf(focused());
  const QStringList words = practice->words();
  const auto tile = [&](int word) { return in(practice, QStringLiteral("practice-tile-%1").arg(word)); };
  for (int word = 0; word < words.size(); ++word) EXPECT_TRUE(walk.contains(tile(word))) << word;

  // The words in their order: Tab and Shift+Tab to each tile, Space picks it.
  for (int word = 0; word < words.size(); ++word) {
    tabToTile(practice, word);
    ASSERT_EQ(focused(), tile(word)) << nameOf(focused());
    press(Qt::Key_Space);
  }
  EXPECT_EQ(focused(), submit) << "the last pick hands over to the submit button";
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return practice->result().has_value() && !practice->busy(); }));
  EXPECT_EQ(in<QLabel>(practice, "practice-verdict")->text(), QStringLiteral(u"独立答对了"));
  const auto sent = f.service.requestsTo("POST", QStringLiteral("/api/v1/courses/1/units/1001/attempts"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(bodyOf(sent[0])["answer"].toString(), QStringLiteral("Good morning, everyone."));
  EXPECT_NE(focused(), page->findChild<AppBar*>()->backButton()) << "the next key would leave the page";
}

TEST_F(CoursePageKeysTest, TheWheelOverTheLessonListScrollsThePageUnlessTheListHasTheFocus) {
  CourseDetailPage* page = openActive({1280, 720});
  auto* lessons = in<QComboBox>(page, "course-lessons");
  ASSERT_TRUE(inView(lessons));
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_EQ(bar->value(), 0);
  const qint64 first = page->lesson()->id;
  // Eight notches where the list stands: the page goes down under the pointer.
  const QPoint at = lessons->mapTo(f.view.get(), lessons->rect().center());
  for (int notch = 0; notch < 8; ++notch) wheelDownAt(f.view.get(), at);
  QTest::qWait(50);
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(page->lesson()->id, first);
  EXPECT_TRUE(f.service.requestsTo("POST", QStringLiteral("/api/v1/courses/1/lessons/%1/progress").arg(first)).isEmpty())
      << "nothing was saved";
  EXPECT_NE(focused(), lessons) << "the wheel gives no focus";

  // Focused, the list takes the wheel: the next lesson opens.
  bar->setValue(0);
  lessons->setFocus(Qt::TabFocusReason);
  wheelDownAt(f.view.get(), at);
  ASSERT_TRUE(waitUntil([&] { return page->lesson()->id != first && !page->busy(); }));
  EXPECT_EQ(page->lesson()->id, CourseSampleState::kAudioLesson);
}

TEST_F(CoursePageKeysTest, ASavedWordsAnswerIsBroughtIntoViewAndTheFocusStays) {
  FakeDictionary dictionary{f.service};
  FakeNotebooks notebooks{f.service, FakeNotebooks::Kind::vocabulary};
  notebooks.addNotebook(QStringLiteral("单词本"), true);
  dictionary.addEntry(QStringLiteral("en"), QStringLiteral("morning"), FakeDictionary::sampleEntry(QStringLiteral("morning")));
  CourseDetailPage* page = openActive({1280, 720});
  CoursePractice* practice = page->practice();
  QWidget* word = in(practice, "practice-word-1");
  in(page, "course-lessons")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 40 && focused() != word; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), word) << nameOf(focused());
  auto* notice = in<QLabel>(practice, "practice-notice");
  ASSERT_FALSE(inView(notice)) << "the answer line starts below the fold";
  press(Qt::Key_Space);
  ChoiceDialog* dialog = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    dialog = practice->findChild<ChoiceDialog*>(QStringLiteral("practice-word-dialog"));
    return dialog && dialog->isVisible() && focused() && dialog->isAncestorOf(focused());
  }));
  const QPointer<ChoiceDialog> shown = dialog;
  for (int i = 0; i < 6 && focused() != dialog->choiceButton(1); ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), dialog->choiceButton(1)) << nameOf(focused());
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return practice->notice().has_value() && !practice->busy(); }));
  EXPECT_EQ(practice->notice(), QStringLiteral(u"已收藏到单词本"));
  EXPECT_TRUE(waitUntil([&] { return inView(notice); })) << "the answer is scrolled into view";
  // The window manager gives the window back its activation once the dialog has gone.
  ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
  QApplication::setActiveWindow(f.view.get());
  EXPECT_TRUE(waitUntil([&] { return focused() == word; })) << nameOf(focused());
}

namespace {

// How many pixels of `w`'s outer two-pixel frame are drawn in `ring`.
int ringPixels(QWidget* w, const QColor& ring) {
  const QImage shot = w->grab().toImage();
  int count = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const bool edge = x < 2 || y < 2 || x >= shot.width() - 2 || y >= shot.height() - 2;
      if (edge && shot.pixelColor(x, y) == ring) ++count;
    }
  return count;
}

}  // namespace

// The 4-second video lesson at its end: "播放" plays it from the start, and the button reads
// "暂停" only while it plays; the focused seek bar wears the theme's ring.
TEST_F(CoursePageKeysTest, PlayAtTheEndOfTheLessonStartsItOver) {
  CourseDetailPage* page = openActive({1280, 720});
  auto* seek = in<QSlider>(page, "course-media-seek");
  auto* play = in<QPushButton>(page, "course-media-play");
  CourseMedia* media = page->media();
  const auto expectFocusOn = [&](QWidget* w) {
    EXPECT_EQ(focused(), w) << nameOf(focused());
    EXPECT_TRUE(inView(w)) << nameOf(w) << " out of view";
  };
  EXPECT_EQ(ringPixels(seek, style::kClassicFocusRing), 0) << "no ring without the focus";
  in(page, "course-media-speed")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 5 && focused() != seek; ++i) press(Qt::Key_Tab, Qt::ShiftModifier);
  expectFocusOn(seek);
  EXPECT_GT(ringPixels(seek, style::kClassicFocusRing), 2 * seek->width()) << "the ring is drawn";

  press(Qt::Key_End);
  expectFocusOn(seek);
  EXPECT_EQ(seek->value(), seek->maximum());
  ASSERT_TRUE(waitUntil([&] { return libraries.engineValue("time-pos") >= 3.8; }, 10000));
  press(Qt::Key_Tab);
  expectFocusOn(play);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(play->text(), QStringLiteral(u"播放"));
    press(Qt::Key_Space);
    expectFocusOn(play);
    ASSERT_TRUE(waitUntil([&] { return media->playing() && libraries.engineValue("time-pos") < 1.0; }, 10000))
        << "at " << libraries.engineValue("time-pos") << " s";
    EXPECT_EQ(play->text(), QStringLiteral(u"暂停"));
    // Played to the end: nothing moves, and the button says so.
    ASSERT_TRUE(waitUntil([&] { return !media->playing(); }, 15000));
    const double end = libraries.engineValue("time-pos");
    QTest::qWait(300);
    EXPECT_EQ(libraries.engineValue("time-pos"), end);
    EXPECT_GE(end, 3.5);
    EXPECT_EQ(play->text(), QStringLiteral(u"播放"));
    expectFocusOn(play);
  }
}

// A 90-second lesson: the arrows move the seek bar by 5 seconds, PageUp and PageDown by 30, and
// the player follows.
TEST_F(CoursePageKeysTest, TheSeekBarsKeysStepSeconds) {
  makeToneAudio(QDir(media->path()).filePath("long.m4a"), 90.0);
  f.service.on("GET", "/api/v1/courses/1",
               FakeAnswer(200, courseSampleDetail(*sample, 1).replace("/media/greeting.mp4", "/media/long.m4a")));
  CourseDetailPage* page = openActive({1280, 720});
  auto* seek = in<QSlider>(page, "course-media-seek");
  ASSERT_TRUE(waitUntil([&] { return seek->maximum() >= 89000; }, 10000)) << seek->maximum();
  in(page, "course-media-speed")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 5 && focused() != seek; ++i) press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), seek) << nameOf(focused());
  struct Step {
    Qt::Key key;
    int seconds;
  };
  const Step steps[] = {{Qt::Key_Right, 5}, {Qt::Key_Right, 10}, {Qt::Key_PageUp, 40},
                        {Qt::Key_Left, 35}, {Qt::Key_PageDown, 5}, {Qt::Key_Home, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.seconds);
    press(step.key);
    EXPECT_EQ(seek->value(), step.seconds * 1000);
    EXPECT_EQ(focused(), seek) << nameOf(focused());
    EXPECT_TRUE(inView(seek));
    ASSERT_TRUE(waitUntil([&] { return std::abs(libraries.engineValue("time-pos") - step.seconds) < 0.2; }, 10000))
        << "the player is at " << libraries.engineValue("time-pos");
    EXPECT_EQ(in<QLabel>(page, "course-media-seek-label")->text(), QStringLiteral(u"%1 秒").arg(step.seconds));
  }
}

// The course's favourite fails while the page is scrolled to its end: the failure is brought
// into view, and the focus is back on the favourite button.
TEST_F(CoursePageKeysTest, AFavouritesFailureIsShownInView) {
  CourseDetailPage* page = openActive({1280, 720});
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  f.service.on("POST", "/api/v1/courses/1/favorite", 500, R"({"code":"BOOM"})");
  QWidget* favorite = page->findChild<AppBar*>()->findChild<QWidget*>(QStringLiteral("course-favorite"));
  favorite->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return page->error().has_value() && !page->busy(); }));
  QWidget* error = in(page, "course-error");
  ASSERT_TRUE(waitUntil([&] { return error->isVisible() && inView(error); })) << "the failure is out of view";
  EXPECT_TRUE(waitUntil([&] { return focused() == favorite; })) << nameOf(focused());
}

// After each answer the focus is where the learner goes on, in view: on the control that acted
// while the sentence stays open, on "下一句" once it is answered right. In a small window, where
// the practice runs below the fold.
TEST_F(CoursePageKeysTest, AfterAnAnswerTheFocusIsWhereTheLearnerGoesOnInView) {
  CourseDetailPage* page = openActive({800, 600});
  CoursePractice* practice = page->practice();
  ASSERT_NE(practice, nullptr);
  const auto tabTo = [&](QWidget* target) {
    for (int i = 0; i < 60 && focused() != target; ++i) press(Qt::Key_Tab);
    ASSERT_EQ(focused(), target) << nameOf(focused());
    ASSERT_TRUE(inView(target)) << nameOf(target);
  };
  const auto focusedInView = [&](QWidget* expected) {
    ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
    QTest::qWait(10);  // the reveal runs once the layouts have placed the control
    ASSERT_EQ(focused(), expected) << nameOf(focused());
    EXPECT_TRUE(inView(expected)) << nameOf(expected) << " has the focus out of view";
  };
  auto* next = in<QPushButton>(practice, "practice-next");
  auto* submit = in<QPushButton>(practice, "practice-submit");

  // Typing: a wrong answer keeps the field, a right one goes on to "下一句".
  in(page, "course-lessons")->setFocus(Qt::TabFocusReason);
  tabTo(in(practice, "practice-mode-typing"));
  press(Qt::Key_Space);
  auto* input = in<QLineEdit>(practice, "practice-input");
  tabTo(input);
  QTest::keyClicks(input, QStringLiteral("Good evening"));
  press(Qt::Key_Return);
  focusedInView(input);
  EXPECT_EQ(in<QLabel>(practice, "practice-verdict")->text(), QStringLiteral(u"与参考表达不同，再比较一下"));
  press(Qt::Key_Escape);
  ASSERT_EQ(input->text(), QString());
  QTest::keyClicks(input, QStringLiteral("Good morning, everyone."));
  press(Qt::Key_Return);
  focusedInView(next);
  // On the last sentence "下一句" shuts: the field takes the focus for the next answer.
  press(Qt::Key_Space);
  ASSERT_EQ(practice->index(), 1);
  focusedInView(input);

  // Word order: removing the last chosen tile keeps the focus on the tiles, picking the last word
  // hands it to "提交答案" in view, and a right answer goes on to "下一句".
  tabTo(in(practice, "practice-mode-order"));
  press(Qt::Key_Space);
  ASSERT_EQ(practice->mode(), QStringLiteral("order"));
  ASSERT_EQ(practice->index(), 0);
  const auto tile = [&](int word) { return in(practice, QStringLiteral("practice-tile-%1").arg(word)); };
  tabTo(tile(practice->tiles().first()));
  const int first = practice->tiles().first();
  press(Qt::Key_Space);
  ASSERT_EQ(practice->picked(), QList<int>{first});
  QWidget* chosen = in(practice, QStringLiteral("practice-picked-%1").arg(first));
  for (int i = 0; i < 20 && focused() != chosen; ++i) press(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(focused(), chosen) << nameOf(focused());
  press(Qt::Key_Space);
  ASSERT_TRUE(practice->picked().isEmpty());
  QTest::qWait(10);
  ASSERT_EQ(focused(), tile(first)) << "the removed word's tile takes the focus: " << nameOf(focused());
  EXPECT_TRUE(inView(tile(first)));
  for (int word = 0; word < practice->words().size(); ++word) {
    tabToTile(practice, word);
    ASSERT_EQ(focused(), tile(word)) << nameOf(focused());
    press(Qt::Key_Space);
  }
  focusedInView(submit);
  press(Qt::Key_Return);
  focusedInView(next);
  EXPECT_EQ(in<QLabel>(practice, "practice-verdict")->text(), QStringLiteral(u"独立答对了"));
}

// "完成本课" stays shut once the lesson is complete: the focus goes on to "下一课", in view.
TEST_F(CoursePageKeysTest, CompletingALessonHandsTheFocusToTheNextLesson) {
  CourseDetailPage* page = openActive({800, 600});
  auto* complete = in<QPushButton>(page, "course-complete");
  in(page, "course-lessons")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 80 && focused() != complete; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), complete) << nameOf(focused());
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return page->notice() == QStringLiteral(u"本课学习已完成") && !page->busy(); }));
  QTest::qWait(10);
  QWidget* next = in(page, "course-next");
  ASSERT_EQ(focused(), next) << nameOf(focused());
  EXPECT_TRUE(inView(next));
}

// A guest's "登录收藏本句" opens the sign-in page: Esc leaves its field for the page, and the next
// Esc goes back to the course, the focus on the page again.
TEST_F(CoursePageKeysTest, EscOnTheSignInOpenedToCollectGoesBackToTheCourse) {
  f.startSignedOut({1280, 720});
  QApplication::setActiveWindow(f.view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
  CourseDetailPage* page = openDetail();
  auto* collect = in<QPushButton>(page->practice(), "practice-collect");
  ASSERT_EQ(collect->text(), QStringLiteral(u"登录收藏本句"));
  collect->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return f.top()->objectName() == "login-page" && focused() && f.top()->isAncestorOf(focused()); }));
  QWidget* login = f.top();
  press(Qt::Key_Escape);
  EXPECT_EQ(focused(), login) << "the field lets go to the page: " << nameOf(focused());
  EXPECT_EQ(f.top(), login);
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return f.top() == page; })) << "Esc went back";
  ASSERT_TRUE(waitUntil([&] { return focused() && (focused() == page || page->isAncestorOf(focused())); }))
      << nameOf(focused());
}

// Esc in the answer field, as on the study screen: it clears the answer, then leaves the field for
// the page (its title ringed), then goes back from the course.
TEST_F(CoursePageKeysTest, EscInTheAnswerFieldClearsThenLeavesItThenGoesBack) {
  CourseDetailPage* page = openActive({1280, 720});
  CoursePractice* practice = page->practice();
  in(page, "course-lessons")->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 40 && focused() != in(practice, "practice-mode-typing"); ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), in(practice, "practice-mode-typing")) << nameOf(focused());
  press(Qt::Key_Space);
  auto* input = in<QLineEdit>(practice, "practice-input");
  for (int i = 0; i < 20 && focused() != input; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focused(), input) << nameOf(focused());
  QTest::keyClicks(input, QStringLiteral("Good"));
  press(Qt::Key_Escape);
  EXPECT_EQ(input->text(), QString());
  EXPECT_EQ(focused(), input);
  press(Qt::Key_Escape);
  ASSERT_EQ(focused(), page) << nameOf(focused());
  EXPECT_TRUE(page->findChild<AppBar*>()->findChild<QWidget*>(QStringLiteral("app-bar-title-focus"))->isVisible());
  const QPointer<CourseDetailPage> left = page;
  press(Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return f.top() != left.data(); })) << "Esc went back from the course";
}
