// The classic study view and its tools on the real screen: the tool bracket for every screen the
// menu opens, the offset and note dialogs, the dictation input's modes and soft keyboard, the
// side panel's place by width, and pictures of the view with a real film.

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "learning_page_fixture.h"
#include "mpv_video_view.h"
#include "real_film.h"
#include "support/screenshot_dir.h"
#include "study/screens/local_study_view_p.h"

namespace {

// Adds helpers to the learning page fixture for finding dialogs and pressing buttons by object
// name.
class StudyViewTest : public LearningPageTest {
 protected:
  // Polls until a visible widget with this object name appears, either as a top-level window or as
  // a child of the study page. Returns nullptr if none shows before qWaitFor's default timeout, or
  // if the widget is not a T.
  template <class T = QDialog>
  T* openDialogNamed(const QString& name) {
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible()) found = qobject_cast<T*>(widget);
      if (!found) found = study->findChild<T*>(name);
      return found && found->isVisible();
    });
    return found;
  }
  // A missing button fails the test, but ASSERT_TRUE in this void helper only returns from the
  // helper, so the caller carries on.
  void click(QWidget* root, const QString& name) {
    auto* button = root->findChild<QAbstractButton*>(name);
    ASSERT_TRUE(button) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  LocalLegacyLearningInput* input() const { return study->findChild<LocalLegacyLearningInput*>(); }
};

// Two short cues, one second apart.
const QList<LocalSubtitle> kCues = {LocalSubtitle(1000, 3000, QStringLiteral("Hello there")),
                                    LocalSubtitle(4000, 6000, QStringLiteral("Good night"))};

// Non-ASCII text (a curly apostrophe, an accented letter) with a translation line, for typing and
// for bilingual display.
const QList<LocalSubtitle> kBilingual = {
    LocalSubtitle(500, 2500, QStringLiteral("Don’t stop at the café"), QStringLiteral("别在咖啡馆停下")),
    LocalSubtitle(3000, 5000, QStringLiteral("Keep going"), QStringLiteral("继续走"))};

// Each tool is opened from a fresh fixture; TearDown and SetUp at the end of each pass rebuild the
// page, so one tool's state cannot reach the next.
TEST_F(StudyViewTest, EveryToolScreenOpensAndReturnsWithKeysIgnoredMeanwhile) {
  for (const char* tool : {"export", "review", "history", "notebook", "ai"}) {
    SCOPED_TRACE(tool);
    openStudy(import(kCues));
    (void)study->learningTool(tool);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != study; }));
    EXPECT_TRUE(session().toolOpen());
    // While a tool screen is up, the session declines page and input keys; false means the key was
    // not handled.
    EXPECT_FALSE(session().pageKey(Qt::Key_Space, false));
    EXPECT_FALSE(session().inputKey(Qt::Key_Tab));
    // A second tool cannot open over it.
    QWidget* screen = navigator->topPage();
    (void)study->learningTool("review");
    // Gives a second tool time to appear if it were going to, before checking the top page is
    // unchanged.
    QTest::qWait(20);
    EXPECT_EQ(navigator->topPage(), screen);
    navigator->pop(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
    EXPECT_EQ(navigator->topPage(), study.data());
    TearDown();
    SetUp();
  }
}

// Completes the only sentence while the review screen covers the study page.
TEST_F(StudyViewTest, ACompletionOwedDuringAToolIsShownAfterIt) {
  openStudy(import({LocalSubtitle(1000, 3000, QStringLiteral("Only"))}));
  (void)study->learningTool("review");
  ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() != study; }));
  session().complete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().finished(); }));
  // The completion dialog must wait until the tool closes, even though the session already counts
  // as finished.
  QTest::qWait(20);
  EXPECT_FALSE(session().completionShown());
  navigator->pop(navigator->topPage());
  auto* dialog = openDialogNamed("local-completion-dialog");
  ASSERT_TRUE(dialog);
  // Closes the dialog, so it does not remain open for the next test.
  click(dialog, "local-continue-review");
}

