// The study screen as a learner meets it: the program's theme on the root as the program sets it,
// keys held down (auto-repeat), the mask grip and the timeline under the mouse, and the sizes of
// the controls, the subtitle lines and the dictation bands in the windows learners use.

#include <QBuffer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionComboBox>

#include "learner_fixture.h"
#include "study/screens/local_study_view_p.h"

namespace {

const QList<LocalSubtitle> kBilingual = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安"))};

// Height of the drawn part (alpha above a trace) of a picture with a transparent background.
int inkHeight(const QImage& image) {
  int top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 60) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return bottom < top ? 0 : bottom - top + 1;
}

// Every key the screen acts on, held down: only the first press counts, in the saved history and
// on screen, and no repeat is typed into the word field.
TEST_F(LearnerTest, AHeldKeyActsOnceInTheHistoryAndOnScreen) {
  struct Held {
    const char* name;
    Qt::Key key;
    const char* text;
    bool fromField;  // else the page has the focus
    // The session, the word field and the item as it was before the key.
    std::function<void(LocalMediaStudySession&, QLineEdit*, const LocalMediaItem&)> expect;
  };
  const QList<Held> rows = {
      {"Tab", Qt::Key_Tab, "\t", true,
       [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) {
         EXPECT_TRUE(s.originalVisible());
         EXPECT_EQ(s.item().history().value(0).errors(), before.history().value(0).errors() + 1);
         EXPECT_EQ(s.item().history().value(0).attempts(), before.history().value(0).attempts() + 1);
       }},
      {"Space", Qt::Key_Space, " ", true,
       [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) {
         EXPECT_EQ(s.foundWords().size(), 1);
         EXPECT_EQ(field->text(), "");
       }},
      {"1", Qt::Key_1, "1", true,
       [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) {
         EXPECT_TRUE(s.sidebarOpen());
         EXPECT_EQ(s.sidebarTab(), 3);
         EXPECT_EQ(field->text(), "hello");
       }},
      {"F2", Qt::Key_F2, "", true, [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) { EXPECT_NE(s.item().autoSkipGaps(), before.autoSkipGaps()); }},
      {"F4", Qt::Key_F4, "", true, [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) { EXPECT_FALSE(s.videoVisible()); }},
      {"grave", Qt::Key_QuoteLeft, "`", true,
       [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) {
         EXPECT_TRUE(s.translationVisible());
         EXPECT_EQ(field->text(), "hello");
       }},
      {"Space on the page", Qt::Key_Space, " ", false, [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) { EXPECT_TRUE(s.playing()); }},
      {"F4 on the page", Qt::Key_F4, "", false, [](LocalMediaStudySession& s, QLineEdit* field, const LocalMediaItem& before) { EXPECT_FALSE(s.videoVisible()); }},
  };
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    for (const Held& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (layout == LocalMediaLayout::cards ? " (cards)" : " (classic)"));
      if (layout == LocalMediaLayout::cards && !row.fromField) continue;
      const LocalMediaItem item = import(kBilingual);
      openThemed(item, {1280, 720}, layout);
      ASSERT_FALSE(HasFatalFailure());
      session().changeRepeat(true);  // revealing a pending sentence counts as an error
      idle();
      // The same film each row: what it holds from the rows before is the start.
      const LocalMediaItem before = session().item();
      player->take();
      session().setSidebar({.visible = true, .open = false, .tab = 0});
      ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
      // A word in the field: Space submits it, the other keys must leave it as it is.
      if (row.fromField) QTest::keyClicks(field(), "hello");
      if (!row.fromField) {
        study->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return study->hasFocus(); }));
      }
      hold(row.key, row.text, [&](int repeat) {
        SCOPED_TRACE(repeat);
        row.expect(session(), field(), before);
      });
      if (row.key == Qt::Key_Space && !row.fromField) EXPECT_EQ(player->take().count("play"), 1);
      // What was saved holds one reveal (or none), never one per repeat.
      ASSERT_TRUE(awaitTask(session().save()));
      const LocalMediaItem saved = storedItem(item.id());
      EXPECT_EQ(saved.history().value(0).errors(), before.history().value(0).errors() + (row.key == Qt::Key_Tab));
      EXPECT_EQ(saved.autoSkipGaps() != before.autoSkipGaps(), row.key == Qt::Key_F2);
      if (row.key == Qt::Key_Tab) EXPECT_TRUE(shown("local-original"));
      if (row.key == Qt::Key_QuoteLeft) EXPECT_TRUE(shown("local-translation"));
      if (row.key == Qt::Key_F4) EXPECT_FALSE(shown("local-video-area"));
      reopen();
    }
  }
}

