// What a learner saw wrong on the study screen, measured in pictures with the program's theme:
// the completion dialog's ring and texts on the dark, the classic timing panel in a small window,
// a long media title in its card, the typing part of the cards while the buttons have the focus,
// and the repeat-wait line beside the video picture.

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include "learner_fixture.h"

namespace {

const QList<LocalSubtitle> kCues = {LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
                                    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安"))};

// A file name of 208 bytes in UTF-8, Chinese and English without a space, as downloads are named.
QString longFileName() {
  QString name = QStringLiteral("第一季第十二集_The.Quick.Brown.Fox.Jumps.Over.The.Lazy.Dog_中英双语字幕_1080p.WEB-DL.x264_");
  while (name.toUtf8().size() + 3 + 4 <= 208) name += QStringLiteral("长");
  while (name.toUtf8().size() + 4 < 208) name += u'x';
  return name + QStringLiteral(".mp4");
}

// Whether `color` is close to `ink` (an antialiased glyph's core).
bool near(const QColor& color, const QColor& ink) {
  return std::abs(color.red() - ink.red()) + std::abs(color.green() - ink.green()) +
             std::abs(color.blue() - ink.blue()) < 90;
}

class PicturesTest : public LearnerTest {
 protected:
  // `widget`'s box in `ancestor`.
  static QRect placedIn(const QWidget* widget, const QWidget* ancestor) {
    return {widget->mapTo(ancestor, QPoint(0, 0)), widget->size()};
  }
};

// The completion dialog in both layouts: the button with the focus has a ring that stands out
// 3 : 1 from the dialog around it and from the button's own fill, and each button's text stands
// out 4.5 : 1 from its fill.
TEST_F(PicturesTest, TheCompletionDialogsRingAndTextsStandOutInBothLayouts) {
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const bool cards = layout == LocalMediaLayout::cards;
    SCOPED_TRACE(cards ? "cards" : "classic");
    openThemed(import(kCues, cards ? "cards.mp4" : "classic.mp4"), {1280, 720}, layout);
    ASSERT_FALSE(HasFatalFailure());
    session().complete(LocalMediaStudySession::Completion::ignore);
    idle();
    session().complete(LocalMediaStudySession::Completion::ignore);
    QDialog* dialog = openedDialog("local-completion-dialog");
    ASSERT_TRUE(dialog);
    for (const char* name : {"local-continue-review", "local-finish-study"}) {
      SCOPED_TRACE(name);
      auto* button = dialog->findChild<QPushButton*>(name);
      ASSERT_TRUE(button);
      for (int i = 0; i < 4 && !button->hasFocus(); ++i) QTest::keyClick(dialog->windowHandle(), Qt::Key_Tab);
      ASSERT_TRUE(button->hasFocus());
      QTest::qWait(60);
      const QImage image = dialog->grab().toImage();
      const QRect box = placedIn(button, dialog);
      // The ring is the border: the straight middle of its top edge, two pixels high.
      const QColor ring = renderedContrast(image, QRect(box.left() + box.width() / 3, box.top(), box.width() / 3, 2)).first;
      const QColor outside = QColor::fromRgb(image.pixel(box.center().x(), box.top() - 3));
      const QRect inner = box.adjusted(4, 4, -4, -4);
      const auto [fill, text] = renderedContrast(image, inner);
      EXPECT_GE(contrast(ring, outside), 3.0) << ring.name().toStdString() << " on " << outside.name().toStdString();
      EXPECT_GE(contrast(ring, fill), 3.0) << ring.name().toStdString() << " around " << fill.name().toStdString();
      EXPECT_GE(text, 4.5) << button->text().toStdString() << " on " << fill.name().toStdString();
    }
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);  // "完成学习" has the focus: back to the library
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->topPage() == library; }));
    reopen();
  }
}

