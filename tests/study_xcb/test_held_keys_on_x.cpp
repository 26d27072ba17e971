// The study screen on the xcb platform under a real X server: keys pressed through XTest are held
// past the server's repeat delay, so the program gets the auto-repeats as a keyboard's held key
// sends them, and each held key must act as one press did, in the saved history and on screen.

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <functional>

#include "study/learning_page_fixture.h"
#include "x_keyboard.h"

namespace {

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安")),
    LocalSubtitle(7000, 9000, QStringLiteral("See you"), QStringLiteral("再见"))};

// Counts the presses of one key the program receives, and how many of them are repeats.
class PressCounter : public QObject {
 public:
  explicit PressCounter(int key) : _key(key) { qApp->installEventFilter(this); }
  ~PressCounter() override { qApp->removeEventFilter(this); }
  int repeats = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Each event reaches the filter once per receiver it travels through: count it at the window.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow*>(watched)) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == _key && key->isAutoRepeat()) ++repeats;
    }
    return false;
  }

 private:
  int _key;
};

class HeldKeysOnX : public LearningPageTest {
 public:
  // For the rows of expectations.
  using LearningPageTest::field;
  using LearningPageTest::navigator;
  using LearningPageTest::session;
  using LearningPageTest::shown;
  using LearningPageTest::study;

 protected:
  void SetUp() override {
    // The run asks for xcb, falling back to offscreen where no X server answers.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X display to send keys through";
    _keyboard = XKeyboard::open();
    ASSERT_TRUE(_keyboard);
    ASSERT_TRUE(_keyboard->hasXTest()) << "the X server has no XTest";
    ASSERT_TRUE(_keyboard->autoRepeatOn());
    LearningPageTest::SetUp();
  }

  void TearDown() override {
    if (!_keyboard) return;
    LearningPageTest::TearDown();
    _keyboard.reset();
  }