// Every dialog of the study screen in both layouts, with the program's theme: each label's
// rendered text stands out from its rendered background by at least 4.5 : 1.
TEST_F(LearnerTest, EveryStudyDialogIsLegibleInBothLayouts) {
  auto expectLegible = [](QDialog* dialog, const char* what) {
    ASSERT_TRUE(dialog) << what;
    QTest::qWait(60);
    const QImage image = dialog->grab().toImage();
    int checked = 0;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const QRect box(label->mapTo(dialog, QPoint(0, 0)), label->size());
      const auto [background, ratio] = renderedContrast(image, box);
      EXPECT_GE(ratio, 4.5) << what << ": " << label->text().toStdString() << " on "
                            << background.name().toStdString();
      ++checked;
    }
    EXPECT_GT(checked, 0) << what;
  };
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  QImage picture(160, 90, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  picture.save(&png, "PNG");
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(layout == LocalMediaLayout::cards ? "cards" : "classic");
    LocalMediaItem item = import(kBilingual);
    const QString name = awaitTask(store.saveScreenshot(item.id(), png.data()));
    item = item.copyWith({.screenshots = LocalMediaItem::IndexTexts{{0, name}, {1, "missing.png"}}});
    awaitTask(store.save(item));
    openThemed(item, {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());

    (void)study->adjustOffset();
    QDialog* offset = openedDialog("local-offset-dialog");
    expectLegible(offset, "offset");
    offset->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));

    (void)study->editNote();
    QDialog* note = openedDialog("local-note-dialog");
    expectLegible(note, "note");
    note->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));

    (void)study->viewScreenshot();
    QDialog* viewer = openedDialog("local-screenshot-dialog");
    expectLegible(viewer, "screenshot");
    viewer->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));

    session().seekSentence(1);
    idle();
    (void)study->viewScreenshot();
    QDialog* unreadable = openedDialog("local-screenshot-dialog");
    ASSERT_TRUE(unreadable);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      auto* text = unreadable->findChild<QLabel*>("local-screenshot-image");
      return text && text->text() == "截图无法读取";
    }));
    expectLegible(unreadable, "unreadable screenshot");
    unreadable->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));

    session().complete(LocalMediaStudySession::Completion::ignore);
    idle();
    session().complete(LocalMediaStudySession::Completion::ignore);
    QDialog* completion = openedDialog("local-completion-dialog");
    expectLegible(completion, "completion");
    // The completion dialog is dark in either layout.
    EXPECT_LT(relativeLuminance(renderedContrast(completion->grab().toImage(), completion->rect()).first), 0.05);
    QTest::mouseClick(completion->findChild<QPushButton*>("local-continue-review"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
    reopen();
  }
}

// The control bar's icons are drawn at their sizes (24, play and pause 32; 18 and 24 in a window
// wider than tall), not squeezed by the theme's padding: the drawn glyph is as tall as the same
// icon painted at that size.
TEST_F(LearnerTest, ControlIconsAreDrawnAtTheirSizes) {
  const QStringList regular = {"local-next-sentence", "local-repeat", "local-video-toggle", "local-original-toggle",
                               "local-translation-toggle", "local-mask-toggle", "local-ignore",
                               "local-timing-toggle"};
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(700, 900)}) {
    SCOPED_TRACE(size.width());
    openThemed(import(kBilingual), size);
    ASSERT_FALSE(HasFatalFailure());
    const bool compact = size.width() > size.height();
    auto expectSize = [&](const QString& key, int expected) {
      auto* button = study->findChild<QToolButton*>(key);
      ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << key.toStdString();
      EXPECT_EQ(button->iconSize(), QSize(expected, expected)) << key.toStdString();
      const int drawn = inkHeight(button->grab().toImage());
      const int painted = inkHeight(button->icon().pixmap(QSize(expected, expected)).toImage());
      EXPECT_NEAR(drawn, painted, 1) << key.toStdString() << " drawn " << drawn << " of " << painted;
    };
    expectSize("local-media-play", compact ? 24 : 32);
    expectSize("local-media-pause", compact ? 24 : 32);
    for (const QString& key : regular) expectSize(key, compact ? 18 : 24);
    reopen();
  }
}