// The classic timing panel in the windows learners use, with the translation line taking its room:
// the panel lies inside the window and every control of it is in its visible part, nothing to
// scroll to; the picture shows the panel's dark fill at its corners.
TEST_F(PicturesTest, TheTimingPanelFitsAnEightHundredBySixHundredWindow) {
  const QStringList controls = {"local-cue-start-earlier", "local-cue-start-later", "local-cue-end-earlier",
                                "local-cue-end-later",     "local-subtitle-merge",  "local-subtitle-split",
                                "local-subtitle-delete",   "local-subtitle-save",   "local-subtitle-offset",
                                "local-media-position",    "local-media-speed"};
  for (const QSize size : {QSize(800, 600), QSize(1280, 720)}) {
    SCOPED_TRACE(size.width());
    openThemed(import(kCues, QStringLiteral("film-%1.mp4").arg(size.width())), size);
    ASSERT_FALSE(HasFatalFailure());
    session().setTranslationVisible(true);
    session().setTimingVisible(true);
    idle();
    auto* scroll = study->findChild<QScrollArea*>("local-timing-scroll");
    ASSERT_TRUE(scroll);
    // Once the refresh has laid the column out again.
    (void)QTest::qWaitFor([&] { return scroll->isVisible() && scroll->verticalScrollBar()->maximum() == 0; }, 2000);
    ASSERT_TRUE(scroll->isVisible());
    const QRect window = navigator->rect();
    const QRect panel = placedIn(scroll->viewport(), navigator.get());
    EXPECT_TRUE(window.contains(panel)) << panel.y() << "+" << panel.height();
    for (const QString& name : controls) {
      QWidget* control = scroll->findChild<QWidget*>(name);
      ASSERT_TRUE(control && control->isVisible()) << name.toStdString();
      const QRect box = placedIn(control, navigator.get());
      EXPECT_TRUE(panel.contains(box)) << name.toStdString() << " at " << box.y() << "+" << box.height() << " of "
                                       << panel.y() << "+" << panel.height();
    }
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
    const QImage image = navigator->grab().toImage();
    if (const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR"); !dir.isEmpty())
      image.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("timing-classic-%1.png").arg(size.width())));
    for (const QPoint corner : {panel.topLeft() + QPoint(2, 2), panel.bottomLeft() + QPoint(2, -2),
                                panel.bottomRight() + QPoint(-12, -2)})
      EXPECT_EQ(QColor::fromRgb(image.pixel(corner)), style::study::kBandDark) << corner.x() << "," << corner.y();
    reopen();
  }
}