// The completion title's 🎉 is drawn by the colour emoji face, not as a missing-glyph box (which
// the title's white text colour would draw), in both layouts' themes.
TEST_F(StudyViewTest, TheCompletionTitlesEmojiIsDrawnInColour) {
  // Sets each layout's theme before opening the study page, so the dialog takes that theme.
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(localMediaLayoutName(layout).toStdString());
    theme = layout;
    openStudy(import({LocalSubtitle(1000, 3000, QStringLiteral("Only"))}));
    session().complete();
    auto* dialog = openDialogNamed("local-completion-dialog");
    ASSERT_TRUE(dialog);
    auto* title = dialog->findChild<QLabel*>("dialog-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("🎉 恭喜完成！"));
    // Grabs only the title's area of the dialog.
    const QImage shot = dialog->grab(QRect(title->mapTo(dialog, QPoint()), title->size())).toImage();
    // Only the columns as wide as the emoji in the title's font are examined.
    const int emoji = title->fontMetrics().horizontalAdvance(QStringLiteral("🎉"));
    int coloured = 0;
    int drawn = 0;
    // The top-right pixel of the grab is taken as the background; any pixel differing from it
    // counts as drawn.
    const QColor ground = shot.pixelColor(shot.width() - 1, 0);
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < std::min(emoji, shot.width()); ++x) {
        const QColor pixel = shot.pixelColor(x, y);
        if (pixel == ground) continue;
        ++drawn;
        // A pixel counts as coloured when its HSV saturation exceeds 120 and its value exceeds 90,
        // on 0 to 255 scales; white text has almost no saturation.
        if (pixel.hsvSaturation() > 120 && pixel.value() > 90) ++coloured;
      }
    }
    ASSERT_GT(drawn, 20) << "something is drawn where the emoji stands";
    // More than a third of the drawn pixels must be coloured. For example, 60 drawn pixels need at
    // least 21 coloured ones.
    EXPECT_GT(coloured, drawn / 3) << coloured << " of " << drawn << " pixels coloured";
    click(dialog, "local-continue-review");
    TearDown();
    SetUp();
  }
}

// Starts 50 ms below the limit. The steps are 100 ms, as fifteen earlier presses from zero giving
// -1.5 s shows, so one later press gives 599950 + 100 = 600050, shown clamped as +600.0 s.
TEST_F(StudyViewTest, TheOffsetDialogStepsClampsResetsAndApplies) {
  openStudy(import(kCues));
  session().update(session().item().copyWith({.subtitleOffsetMs = 599950}));
  (void)study->adjustOffset();
  auto* dialog = openDialogNamed("local-offset-dialog");
  ASSERT_TRUE(dialog);
  auto* value = dialog->findChild<QLabel*>("local-offset-value");
  click(dialog, "local-offset-later");
  EXPECT_EQ(value->text(), "+600.0 秒");
  click(dialog, "local-offset-reset");
  EXPECT_EQ(value->text(), "+0.0 秒");
  for (int i = 0; i < 15; ++i) click(dialog, "local-offset-earlier");
  EXPECT_EQ(value->text(), "-1.5 秒");
  click(dialog, "dialog-accept");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
  idle();
  // Only the accepted value reaches the store, checked once the tool has closed and the page is
  // idle.
  EXPECT_EQ(storedItem(session().item().id()).subtitleOffsetMs(), -1500);

  (void)study->adjustOffset();
  dialog = openDialogNamed("local-offset-dialog");
  ASSERT_TRUE(dialog);
  click(dialog, "local-offset-reset");
  click(dialog, "dialog-reject");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
  EXPECT_EQ(session().item().subtitleOffsetMs(), -1500);
}

// The stored note is 4010 characters, over what the field lets one type. It is shown whole, but
// typing into it adds nothing.
TEST_F(StudyViewTest, TheNoteStopsTypingAtItsLimitButKeepsALongerStoredNote) {
  const QString longNote(4010, QLatin1Char('n'));
  auto item = import(kCues);
  item = item.copyWith({.notes = LocalMediaItem::IndexTexts{{0, longNote}}});
  awaitTask(store.save(item));
  openStudy(item);
  (void)study->editNote();
  auto* dialog = openDialogNamed("local-note-dialog");
  ASSERT_TRUE(dialog);
  auto* field = dialog->findChild<QPlainTextEdit*>("local-note-field");
  EXPECT_EQ(field->toPlainText(), longNote);
  QTest::keyClicks(field, "more");
  EXPECT_EQ(field->toPlainText().size(), 4010);
  field->clear();
  // Surrounding spaces are trimmed when the note is accepted.
  QTest::keyClicks(field, "  a word to remember  ");
  click(dialog, "dialog-accept");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
  idle();
  EXPECT_EQ(storedItem(item.id()).notes().value(0), "a word to remember");
}