// Showing and hiding the original and the translation moves neither the control bar nor the
// dictation bands, and the band with the typed word stays inside the window, in every input mode
// and window size; the mirrored word of the system-keyboard mode uses the bands' text size.
TEST_F(LearnerTest, TheLinesMoveNothingAndTheTypedWordStaysInTheWindow) {
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    openThemed(import(kBilingual), size);
    ASSERT_FALSE(HasFatalFailure());
    QWidget* bar = study->findChild<QWidget*>("local-controls");
    auto* input = study->findChild<LocalLegacyLearningInput*>();
    const QRect window = navigator->rect();
    for (int mode = 1; mode <= 3; ++mode) {
      input->setMode(mode);
      std::optional<int> barY;
      std::optional<double> bandHeight;
      for (const bool original : {false, true}) {
        for (const bool translation : {false, true}) {
          SCOPED_TRACE(QStringLiteral("mode %1 original %2 translation %3").arg(mode).arg(original).arg(translation)
                           .toStdString());
          session().showOriginal(original);
          session().setTranslationVisible(translation);
          QTest::qWait(40);
          const int y = bar->mapTo(navigator.get(), QPoint(0, 0)).y();
          if (!barY) barY = y;
          EXPECT_EQ(y, *barY);
          const double band = LocalLegacyLearningInput::bandHeight(mode, input->height());
          if (!bandHeight) bandHeight = band;
          EXPECT_EQ(band, *bandHeight);
          QLineEdit* field = input->field();
          const QRect fieldBox(field->mapTo(navigator.get(), QPoint(0, 0)), field->size());
          EXPECT_TRUE(window.contains(fieldBox)) << fieldBox.y() << "+" << fieldBox.height();
          EXPECT_NEAR(field->parentWidget()->height(), band, 1);
          if (mode == 3) {
            auto* mirror = input->findChild<StudyTextBand*>("local-current-input");
            const QRect mirrorBox(mirror->mapTo(navigator.get(), QPoint(0, 0)), mirror->size());
            EXPECT_TRUE(window.contains(mirrorBox));
            field->setFocus();
            QTest::keyClicks(field, "he");
            EXPECT_EQ(mirror->pixelSize(), int(2 * std::clamp(0.6 * band, 12.0, 36.0)));
            field->clear();
            session().setInput(QString());
          }
        }
      }
    }
    reopen();
  }
}

// Dragging the grip up with the mouse enlarges the mask on screen as it moves.
TEST_F(LearnerTest, TheMaskFollowsItsGrip) {
  openThemed(import(kBilingual), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  press("local-mask-toggle");
  QWidget* mask = study->findChild<QWidget*>("local-mask-panel");
  QWidget* grip = study->findChild<QWidget*>("local-video-mask");
  ASSERT_TRUE(QTest::qWaitFor([&] { return mask->isVisible(); }));
  const int frame = mask->parentWidget()->height();
  EXPECT_NEAR(mask->height(), 0.2 * frame, 1);
  const QPoint from = grip->rect().center();
  QTest::mousePress(grip, Qt::LeftButton, {}, from);
  for (int step = 1; step <= 4; ++step) QTest::mouseMove(grip, from - QPoint(0, 10 * step));
  QTest::mouseRelease(grip, Qt::LeftButton, {}, from - QPoint(0, 40));
  EXPECT_NEAR(session().maskRatio(), 0.2 + 40.0 / frame, 0.01);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(mask->height() - session().maskRatio() * frame) <= 1; }))
      << mask->height() << " of " << frame;
  EXPECT_EQ(mask->geometry().bottom(), frame - 1);
}