  void open(LocalMediaLayout layout) {
    theme = layout;
    openStudy(import(kCues), {1280, 720});
    if (HasFatalFailure()) return;
    if (layout != LocalMediaLayout::classic) study->changeLayout(layout);
    session().changeRepeat(true);  // revealing a pending sentence counts as an error
    idle();
    player->take();
    // The X server's keyboard focus on the program's window.
    _keyboard->focus(navigator->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == navigator->windowHandle(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  }

  // Presses `keysym` through XTest, holds it past the repeat delay, releases it.
  void hold(const char* keysym, int qtKey) {
    PressCounter counter(qtKey);
    ASSERT_TRUE(_keyboard->press(keysym)) << keysym;
    QTest::qWait(_keyboard->holdMs(8));
    ASSERT_TRUE(_keyboard->release(keysym));
    QTest::qWait(100);
    idle();
    // Without repeats this would prove nothing.
    ASSERT_GE(counter.repeats, 2) << "the X server sent no auto-repeats";
  }

  std::unique_ptr<XKeyboard> _keyboard;
};

// Every key of the study screen held down in both layouts: the first press acts, the repeats do
// nothing, wherever the first press left the focus.
TEST_F(HeldKeysOnX, AHeldKeyActsOnceInTheSavedHistoryAndOnScreen) {
  enum class From { field, page, control };
  struct Held {
    const char* name;
    const char* keysym;
    Qt::Key key;
    From from;
    // The session, the item before the key and the number of play commands sent meanwhile.
    std::function<void(HeldKeysOnX&, const LocalMediaItem&, int)> expect;
  };
  const QList<Held> rows = {
      {"Tab", "Tab", Qt::Key_Tab, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem& before, int) {
         EXPECT_TRUE(t.session().originalVisible());
         EXPECT_TRUE(t.shown("local-original"));
         EXPECT_EQ(t.session().item().history().value(0).errors(), before.history().value(0).errors() + 1);
       }},
      {"Space", "space", Qt::Key_Space, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) {
         EXPECT_EQ(t.session().foundWords(), QSet<QString>{"hello"});
         EXPECT_EQ(t.field()->text(), "");
       }},
      {"1", "1", Qt::Key_1, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) {
         EXPECT_TRUE(t.session().sidebarOpen());
         EXPECT_EQ(t.session().sidebarTab(), 3);
         EXPECT_EQ(t.field()->text(), "hello");
       }},
      {"F2", "F2", Qt::Key_F2, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem& before, int) {
         EXPECT_NE(t.session().item().autoSkipGaps(), before.autoSkipGaps());
       }},
      {"F4", "F4", Qt::Key_F4, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) {
         EXPECT_FALSE(t.session().videoVisible());
         EXPECT_FALSE(t.shown("local-video-area"));
       }},
      {"grave", "grave", Qt::Key_QuoteLeft, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) {
         EXPECT_TRUE(t.session().translationVisible());
         EXPECT_TRUE(t.shown("local-translation"));
         EXPECT_EQ(t.field()->text(), "hello");
       }},
      // The first Esc clears the word; the repeats neither leave the field nor the screen.
      {"Esc", "Escape", Qt::Key_Escape, From::field,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) {
         EXPECT_EQ(t.field()->text(), "");
         EXPECT_EQ(t.session().input(), "");
         EXPECT_TRUE(t.field()->hasFocus());
         EXPECT_EQ(t.navigator->topPage(), t.study.data());
       }},
      {"Space on the page", "space", Qt::Key_Space, From::page,
       [](HeldKeysOnX& t, const LocalMediaItem&, int plays) {
         EXPECT_TRUE(t.session().playing());
         EXPECT_EQ(plays, 1);
       }},
      {"F4 on the page", "F4", Qt::Key_F4, From::page,
       [](HeldKeysOnX& t, const LocalMediaItem&, int) { EXPECT_FALSE(t.session().videoVisible()); }},
      // A focused control: Space plays rather than pressing it, once.
      {"Space on the original toggle", "space", Qt::Key_Space, From::control,
       [](HeldKeysOnX& t, const LocalMediaItem&, int plays) {
         EXPECT_TRUE(t.session().playing());
         EXPECT_EQ(plays, 1);
         EXPECT_FALSE(t.session().originalVisible());
       }},
      // Enter presses it once; the focus is back in the word field, whose word stays unsent.
      {"Enter on the original toggle", "Return", Qt::Key_Return, From::control,
       [](HeldKeysOnX& t, const LocalMediaItem& before, int) {
         EXPECT_TRUE(t.session().originalVisible());
         EXPECT_EQ(t.session().item().history().value(0).errors(), before.history().value(0).errors() + 1);
         EXPECT_TRUE(t.session().foundWords().isEmpty());
         EXPECT_EQ(t.field()->text(), "hello");
       }},
  };
  for (const LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    for (const Held& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (layout == LocalMediaLayout::cards ? " (cards)" : " (classic)"));
      if (layout == LocalMediaLayout::cards && row.from == From::page) continue;
      open(layout);
      ASSERT_FALSE(HasFatalFailure());
      const LocalMediaItem before = session().item();
      QTest::keyClicks(field(), "hello");
      if (row.from == From::page) {
        study->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return study->hasFocus(); }));
      } else if (row.from == From::control) {
        QWidget* toggle = shown("local-original-toggle");
        ASSERT_TRUE(toggle);
        toggle->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->hasFocus(); }));
      }
      hold(row.keysym, row.key);
      ASSERT_FALSE(HasFatalFailure());
      row.expect(*this, before, int(player->take().count("play")));
      // What was saved holds one reveal (or none), never one per repeat.
      ASSERT_TRUE(awaitTask(session().save()));
      const LocalMediaItem saved = storedItem(before.id());
      EXPECT_EQ(saved.history().value(0).errors(), session().item().history().value(0).errors());
      EXPECT_EQ(saved.history().value(0).attempts(), session().item().history().value(0).attempts());
      EXPECT_EQ(saved.autoSkipGaps() != before.autoSkipGaps(), row.key == Qt::Key_F2);
      TearDown();
      SetUp();
    }
  }
}

// With a screen reader, Qt's bridge holds each key from the window until the reader lets it
// through, then posts a copy (without the key's timestamp): every release of those copies ends the
// hold, so Tab in the word field, Esc, then Tab still moves the focus, as Tab does after it.
TEST_F(HeldKeysOnX, KeysTheScreenReaderBridgeDeliversActOncePerPress) {
  open(LocalMediaLayout::cards);
  ASSERT_FALSE(HasFatalFailure());
  QWindow* window = navigator->windowHandle();
  const auto forwarded = [&](int key) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
      QCoreApplication::postEvent(window, new QKeyEvent(type, key, Qt::NoModifier));
    QTest::qWait(50);
    idle();
  };
  forwarded(Qt::Key_Tab);
  EXPECT_TRUE(session().originalVisible());
  EXPECT_TRUE(field()->hasFocus());
  forwarded(Qt::Key_Escape);
  QWidget* left = QApplication::focusWidget();
  ASSERT_NE(left, nullptr);
  ASSERT_NE(left, field());
  for (int i = 0; i < 2; ++i) {
    QWidget* before = QApplication::focusWidget();
    forwarded(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), before) << "Tab " << i + 1 << " stayed on " << before->objectName().toStdString();
  }
}

}  // namespace