// The tooltips read hidden, soft keyboard, system input method, then hidden again, so three modes
// cycle.
TEST_F(StudyViewTest, TheInputModesCycleAndTheSoftKeyboardTypesWithoutTakingTheFocus) {
  openStudy(import(kCues));
  QLineEdit* field = wordField();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  auto* mode = study->findChild<QToolButton*>("local-input-mode");
  QStringList tips{mode->toolTip()};
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(mode, Qt::LeftButton);
    tips << mode->toolTip();
  }
  EXPECT_EQ(tips, (QStringList{"输入模式：隐藏", "输入模式：软键盘", "输入模式：系统输入法", "输入模式：隐藏"}));
  // A fourth click moves from hidden to the soft keyboard, which the input numbers as mode 2.
  QTest::mouseClick(mode, Qt::LeftButton);
  ASSERT_EQ(input()->mode(), 2);
  auto* keyboard = study->findChild<LegacySoftKeyboard*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard->isVisible() && field->hasFocus(); }));
  // Each soft key types into the field and into the session's input while the field keeps the
  // focus.
  for (const char* key : {"h", "e", "l", "l", "o"}) click(keyboard, QStringLiteral("local-soft-key-") + key);
  EXPECT_EQ(field->text(), "hello");
  EXPECT_EQ(session().input(), "hello");
  EXPECT_TRUE(field->hasFocus());
  // Submitting checks the typed word: the result label shows it with a tick, and it joins the
  // found words.
  click(keyboard, "local-word-submit");
  EXPECT_TRUE(QTest::qWaitFor([&] { return study->findChild<QLabel*>("local-answer-result")->text() == "hello ✓"; }));
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(session().foundWords(), QSet<QString>{"hello"});
}

// The soft keyboard's typing and backspace edit the field the way a key press would, replacing a
// selection and removing whole characters.
TEST_F(StudyViewTest, SoftKeysReplaceTheSelectionAndBackspaceTakesAWholeCharacter) {
  openStudy(import(kCues));
  QLineEdit* field = wordField();
  LocalLegacyLearningInput* in = input();
  field->setText("book");
  field->setSelection(0, 3);
  // With "boo" selected in "book", typing "k" replaces the selection: "k" + "k" gives "kk", with
  // the cursor after the typed letter.
  in->type("k");
  EXPECT_EQ(field->text(), "kk");
  EXPECT_EQ(field->cursorPosition(), 1);
  // The thumbs-up with a skin-tone modifier is two code points, four UTF-16 units, yet one
  // backspace removes it all.
  field->setText(QStringLiteral("a👍🏽"));
  field->setCursorPosition(int(field->text().size()));
  in->backspace();
  EXPECT_EQ(field->text(), "a");
  field->setCursorPosition(0);
  // At the start of the text, backspace removes nothing.
  in->backspace();
  EXPECT_EQ(field->text(), "a");
}

TEST_F(StudyViewTest, BandsAndKeyboardFollowTheUsableHeight) {
  struct Case {
    int mode;
    double usable;
    int keyboard;
    double band;
  };
  // In mode 2, each case has band = (usable - keyboard) / 3: (300 - 180) / 3 = 40, (200 - 130) / 3
  // ≈ 23.33, (500 - 260) / 3 = 80. Modes 1 and 3 show no keyboard and a band of 100.
  for (const Case& c : {Case{2, 300, 180, 40}, Case{2, 200, 130, 70.0 / 3 * 1}, Case{2, 500, 260, 80},
                        Case{3, 400, 0, 100}, Case{1, 300, 0, 100}}) {
    EXPECT_EQ(LocalLegacyLearningInput::keyboardHeight(c.mode, c.usable), c.keyboard) << c.usable;
    EXPECT_NEAR(LocalLegacyLearningInput::bandHeight(c.mode, c.usable), c.band, 0.01) << c.usable;
  }
}