// A click on the timeline's track (not its knob) seeks there, in both layouts.
TEST_F(LearnerTest, AClickOnTheTimelineSeeksThere) {
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(layout == LocalMediaLayout::cards ? "cards" : "classic");
    openThemed(import(kBilingual), {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());
    if (layout == LocalMediaLayout::classic) press("local-timing-toggle");
    idle();
    QSlider* slider = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (slider = shown<QSlider>("local-media-position")); }));
    ASSERT_TRUE(slider->isEnabled());
    player->take();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
    idle();
    const QStringList commands = player->take();
    const QStringList seeks = commands.filter("seek ");
    ASSERT_FALSE(seeks.isEmpty()) << commands.join(", ").toStdString() << " value " << slider->value() << " of "
                                  << slider->maximum() << " width " << slider->width();
    EXPECT_NEAR(seeks.last().mid(5).toDouble(), 7500, 400) << seeks.last().toStdString();
    reopen();
  }
}

// On the dark screen the tools menu is dark and dense, and the delay choice's arrow is a light
// triangle on the field's own fill (a downward triangle: its light rows narrow going down).
TEST_F(LearnerTest, TheToolsMenuAndTheDropDownArrowAreDark) {
  openThemed(import(kBilingual), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  auto* menu = study->findChild<QToolButton*>("local-learning-tools")->menu();
  ASSERT_TRUE(menu);
  menu->popup(study->mapToGlobal(QPoint(100, 40)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  QTest::qWait(50);
  const auto [background, ratio] = renderedContrast(menu->grab().toImage(), menu->rect());
  EXPECT_LT(relativeLuminance(background), 0.05) << background.name().toStdString();
  EXPECT_GE(ratio, 4.5);
  EXPECT_LE(menu->actionGeometry(menu->actions().first()).height(), 32);
  menu->hide();

  auto* delay = study->findChild<QComboBox*>("local-repeat-delay");
  const QImage image = delay->grab().toImage();
  QStyleOptionComboBox option;
  option.initFrom(delay);
  option.editable = false;
  option.subControls = QStyle::SC_All;
  const QRect arrow = delay->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, delay);
  QList<int> widths;
  for (int y = arrow.top(); y <= arrow.bottom(); ++y) {
    int light = 0;
    for (int x = arrow.left(); x <= arrow.right(); ++x)
      if (relativeLuminance(QColor::fromRgb(image.pixel(x, y))) > 0.3) ++light;
    if (light > 0) widths.append(light);
  }
  ASSERT_GE(widths.size(), 2);
  EXPECT_GT(widths.first(), widths.last()) << "rows of the arrow";
}

// A real film in the program's theme, both layouts, the three window sizes learners use: every
// visible control of the classic view stays inside the window (pictures of both layouts in
// MIREVALE_SCREENSHOT_DIR).
TEST_F(LearnerTest, ARealFilmInTheThemeFitsEveryWindow) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  const LocalMediaPlaybackFactory real = engine.factory();
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  setLocalMediaPlaybackFactory(real);
  const LocalMediaItem item = importRealFilm(support, store, kBilingual);
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
      const QString name = QStringLiteral("%1-%2x%3").arg(layout == LocalMediaLayout::cards ? "cards" : "classic")
                               .arg(size.width()).arg(size.height());
      SCOPED_TRACE(name.toStdString());
      openThemed(item, size, layout);
      ASSERT_FALSE(HasFatalFailure());
      session().seekSentence(0, true);
      (void)QTest::qWaitFor([&] { return session().positionMs() >= 1200; }, 5000);
      session().showOriginal(true);
      session().setTranslationVisible(true);
      QTest::qWait(300);
      const QRect window = navigator->rect();
      // The cards body scrolls; the classic one fits the window.
      for (auto* widget : study->findChildren<QAbstractButton*>()) {
        if (!widget->isVisible() || layout == LocalMediaLayout::cards) continue;
        const QRect box(widget->mapTo(navigator.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.contains(box)) << widget->objectName().toStdString();
      }
      if (!dir.isEmpty()) navigator->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
      TearDown();
      setLocalMediaPlaybackFactory(real);
    }
  }
  SetUp();
}