// A media title of a 208-byte file name in the cards: one line inside the media card, cut with
// "…" (the whole title its tool tip and name), above the slider and its times; no glyph of it is
// drawn outside its own line.
TEST_F(PicturesTest, ALongTitleStaysOnItsLineInsideItsCard) {
  const QString file = longFileName();
  ASSERT_EQ(file.toUtf8().size(), 208);
  const LocalMediaItem item = import(kCues, file);
  ASSERT_GT(item.title().size(), 60);
  for (const QSize size : {QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    openThemed(item, size, LocalMediaLayout::cards);
    ASSERT_FALSE(HasFatalFailure());
    QWidget* card = cards()->findChild<QWidget*>("local-cards-media");
    auto* title = card->findChild<QLabel*>("local-media-title");
    auto* slider = card->findChild<QSlider*>("local-media-position");
    auto* now = card->findChild<QLabel*>("local-time-now");
    ASSERT_TRUE(title && slider && now);
    const QRect titleBox = placedIn(title, card);
    const QRect sliderBox = placedIn(slider, card);
    EXPECT_TRUE(card->rect().adjusted(8, 8, -8, -8).contains(titleBox));
    EXPECT_LE(title->height(), title->fontMetrics().height() + 4) << "one line";
    EXPECT_LT(titleBox.bottom(), sliderBox.top());
    EXPECT_GE(placedIn(now, card).top(), sliderBox.bottom()) << "the position's time stays below the slider";
    EXPECT_TRUE(title->text().endsWith(QStringLiteral("…"))) << title->text().toStdString();
    EXPECT_EQ(title->accessibleName(), item.title());
    EXPECT_TRUE(title->toolTip().contains(QStringLiteral("第一季第十二集")));
    // Ink of the title's colour from the title's line down to the slider's bottom lies on the
    // title's line only.
    const QImage image = card->grab().toImage();
    const QColor ink = title->palette().color(QPalette::WindowText);
    int outside = 0, inside = 0;
    for (int y = titleBox.top() - 4; y <= sliderBox.bottom(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        if (!near(QColor::fromRgb(image.pixel(x, y)), ink)) continue;
        (titleBox.contains(x, y) ? inside : outside) += 1;
      }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    reopen();
  }
}

// The cards at 1280 × 720 and 800 × 600: after the list has scrolled the page, every practice
// control that takes the focus brings back the sentence's number, the masked line and the word
// field with it; at 1280 × 720 the timing panel's controls keep the word field in view.
TEST_F(PicturesTest, WhatTheLearnerTypesIntoStaysInViewWhileTheButtonsHaveTheFocus) {
  for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
    SCOPED_TRACE(size.width());
    const QList<LocalSubtitle> many = [] {
      QList<LocalSubtitle> cues;
      for (int i = 0; i < 12; ++i)
        cues.append(LocalSubtitle(1000 + 3000 * i, 3000 + 3000 * i, QStringLiteral("Line number %1").arg(i)));
      return cues;
    }();
    openThemed(import(many, QStringLiteral("many-%1.mp4").arg(size.width())), size, LocalMediaLayout::cards);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
    QTest::qWait(150);
    QWidget* viewport = cards()->viewport();
    auto inView = [&](const char* name) {
      QWidget* widget = cards()->findChild<QWidget*>(name);
      return widget && viewport->rect().contains(placedIn(widget, viewport));
    };
    // After the scroll that follows the focus (on the next turn of the event loop).
    auto expectTyping = [&](bool head) {
      auto shown = [&] {
        return inView("local-word-input") && (!head || (inView("local-current-sentence") && inView("local-word-reveal")));
      };
      EXPECT_TRUE(QTest::qWaitFor(shown, 1000)) << focusedName().toStdString();
    };
    // The list's last row scrolls the page down to it.
    key(Qt::Key_F6);
    key(Qt::Key_F6);
    ASSERT_EQ(focusedName(), "local-subtitle-list");
    key(Qt::Key_End);
    // Back to the practice card's controls, and along them.
    key(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_EQ(focusedName(), "local-original-toggle");
    expectTyping(true);
    for (int i = 0; i < 20 && focusedName() != "local-timing-toggle"; ++i) {
      key(Qt::Key_Tab);
      expectTyping(true);
    }
    ASSERT_EQ(focusedName(), "local-timing-toggle");
    if (size.height() < 720) {
      reopen();
      continue;
    }
    key(Qt::Key_Return);
    idle();
    ASSERT_TRUE(session().timingVisible());
    key(Qt::Key_F6);
    key(Qt::Key_F6);
    ASSERT_EQ(focusedName(), "local-cue-start-earlier");
    for (int i = 0; i < 10; ++i) {
      expectTyping(false);
      key(Qt::Key_Tab);
    }
    EXPECT_EQ(focusedName(), "local-media-speed");
    expectTyping(false);
    reopen();
  }
}

// The repeat-wait line stands in a strip of its own above the video picture, in both layouts and
// every window: white on black, apart from the picture, which is drawn below it.
TEST_F(PicturesTest, TheRepeatWaitLineStandsBesideThePicture) {
  if (!ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is missing";
  RealStudyPlayer engine;
  const LocalMediaPlaybackFactory real = engine.factory();
  setLocalMediaPlaybackFactory(real);
  LocalMediaItem item = importRealFilm(support, store, kCues);
  item = item.copyWith({.repeatDelaySeconds = 3});
  awaitTask(store.save(item));
  const QByteArray dir = qgetenv("MIREVALE_SCREENSHOT_DIR");
  struct Shown {
    LocalMediaLayout layout;
    QSize size;
  };
  for (const Shown& shown : {Shown{LocalMediaLayout::classic, {800, 600}}, Shown{LocalMediaLayout::classic, {1280, 720}},
                             Shown{LocalMediaLayout::classic, {1920, 1080}}, Shown{LocalMediaLayout::cards, {1280, 720}}}) {
    const QString name = QStringLiteral("waiting-%1-%2x%3")
                             .arg(shown.layout == LocalMediaLayout::cards ? "cards" : "classic")
                             .arg(shown.size.width())
                             .arg(shown.size.height());
    SCOPED_TRACE(name.toStdString());
    openThemed(item, shown.size, shown.layout);
    ASSERT_FALSE(HasFatalFailure());
    session().changeRepeat(true);
    session().seekSentence(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().waitingRepeat(); }, 10000));
    QTest::qWait(300);
    QWidget* frame = study->findChild<QWidget*>("local-video-frame");
    QWidget* area = frame->parentWidget();
    auto* waiting = area->findChild<QLabel*>("local-repeat-waiting", Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(waiting && waiting->isVisible());
    EXPECT_EQ(waiting->text(), "停顿 3 秒后重听本句");
    const QRect line = waiting->geometry();
    EXPECT_FALSE(line.intersects(frame->geometry())) << line.bottom() << " over " << frame->geometry().top();
    EXPECT_TRUE(area->rect().contains(line));
    const QImage image = area->grab().toImage();
    if (!dir.isEmpty()) navigator->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
    const auto [background, text] = renderedContrast(image, line);
    EXPECT_EQ(background, QColor(style::kBlack));
    EXPECT_GE(text, 4.5);
    // The film's coloured bars fill the frame.
    EXPECT_NE(renderedContrast(image, frame->geometry()).first, QColor(style::kBlack));
    TearDown();
    setLocalMediaPlaybackFactory(real);
  }
  SetUp();
}

}  // namespace