TEST_F(StudyViewTest, TypingEveryWordCompletesTheSentenceAndRevealingCountsAnError) {
  openStudy(import(kBilingual));
  QLineEdit* field = wordField();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  // Repeat practice is turned on before the reveal below.
  session().changeRepeat(true);
  // Revealing while practising counts one error.
  QTest::keyClick(field, Qt::Key_Tab);
  // The reveal marks sentence 0 wrong and counts one error in its history.
  EXPECT_TRUE(session().item().wrong().contains(0));
  EXPECT_EQ(session().item().history().value(0).errors(), 1);
  // A second Tab precedes typing; the final check shows the error count still at 1 afterwards.
  QTest::keyClick(field, Qt::Key_Tab);
  for (const QString& word : {QStringLiteral("Don’t"), QStringLiteral("stop"), QStringLiteral("at"),
                              QStringLiteral("the"), QStringLiteral("café")}) {
    // Typed one character at a time; QTest's key clicks know ASCII only.
    for (const QChar ch : word) {
      // A key event carrying only text, with key code 0, lets the field insert characters outside
      // ASCII.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(field, &press);
    }
    // Space after each word submits it.
    QTest::keyClick(field, Qt::Key_Space);
  }
  // Completing the sentence either masters it or moves on to sentence 1, whichever is seen first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().item().mastered().contains(0) || session().index() == 1; }));
  idle();
  EXPECT_EQ(session().item().history().value(0).errors(), 1);
}

// The panel docks beside the player at widths of 600 and above, and floats over it with a scrim
// below 600. The controls split into two rows at 800 x 600 and 600 x 700, but not at 1280 x 720.
TEST_F(StudyViewTest, TheSidePanelDocksFromSixHundredPixelsAndFloatsBelow) {
  struct Case {
    QSize size;
    bool overlay;
    bool twoRows;
  };
  for (const Case& c : {Case{{1280, 720}, false, false}, Case{{800, 600}, false, true}, Case{{599, 700}, true, false},
                        Case{{600, 700}, false, true}}) {
    SCOPED_TRACE(c.size.width());
    openStudy(import(kCues), c.size);
    QWidget* column = study->findChild<QWidget*>("local-player-column");
    QWidget* panel = study->findChild<QWidget*>("local-sidebar");
    QWidget* scrim = study->findChild<QWidget*>("local-sidebar-scrim");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }));
    EXPECT_EQ(scrim->isVisible(), c.overlay);
    if (c.overlay) {
      // Floating, the panel takes no width from the player column.
      EXPECT_EQ(column->width(), study->width());
      // A tap on the darkened player closes the panel and keeps the rail.
      QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(10, 10));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }));
      EXPECT_TRUE(study->findChild<QWidget*>("local-sidebar-rail")->isVisible());
    } else {
      // Docked, the column, the panel and 54 px more add up to the page's width.
      EXPECT_EQ(column->width() + panel->width() + 54, study->width());
    }
    // A missing divider counts as one row.
    EXPECT_EQ(study->findChild<QWidget*>("local-controls-divider") != nullptr &&
                  study->findChild<QWidget*>("local-controls-divider")->isVisible(),
              c.twoRows);
    TearDown();
    SetUp();
  }
}

// Pressing the shown tab's button closes the panel, pressing it again reopens it, and another tab
// switches to that tab. The toggle then hides the rail itself.
TEST_F(StudyViewTest, RailTabsOpenCloseAndSwitchThePanel) {
  openStudy(import(kCues));
  QWidget* panel = study->findChild<QWidget*>("local-sidebar");
  press("local-sidebar-3");  // the tab already shown: closes
  EXPECT_FALSE(session().sidebarOpen());
  press("local-sidebar-3");
  EXPECT_TRUE(session().sidebarOpen());
  press("local-sidebar-0");
  EXPECT_EQ(session().sidebarTab(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }));
  press("local-sidebar-toggle");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !study->findChild<QWidget*>("local-sidebar-rail")->isVisible(); }));
}