// Esc in the word field: the first clears the word, the next leaves the field for the control bar,
// the next goes back to the library through the leave (pause and save); a held Esc counts once.
TEST_F(LearnerTest, EscClearsTheWordThenLeavesTheFieldThenTheScreen) {
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    SCOPED_TRACE(layout == LocalMediaLayout::cards ? "cards" : "classic");
    const LocalMediaItem item = import(kBilingual);
    openThemed(item, {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());
    session().seekSentence(1);  // somewhere to find again in the saved item
    idle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
    QTest::keyClicks(field(), "hel");
    // Held: the repeats neither leave the field nor the screen.
    QWindow* window = navigator->windowHandle();
    QTest::simulateEvent(window, true, Qt::Key_Escape, Qt::NoModifier, {}, false);
    for (int i = 0; i < 5; ++i) QTest::simulateEvent(window, true, Qt::Key_Escape, Qt::NoModifier, {}, true);
    QTest::simulateEvent(window, false, Qt::Key_Escape, Qt::NoModifier, {}, false);
    idle();
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(session().input(), "");
    EXPECT_TRUE(field()->hasFocus()) << focusedName().toStdString();
    EXPECT_TRUE(focusShown(layout));

    key(Qt::Key_Escape);
    ASSERT_EQ(navigator->topPage(), study.data());
    EXPECT_FALSE(field()->hasFocus());
    // The first control that takes the focus (the first sentence has none before it).
    const QString bar = layout == LocalMediaLayout::cards ? "local-original-toggle" : "local-previous";
    EXPECT_EQ(focusedName(), bar);
    EXPECT_TRUE(focusShown(layout));
    EXPECT_EQ(navigator->topPage(), study.data());

    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() == library; }));
    EXPECT_EQ(storedItem(item.id()).selectedSubtitle(), 1);
    reopen();
  }
}

// F6 goes from the word field to the control bar, Tab along the bar, F6 on to the list beside
// them, where the arrows move the current row and Enter goes to its sentence; Shift+F6 goes back.
// The focus shows at every step, in both layouts.
TEST_F(LearnerTest, F6GoesRoundTheFieldTheControlBarAndTheListWhoseArrowsStayInIt) {
  const QList<LocalSubtitle> cues = {LocalSubtitle(1000, 2000, "One two", "一"),
                                     LocalSubtitle(3000, 4000, "Three four", "二"),
                                     LocalSubtitle(5000, 6000, "Five six", "三")};
  struct Layout {
    LocalMediaLayout layout;
    QStringList bar;  // the controls in reading order, as Tab visits the enabled ones
  };
  const QList<Layout> layouts = {
      {LocalMediaLayout::classic,
       {"local-previous", "local-media-play", "local-media-pause", "local-next-sentence", "local-repeat",
        "local-auto-skip", "local-repeat-delay", "local-video-toggle", "local-original-toggle",
        "local-translation-toggle", "local-mask-toggle", "local-ignore", "local-timing-toggle"}},
      {LocalMediaLayout::cards,
       {"local-original-toggle", "local-translation-toggle", "local-repeat", "local-auto-skip", "local-repeat-delay",
        "local-previous", "local-replay", "local-next-sentence", "local-complete", "local-ignore", "local-retry",
        "local-edit-note", "local-adjust-offset", "local-timing-toggle"}},
  };
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  for (const Layout& row : layouts) for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
    const bool cards = row.layout == LocalMediaLayout::cards;
    const QString name = QStringLiteral("focus-%1-%2x%3").arg(cards ? "cards" : "classic").arg(size.width())
                             .arg(size.height());
    SCOPED_TRACE(name.toStdString());
    // The pictures of the focus on the bar and in the list, when asked for.
    auto picture = [&](const char* step) {
      if (!dir.isEmpty()) navigator->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + step + ".png"));
    };
    openThemed(import(cues), size, row.layout);
    ASSERT_FALSE(HasFatalFailure());
    // The list beside: the side panel's subtitle list in classic, the subtitle card in cards.
    session().setSidebar({.visible = true, .open = true, .tab = 0});
    session().seekSentence(1);
    idle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
    QStringList enabled;
    for (const QString& name : row.bar) {
      QWidget* control = shown(name);
      ASSERT_TRUE(control) << name.toStdString();
      if (control->isEnabled()) enabled << name;
    }
    ASSERT_GE(enabled.size(), 10);

    key(Qt::Key_F6);
    EXPECT_EQ(focusedName(), enabled.first());
    EXPECT_TRUE(focusShown(row.layout));
    for (int i = 1; i < enabled.size(); ++i) {
      key(Qt::Key_Tab);
      EXPECT_EQ(focusedName(), enabled.at(i)) << "Tab " << i;
      EXPECT_TRUE(focusShown(row.layout)) << enabled.at(i).toStdString();
    }
    EXPECT_FALSE(session().originalVisible()) << "Tab on the bar reveals nothing";
    picture("-bar");

    key(Qt::Key_F6);
    auto* list = qobject_cast<QListView*>(QApplication::focusWidget());
    ASSERT_TRUE(list) << focusedName().toStdString();
    EXPECT_EQ(list->objectName(), "local-subtitle-list");
    EXPECT_EQ(list->currentIndex().row(), 1) << "the list is entered at the sentence studied";
    EXPECT_TRUE(focusShown(row.layout));
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_TRUE(focusShown(row.layout));
    picture("-list");
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);  // past the first row: still the list
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_TRUE(focusShown(row.layout));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    idle();
    EXPECT_EQ(session().index(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); })) << "Enter goes back to typing";

    // Backwards: the list, the bar, the field.
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 2);
    key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), list) << "Tab leaves the list";
    if (!cards) {
      // For the rail's selected tab, which ends the side panel's group.
      EXPECT_EQ(focusedName(), "local-sidebar-0");
      EXPECT_TRUE(focusShown(row.layout));
    } else {
      key(Qt::Key_F6, Qt::ShiftModifier);
    }
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), enabled.first());
    key(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(field()->hasFocus()) << focusedName().toStdString();
    QTest::keyClicks(field(), "five");
    EXPECT_EQ(field()->text(), "five");
    reopen();
  }
}

// A layout switch from the layout menu, both ways, by keys in the menu: the word field of the
// layout shown has the focus and takes the next letters typed.
TEST_F(LearnerTest, TheWordFieldHasTheFocusAfterALayoutSwitch) {
  openThemed(import(kBilingual), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  QString typed;
  for (const LocalMediaLayout to : {LocalMediaLayout::cards, LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const QString name = to == LocalMediaLayout::cards ? "cards" : "classic";
    SCOPED_TRACE(name.toStdString());
    auto* button = shown<QToolButton>("local-layout-menu");
    ASSERT_TRUE(button);
    QAction* entry = button->menu()->findChild<QAction*>("local-layout-" + name);
    ASSERT_TRUE(entry);
    QTimer::singleShot(200, button, [button, entry] {
      QMenu* menu = button->menu();
      menu->setActiveAction(entry);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(button, Qt::LeftButton);  // the menu runs until the entry is chosen
    idle();
    ASSERT_EQ(session().layout(), to);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); })) << focusedName().toStdString();
    EXPECT_TRUE(focusShown(to));
    typed += "h";
    QTest::simulateEvent(navigator->windowHandle(), true, Qt::Key_H, Qt::NoModifier, "h", false);
    QTest::simulateEvent(navigator->windowHandle(), false, Qt::Key_H, Qt::NoModifier, "h", false);
    idle();
    EXPECT_EQ(field()->text(), typed);
    EXPECT_EQ(session().input(), typed);
  }
}

}  // namespace