// A window too short for the five tabs scrolls them under the chevron, so the last tab can be
// brought into view with the wheel and pressed.
TEST_F(StudyViewTest, ARailTooShortForItsTabsScrollsThem) {
  // At 260 px high, the rail is shorter than the tabs need.
  openStudy(import(kCues), {900, 260});
  auto* rail = study->findChild<QWidget*>("local-sidebar-rail");
  auto* last = study->findChild<QToolButton*>("local-sidebar-4");
  auto* chevron = study->findChild<QToolButton*>("local-sidebar-chevron");
  ASSERT_TRUE(rail && last && chevron);
  // The rail must be shorter than 5 x 56 + 48 = 328 px, or there would be nothing to scroll.
  ASSERT_LT(rail->height(), 5 * 56 + 48);
  // Maps a widget's rectangle into rail coordinates, so it can be compared with the rail and the
  // chevron.
  const auto placeIn = [&](QWidget* w) { return QRect(w->mapTo(rail, QPoint(0, 0)), w->size()); };
  EXPECT_TRUE(rail->rect().contains(placeIn(chevron)));
  auto* tabs = study->findChild<QScrollArea*>("local-sidebar-tabs");
  ASSERT_TRUE(tabs) << "the tabs do not scroll";
  // Sends up to ten downward wheel notches (angle delta -120), stopping as soon as the last tab no
  // longer overlaps the chevron.
  for (int turn = 0; turn < 10 && placeIn(last).intersects(placeIn(chevron)); ++turn) {
    const QPoint at(tabs->viewport()->width() / 2, 20);
    QWheelEvent wheel(at, tabs->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(tabs->viewport(), &wheel);
    QTest::qWait(10);
  }
  EXPECT_TRUE(rail->rect().contains(placeIn(last)));
  EXPECT_FALSE(placeIn(last).intersects(placeIn(chevron)));
  // The scrolled-in last tab accepts a click and becomes tab 4, while the chevron stays inside the
  // rail.
  QTest::mouseClick(last, Qt::LeftButton);
  EXPECT_EQ(session().sidebarTab(), 4);
  EXPECT_TRUE(rail->rect().contains(placeIn(chevron)));
}

// With one cue, there is no neighbour to move to, merge with, or fall back on after a delete; only
// a split is possible.
TEST_F(StudyViewTest, OneCueOffersSplitButNotMergeOrDelete) {
  openStudy(import({LocalSubtitle(1000, 3000, QStringLiteral("Only one here"))}));
  press("local-timing-toggle");
  ASSERT_TRUE(QTest::qWaitFor([&] { return study->findChild<QWidget*>("local-timing-panel")->isVisible(); }));
  EXPECT_FALSE(study->findChild<QToolButton*>("local-previous")->isEnabled());
  EXPECT_FALSE(study->findChild<QToolButton*>("local-next-sentence")->isEnabled());
  EXPECT_FALSE(study->findChild<QToolButton*>("local-subtitle-merge")->isEnabled());
  EXPECT_FALSE(study->findChild<QToolButton*>("local-subtitle-delete")->isEnabled());
  EXPECT_TRUE(study->findChild<QToolButton*>("local-subtitle-split")->isEnabled());
  // The times show as minutes, seconds and milliseconds: 1000 ms is 0:01.000.
  EXPECT_EQ(study->findChild<QLabel*>("local-cue-times")->text(), "0:01.000 → 0:03.000");
  // The timing panel takes the focus in the word field's place; the page's keys still come first.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "local-cue-start-earlier";
  }));
  // F4 is handled by the page even with the focus on a timing button, and hides the video.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
  EXPECT_FALSE(session().videoVisible());
}