// Esc leaves the empty word field for the first control that takes the focus; Space there plays
// and pauses (it never presses the control), Enter presses it. On every sentence, both layouts.
TEST_F(LearnerTest, SpacePlaysFromAnyControlAndEnterPressesIt) {
  const QList<LocalSubtitle> cues = {LocalSubtitle(1000, 2000, "One two", "一"),
                                     LocalSubtitle(3000, 4000, "Three four", "二"),
                                     LocalSubtitle(5000, 6000, "Five six", "三")};
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const bool cards = layout == LocalMediaLayout::cards;
    SCOPED_TRACE(cards ? "cards" : "classic");
    openThemed(import(cues), {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < int(cues.size()); ++i) {
      SCOPED_TRACE(i);
      session().seekSentence(i);
      idle();
      ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
      player->take();
      key(Qt::Key_Escape);
      // The first sentence has nothing before it: ▶ comes first there.
      const QString first = cards ? "local-original-toggle" : i == 0 ? "local-media-play" : "local-previous";
      ASSERT_EQ(focusedName(), first);
      EXPECT_TRUE(focusShown(layout));
      const bool original = session().originalVisible();
      key(Qt::Key_Space);
      EXPECT_TRUE(session().playing());
      EXPECT_EQ(player->take().count("play"), 1);
      EXPECT_EQ(session().index(), i);
      EXPECT_EQ(session().originalVisible(), original);
      EXPECT_EQ(focusedName(), first) << "Space leaves the focus where it is";
      key(Qt::Key_Space);
      EXPECT_FALSE(session().playing());
      key(Qt::Key_Return);
      idle();
      if (cards) {
        EXPECT_NE(session().originalVisible(), original);
      } else if (i == 0) {
        EXPECT_TRUE(session().playing());
      } else {
        EXPECT_EQ(session().index(), i - 1);
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); })) << "a pressed control gives the field back";
      session().pause();
      if (session().originalVisible()) session().showOriginal(false);
      idle();
    }
    reopen();
  }
}

// The note dialog by keys alone: reached by Tab, Enter opens it, Enter starts a new line, Tab and
// Shift+Tab leave the note and come back (no tab typed), Ctrl+Enter saves; Esc cancels a change.
TEST_F(LearnerTest, TheNoteIsWrittenSavedAndCancelledByKeysAlone) {
  const LocalMediaItem item = import(kBilingual);
  openThemed(item, {1280, 720}, LocalMediaLayout::cards);
  ASSERT_FALSE(HasFatalFailure());
  auto openNote = [&]() -> QDialog* {
    key(Qt::Key_F6);
    for (int i = 0; i < 20 && focusedName() != "local-edit-note"; ++i) key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "local-edit-note");
    key(Qt::Key_Return);
    return openedDialog("local-note-dialog");
  };
  // Types `text` into the focused window as a keyboard does.
  auto type = [](QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  QTest::qWait(150);  // the opening's last focus request lands before the keys
  QDialog* dialog = openNote();
  ASSERT_TRUE(dialog);
  QWindow* window = dialog->windowHandle();
  auto* note = dialog->findChild<QPlainTextEdit*>("local-note-field");
  ASSERT_TRUE(note);
  ASSERT_TRUE(QTest::qWaitFor([&] { return note->hasFocus(); }));
  type(window, "one");
  QTest::keyClick(window, Qt::Key_Return);
  type(window, "two");
  QTest::keyClick(window, Qt::Key_Tab);
  EXPECT_FALSE(note->hasFocus());
  EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr, dialog);
  QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(note->hasFocus());
  EXPECT_EQ(note->toPlainText(), "one\ntwo");
  QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
  idle();
  EXPECT_EQ(storedItem(item.id()).notes().value(0), "one\ntwo");
  // The window comes back to the front as a window manager brings it once the dialog is gone.
  navigator->activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); }));

  dialog = openNote();
  ASSERT_TRUE(dialog);
  window = dialog->windowHandle();
  note = dialog->findChild<QPlainTextEdit*>("local-note-field");
  ASSERT_TRUE(QTest::qWaitFor([&] { return note->hasFocus(); }));
  type(window, "three");
  QTest::keyClick(window, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !session().toolOpen(); }));
  idle();
  EXPECT_EQ(storedItem(item.id()).notes().value(0), "one\ntwo");
  EXPECT_EQ(session().item().notes().value(0), "one\ntwo");
}