TEST_F(StudyViewTest, DelayAndSpeedListTheCurrentValueOnce) {
  auto item = import(kCues);
  // Saved speed 0.8 and delay 4 must each appear once in their lists, in order.
  item = item.copyWith({.speed = 0.8, .repeatDelaySeconds = 4});
  awaitTask(store.save(item));
  openStudy(item);
  press("local-timing-toggle");
  auto* delay = study->findChild<QComboBox*>("local-repeat-delay");
  auto* speed = study->findChild<QComboBox*>("local-media-speed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return speed->count() > 0 && speed->isVisible(); }));
  QStringList delays, speeds;
  for (int i = 0; i < delay->count(); ++i) delays << delay->itemText(i);
  for (int i = 0; i < speed->count(); ++i) speeds << speed->itemText(i);
  EXPECT_EQ(delays, (QStringList{"0秒", "1秒", "2秒", "3秒", "4秒", "5秒", "10秒"}));
  EXPECT_EQ(speeds, (QStringList{"播放速度 0.5x", "播放速度 0.75x", "播放速度 0.8x", "播放速度 1.0x", "播放速度 1.25x",
                                 "播放速度 1.5x", "播放速度 2.0x"}));
  // localStudyTime shows minutes and seconds below an hour, and adds hours above it: 3723000 ms =
  // 3723 s = 1 h 2 min 3 s, shown as 1:02:03.
  EXPECT_EQ(localStudyTime(5000), "0:05");
  EXPECT_EQ(localStudyTime(750000), "12:30");
  EXPECT_EQ(localStudyTime(3723000), "1:02:03");
}

// Pictures of the view with a real film and a bilingual subtitle, for looking at by eye
// (MIREVALE_SCREENSHOT_DIR); every visible control stays inside the page.
TEST_F(StudyViewTest, TheClassicViewWithARealFilmFitsEverySize) {
  // Runs only where ffmpeg is present, which the real film needs.
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  const LocalMediaPlaybackFactory real = engine.factory();
  // The real factory is installed again after each TearDown below, so every size plays the film.
  // The final SetUp leaves the fixture ready for gtest's own TearDown.
  setLocalMediaPlaybackFactory(real);
  const LocalMediaItem item = importRealFilm(support, store, kBilingual);
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  struct Shot {
    QSize size;
    bool panel;
    bool keyboard;
  };
  for (const Shot& shot : {Shot{{1280, 720}, false, false}, Shot{{1280, 720}, true, true},
                           Shot{{1920, 1080}, false, true}, Shot{{1920, 1080}, true, false},
                           Shot{{800, 600}, true, true}, Shot{{800, 600}, false, false}}) {
    openStudy(item, shot.size);
    // Tab 3 is shown whenever the panel opens.
    session().setSidebar({.visible = true, .open = shot.panel, .tab = 3});
    // One click on the mode button, starting from hidden, turns on the soft keyboard.
    if (shot.keyboard) QTest::mouseClick(study->findChild<QToolButton*>("local-input-mode"), Qt::LeftButton);
    session().seekSentence(0, false);
    (void)QTest::qWaitFor([&] { return session().positionMs() >= 500; }, 5000);
    session().showOriginal(true);
    session().setTranslationVisible(true);
    QTest::qWait(300);
    const QRect page = study->rect();
    // Every visible button must lie wholly inside the page at this size.
    for (auto* widget : study->findChildren<QAbstractButton*>()) {
      if (!widget->isVisible()) continue;
      const QRect box(widget->mapTo(study, QPoint(0, 0)), widget->size());
      EXPECT_TRUE(page.contains(box)) << widget->objectName().toStdString() << " at " << shot.size.width();
    }
    // Pictures are written only when the directory variable is set, named like
    // classic-1280x720-panel-keyboard.png.
    if (!dir.isEmpty())
      navigator->grab().save(QDir(QString::fromLocal8Bit(dir))
                                 .filePath(QStringLiteral("classic-%1x%2%3%4.png")
                                               .arg(shot.size.width())
                                               .arg(shot.size.height())
                                               .arg(shot.panel ? "-panel" : "")
                                               .arg(shot.keyboard ? "-keyboard" : "")));
    TearDown();
    setLocalMediaPlaybackFactory(real);
  }
  SetUp();
}

// The study screen draws its own lines: the subtitles a film carries stay off its picture (the
// course player shows them).
TEST_F(StudyViewTest, TheFilmsOwnSubtitlesStayOffTheStudyPicture) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  setLocalMediaPlaybackFactory(engine.factory());
  loadTestIconFont(support);
  QDir().mkpath(support.filePath("outside"));
  const QString film = support.filePath("outside/film.mkv");
  // A 6-second, 640 x 360 film carrying that subtitle line; the study uses the bilingual cues
  // instead.
  makeSubtitledVideo(film, QStringLiteral("SUBTITLE LINE SHOWN"), 6.0, 640, 360);
  LocalMediaItem item =
      awaitTask(store.importFileResult({}, "film.mkv", film, {.subtitles = kBilingual})).item;
  // A zero repeat delay keeps playback going past the first cue.
  awaitTask(store.save(item.copyWith({.repeatDelaySeconds = 0})));
  theme = LocalMediaLayout::classic;
  openStudy(item, {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  auto* frame = study->findChild<QWidget*>("local-video-frame");
  ASSERT_TRUE(frame);
  session().seekSentence(0, false);
  (void)QTest::qWaitFor([&] { return session().positionMs() >= 500; }, 5000);
  // The picture as the window shows it, where the film's frame stands.
  const auto picture = [&] {
    // The frame's rectangle in the navigator's coordinates, cut from a grab of the whole window.
    const QRect area(frame->mapTo(navigator.get(), QPoint(0, 0)), frame->size());
    return navigator->grab().toImage().copy(area);
  };
  SubtitleInk ink;
  // Waits up to 10 s until the film's count from subtitleInk passes 10000, so the film is known to
  // be showing before the white counts are judged.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    ink = subtitleInk(picture());
    return ink.film > 10000;
  }, 10000)) << "the film never showed";
  QTest::qWait(300);
  const QImage shown = picture();
  // Always saved, so the picture can be looked at after a failure.
  shown.save(QDir(screenshotDir()).filePath("study-video-no-subtitles.png"));
  ink = subtitleInk(shown);
  EXPECT_GT(ink.film, 10000);
  // Both white counts must be zero while the film shows.
  EXPECT_EQ(ink.lowerWhite, 0);
  EXPECT_EQ(ink.upperWhite, 0);
}

// Share of the pixels in `area` brighter than a dark grey, and the mean of their brightest channel.
struct Light {
  // Fraction of the sampled pixels, from 0 to 1.
  double share = 0;
  // Mean of the brightest channel, from 0 to 255.
  double mean = 0;
};

// Samples every second pixel in both directions, so a 10 x 10 area gives 25 samples. QRect's right
// and bottom are inclusive, hence the <= bounds. A pixel counts as light when its brightest
// channel exceeds 60.
Light lightIn(const QImage& image, QRect area) {
  Light light;
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QRgb p = image.pixel(x, y);
      const int top = std::max({qRed(p), qGreen(p), qBlue(p)});
      light.share += top > 60;
      light.mean += top;
      ++count;
    }
  // An area with no samples leaves both values at 0 instead of dividing by zero.
  if (count) light = {light.share / count, light.mean / count};
  return light;
}

// The mask panel covers the lower part of the playing film with near-black on every path the
// frames take; toggled off, the film shows there (so it is the mask that darkens it, not a black
// picture).
TEST_F(StudyViewTest, TheMaskPanelCoversTheFilmUnderItOnEveryPath) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  const LocalMediaPlaybackFactory real = engine.factory();
  const LocalMediaItem item = importRealFilm(support, store, kBilingual);
  for (const char* renderer : {"sw", "gl", "gpu"}) {
    SCOPED_TRACE(renderer);
    // The GPU path needs a window system (the run on xcb); the software one is the offscreen
    // platform's.
    if ((renderer == std::string_view("gpu")) != VideoViewBox::composesOnGpu() && renderer != std::string_view("gl"))
      continue;
    qputenv("MIREVALE_VIDEO_RENDERER", renderer);
    // Clears the renderer variable when each pass ends, including the continue and any failed
    // assertion.
    const auto unset = qScopeGuard([] { qunsetenv("MIREVALE_VIDEO_RENDERER"); });
    setLocalMediaPlaybackFactory(real);
    openStudy(item, {1280, 720});
    ASSERT_FALSE(HasFatalFailure());
    auto* mask = study->findChild<QWidget*>("local-mask-panel");
    auto* frame = study->findChild<QWidget*>("local-video-frame");
    ASSERT_TRUE(mask && frame);
    // The mask may start hidden, so it is turned on first.
    if (!session().maskVisible()) click(study, "local-mask-toggle");
    ASSERT_TRUE(session().maskVisible());
    session().seekSentence(0, false);
    (void)QTest::qWaitFor([&] { return session().positionMs() >= 500; }, 5000);
    VideoViewBox* box = nullptr;
    // Takes the first direct child of the frame that is a VideoViewBox.
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!box) box = dynamic_cast<VideoViewBox*>(child);
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->framesDrawn() > 0; }, 10000));
    // An OpenGL path that fell back to software drawing is skipped; TearDown runs first, since the
    // pass ends here.
    if (renderer != std::string_view("sw") && box->usesSoftwareRenderer()) {
      std::printf("no OpenGL context here: the OpenGL picture is not checked\n");
      TearDown();
      continue;
    }
    QTest::qWait(200);

    // Inside the mask, clear of its grip; the film above it.
    const QRect maskArea = QRect(mask->mapTo(navigator.get(), QPoint(0, 0)), mask->size()).adjusted(8, 24, -8, -8);
    const QRect frameArea(frame->mapTo(navigator.get(), QPoint(0, 0)), frame->size());
    const QRect filmArea = frameArea.adjusted(8, 8, -8, -mask->height() - 8);
    ASSERT_FALSE(maskArea.isEmpty() || filmArea.isEmpty());
    const QImage masked = navigator->grab().toImage();
    const QByteArray shots = qgetenv("MIREVALE_SCREENSHOT_DIR");
    // Pictures go to the screenshot directory if set, otherwise into the test's support directory.
    const QDir pictures(shots.isEmpty() ? support.filePath(QString()) : QString::fromLocal8Bit(shots));
    masked.save(pictures.filePath(QStringLiteral("mask-over-film-%1.png").arg(renderer)));
    const Light film = lightIn(masked, filmArea), under = lightIn(masked, maskArea);
    // Over 30 % of the film above the mask is light, while under 1 % of the masked area is.
    EXPECT_GT(film.share, 0.3) << film.mean;
    EXPECT_LT(under.share, 0.01) << under.mean;
    // 95 % black over the film.
    EXPECT_LT(under.mean, 16.0);

    // With the mask hidden, the same area must show film, so the darkness came from the mask.
    click(study, "local-mask-toggle");
    ASSERT_FALSE(session().maskVisible());
    QTest::qWait(200);
    const QImage open = navigator->grab().toImage();
    open.save(pictures.filePath(QStringLiteral("film-without-mask-%1.png").arg(renderer)));
    EXPECT_GT(lightIn(open, maskArea).share, 0.3) << lightIn(open, maskArea).mean;
    TearDown();
  }
  // Every pass tears the fixture down, so it is set up once more for gtest's own TearDown.
  SetUp();
}

}  // namespace

namespace {

// Each side-panel tab at 1280 x 720 (pictures in MIREVALE_SCREENSHOT_DIR): the panel fits beside
// the player and the current tab's rail button is the highlighted one.
TEST_F(StudyViewTest, EverySidePanelTabFitsBesideThePlayer) {
  // 300 cues of 1.5 s, 2 s apart, the last spanning 598000 to 599500 ms, so the list tabs have
  // many rows.
  QList<LocalSubtitle> cues;
  for (int i = 0; i < 300; ++i)
    cues.append(LocalSubtitle(i * 2000, i * 2000 + 1500, QStringLiteral("Sentence %1 of a long film, with words").arg(i)));
  openStudy(import(cues), {1280, 720});
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  QWidget* panel = study->findChild<QWidget*>("local-sidebar");
  for (int tab = 0; tab < 5; ++tab) {
    session().setSidebar({.visible = true, .open = true, .tab = tab});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }));
    QTest::qWait(50);
    // geometry().right() is inclusive, hence + 1; the panel must end exactly 54 px before the
    // page's right edge.
    EXPECT_EQ(panel->geometry().right() + 1 + 54, study->width());
    // Tab 3 carries the complete button, which must be visible and usable there.
    if (tab == 3) {
      auto* complete = study->findChild<QPushButton*>("local-complete");
      EXPECT_TRUE(complete->isVisible() && complete->isEnabled());
    }
    if (!dir.isEmpty())
      navigator->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("sidebar-tab-%1.png").arg(tab)));
  }
}

}  // namespace
