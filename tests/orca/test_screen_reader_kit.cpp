// What the kit hands a screen reader through Qt's bridge: containers that read as groupings
// inside the one window frame, password fields whose text events carry only their mask, combo
// boxes that describe their current choice and focus each new one, pop-up menus, the focus told
// before a field's caret and at a list's row, names set again and a study screen redrawn with
// nothing changed that tell it nothing. Qt sends its events only while a bridge is active: on xcb
// with the bridge on (the Orca entry's platform), else skipped.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

#include "study/learning_page_fixture.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/form_field.h"

namespace {

struct Seen {
  QAccessible::Event type;
  QObject* object;
  QString text;  // the text an insert, remove or update carries
  int child = -1;  // the child of `object` the event is about, or -1
  QString from;    // the object's class and name as the event left (it may be gone since)
  QAccessibleInterface* iface = nullptr;
};

// Every event as it reaches the platform's bridge: recorded from before the program starts, so
// the kit's handler, installed later, passes its events on to this one, which hands them on.
QList<Seen>& seen() {
  static QList<Seen> events;
  return events;
}

void record(QAccessibleEvent* event) {
  QString text;
  switch (event->type()) {
    case QAccessible::TextInserted:
      text = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
      break;
    case QAccessible::TextRemoved:
      text = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
      break;
    case QAccessible::TextUpdated: {
      auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
      text = update->textRemoved() + u'|' + update->textInserted();
      break;
    }
    default:
      break;
  }
  QObject* object = event->object();
  const QString from = object ? QStringLiteral("%1 %2").arg(object->metaObject()->className(), object->objectName())
                              : QString();
  seen().append({event->type(), object, text, event->child(), from, event->accessibleInterface()});
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(record);
}

[[maybe_unused]] const bool recording = (QAccessible::installUpdateHandler(record), true);

QStringList textsOf(QObject* object) {
  QStringList texts;
  for (const Seen& s : seen())
    if (s.object == object && !s.text.isEmpty()) texts << s.text;
  return texts;
}

QAccessible::Role roleOf(QObject* object) { return QAccessible::queryAccessibleInterface(object)->role(); }

// Installs the kit as the program does before its first window, and waits for Qt's bridge to
// reach the accessibility bus: false when it never does.
bool bridgeUp() {
  accessibility::install();
  return QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
}

constexpr const char* kNoBridge = "no accessibility bridge (xcb with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)";

class ScreenReaderKit : public testing::Test {
 protected:
  void SetUp() override {
    if (!bridgeUp()) GTEST_SKIP() << kNoBridge;
  }
};

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安"))};

class StudyScreenOnTheBridge : public LearningPageTest, public testing::WithParamInterface<LocalMediaLayout> {
 protected:
  void SetUp() override {
    if (!bridgeUp()) GTEST_SKIP() << kNoBridge;
    LearningPageTest::SetUp();
  }
};

}  // namespace

TEST_F(ScreenReaderKit, ContainersReadAsGroupingsInsideTheOneWindowFrame) {
  QWidget window;
  accessibility::nameWindow(&window);
  auto* plain = new QFrame(&window);
  auto* card = new Card(&window);
  auto* inner = new QFrame(card);
  EXPECT_EQ(roleOf(&window), QAccessible::Window);
  for (QObject* container : {static_cast<QObject*>(plain), static_cast<QObject*>(card), static_cast<QObject*>(inner)})
    EXPECT_EQ(roleOf(container), QAccessible::Grouping) << container->metaObject()->className();
  // A frame that is a window of its own keeps Qt's reading.
  QFrame popup;
  EXPECT_NE(roleOf(&popup), QAccessible::Grouping);
}

TEST_F(ScreenReaderKit, APasswordFieldTellsItsMaskAndAShownOneItsText) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new FormField(QStringLiteral("密码"), &window);
  field->addVisibilityToggle();
  layout->addWidget(field);
  window.show();
  QLineEdit* edit = field->edit();
  ASSERT_TRUE(field->textHidden());
  const QChar mask(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));

  seen().clear();
  // Keys reach the field once the reader has let them through.
  QTest::keyClicks(edit, QStringLiteral("Pa5"));
  QTest::keyClick(edit, Qt::Key_Backspace);
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == QStringLiteral("Pa"); }));
  edit->setText(QStringLiteral("secret"));
  ASSERT_EQ(edit->text(), QStringLiteral("secret"));
  const QStringList hidden = textsOf(edit);
  ASSERT_FALSE(hidden.isEmpty());
  for (const QString& text : hidden)
    for (const QChar c : text) EXPECT_TRUE(c == mask || c == u'|') << text.toStdString();

  // No echo, nothing told; shown, the text itself.
  edit->setEchoMode(QLineEdit::NoEcho);
  seen().clear();
  QTest::keyClicks(edit, QStringLiteral("x"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text().endsWith(u'x'); }));
  EXPECT_TRUE(textsOf(edit).isEmpty());
  field->setTextHidden(false);
  seen().clear();
  QTest::keyClicks(edit, QStringLiteral("y"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text().endsWith(u'y'); }));
  EXPECT_TRUE(textsOf(edit).contains(QStringLiteral("y"))) << textsOf(edit).join(u',').toStdString();
}

// A combo box describes its current text, read as it is now; a change while it has the focus
// moves the reader's focus to the new item (Qt's own change event tells a reader no item).
TEST_F(ScreenReaderKit, AComboBoxDescribesItsChoiceAndFocusesEachNewOne) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("全部主题"), QStringLiteral("旅行 · 城市")});
  auto* other = new QComboBox(&window);
  other->addItems({QStringLiteral("初级"), QStringLiteral("中级")});
  layout->addWidget(combo);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  combo->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::ComboBox);
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("全部主题"));
  ASSERT_EQ(iface->childCount(), 2);
  EXPECT_EQ(iface->child(1)->text(QAccessible::Name), QStringLiteral("旅行，城市"));
  EXPECT_EQ(iface->indexOfChild(iface->child(1)), 1);

  const auto focusedItems = [] {
    QList<QAccessibleInterface*> items;
    for (const Seen& s : seen())
      if (s.type == QAccessible::Focus && !s.object && s.iface) items << s.iface;
    return items;
  };
  seen().clear();
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentIndex() == 1; }));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("旅行，城市"));
  EXPECT_EQ(focusedItems(), QList<QAccessibleInterface*>{iface->child(1)});
  EXPECT_TRUE(iface->child(1)->state().focused);
  EXPECT_FALSE(iface->child(0)->state().focused);

  // A box disabled by its change (its screen reloads) parks the focus: back in the box, the
  // reader's focus goes on to the new item; a box that kept the focus is heard once.
  QObject::connect(combo, &QComboBox::activated, combo, [combo] {
    combo->setEnabled(false);
    QTimer::singleShot(50, combo, [combo] {
      combo->setEnabled(true);
      combo->setFocus();
    });
  });
  seen().clear();
  QTest::keyClick(combo, Qt::Key_Up);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentIndex() == 0 && combo->hasFocus(); }));
  EXPECT_EQ(focusedItems(), (QList<QAccessibleInterface*>{iface->child(0), iface->child(0)}));
  QObject::disconnect(combo, &QComboBox::activated, nullptr, nullptr);
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->currentIndex() == 1; }));
  QTest::qWait(1200);
  seen().clear();
  other->setFocus();
  combo->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
  EXPECT_TRUE(focusedItems().isEmpty());

  // A box without the focus changes silently; its reader hears it when it comes to it.
  seen().clear();
  other->setCurrentIndex(1);
  EXPECT_TRUE(focusedItems().isEmpty());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(other)->text(QAccessible::Description), QStringLiteral("中级"));

  // Labelled before it has items and filled with its signals blocked, it is named by the label
  // and describes what it shows.
  auto* language = new QComboBox(&window);
  accessibility::labelField(new QLabel(QStringLiteral("源语言"), &window), language);
  language->show();
  QAccessibleInterface* languageIface = QAccessible::queryAccessibleInterface(language);
  EXPECT_EQ(languageIface->text(QAccessible::Description), QString());
  {
    const QSignalBlocker blocked(language);
    language->addItems({QStringLiteral("英语"), QStringLiteral("中文")});
    language->setCurrentIndex(1);
  }
  EXPECT_EQ(languageIface->text(QAccessible::Name), QStringLiteral("源语言"));
  EXPECT_EQ(languageIface->text(QAccessible::Description), QStringLiteral("中文"));

  // A description the screen gave (an error) reads instead.
  accessibility::setFieldError(combo, QStringLiteral("请选择主题"));
  combo->addItem(QStringLiteral("工作"));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("请选择主题"));
}

// A field taking the focus tells it before its caret, and a field without it tells no caret (a
// reader hearing of the caret first takes the field for the focus and says nothing); a list tells its current row as the focus only while it has
// the focus, and whenever it takes it.
TEST_F(ScreenReaderKit, TheFocusIsToldBeforeAFieldsCaretAndAtAListsCurrentRow) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(QStringLiteral("water"), &window);
  auto* list = new QListView(&window);
  QStringListModel rows({QStringLiteral("station"), QStringLiteral("morning")});
  list->setModel(&rows);
  layout->addWidget(field);
  layout->addWidget(list);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);  // no window manager here to give it
  ASSERT_TRUE(window.isActiveWindow());

  const auto firstAbout = [](QObject* object) {
    for (const Seen& s : seen())
      if (s.object == object && (s.type == QAccessible::Focus || s.type == QAccessible::TextCaretMoved ||
                                 s.type == QAccessible::TextSelectionChanged))
        return s.type;
    return QAccessible::Event(0);
  };
  const auto focusRows = [&] {
    QList<int> told;
    for (const Seen& s : seen())
      if (s.object == list && s.type == QAccessible::Focus) told << s.child;
    return told;
  };
  // Its caret moved while another control has the focus is not told.
  list->setFocus();
  seen().clear();
  field->setText(QStringLiteral("morning"));
  EXPECT_EQ(firstAbout(field), QAccessible::Event(0));
  for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::TabFocusReason}) {
    list->setFocus();
    seen().clear();
    field->setFocus(reason);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(firstAbout(field), QAccessible::Focus) << "reason " << reason;
  }

  seen().clear();
  list->setCurrentIndex(rows.index(1, 0));
  EXPECT_EQ(focusRows(), QList<int>{}) << "the field keeps the focus";
  seen().clear();
  list->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(focusRows().contains(1)) << "told: " << ::testing::PrintToString(focusRows());
  seen().clear();
  list->setCurrentIndex(rows.index(0, 0));
  EXPECT_TRUE(focusRows().contains(0));
}

// A screen that names its controls again on each refresh tells a reader nothing when the names are
// the same (Qt tells every name set, and a playing study screen would flood the reader's queue).
TEST_F(ScreenReaderKit, NamingAControlAgainTheSameTellsNothing) {
  QWidget window;
  auto* toggle = new QPushButton(&window);
  auto* label = new QLabel(&window);
  auto* bar = new QWidget(&window);
  window.show();
  const std::function<void()> names[] = {
      [&] { accessibility::setToggle(toggle, QStringLiteral("复读模式"), true); },
      [&] { accessibility::setShownText(label, QStringLiteral("第 1 / 2 句 · 已完成")); },
      [&] { accessibility::setName(bar, QStringLiteral("第 1 / 2 句")); },
  };
  for (const auto& name : names) {
    name();
    seen().clear();
    name();
    for (const Seen& s : seen()) EXPECT_NE(s.type, QAccessible::NameChanged) << s.object->metaObject()->className();
  }
  accessibility::setName(bar, QStringLiteral("第 2 / 2 句"));
  bool told = false;
  for (const Seen& s : seen()) told = told || (s.object == bar && s.type == QAccessible::NameChanged);
  EXPECT_TRUE(told);
}

// The session's timer redraws the study screen every few seconds while nothing plays; with nothing
// changed, the redraw tells a reader nothing. A side panel made anew on each tick, or names set
// again, flooded Orca with events until it fell behind the focus and never spoke the word field.
TEST_P(StudyScreenOnTheBridge, ARedrawWithNothingChangedTellsAReaderNothing) {
  theme = GetParam();
  openStudy(import(kCues), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  if (GetParam() != LocalMediaLayout::classic) switchTo(GetParam());
  idle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  QTest::qWait(300);
  seen().clear();
  int redraws = 0;
  QObject::connect(&session(), &LocalMediaStudySession::changed, study, [&] { ++redraws; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return redraws > 0; }, 8000)) << "the timer never redrew the screen";
  // The redraw waits for the next frame.
  QTest::qWait(300);
  QStringList told;
  // A list repaints its rows as the clock moves (a review falls due): the bridge passes no such
  // change on, and Orca hears none.
  for (const Seen& s : seen())
    if (s.type != QAccessible::TableModelChanged) told << QStringLiteral("%1 %2").arg(int(s.type), 0, 16).arg(s.from);
  EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, StudyScreenOnTheBridge,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) { return info.param == LocalMediaLayout::classic ? "classic" : "cards"; });

// A pop-up menu opens at its first item, and its items take the focus as menu items, the active
// one focused: a reader speaks the menu as it opens and each item the arrows reach.
TEST_F(ScreenReaderKit, AMenuOpensAtItsFirstItemAndItsItemsTakeTheFocus) {
  QWidget window;
  accessibility::nameWindow(&window);
  auto* page = new QWidget(&window);
  window.show();
  QMenu menu(page);
  QAction* separatorFirst = menu.addSeparator();
  QAction* off = menu.addAction(QStringLiteral("不可用"));
  off->setEnabled(false);
  QAction* play = menu.addAction(QStringLiteral("播放 ›"));
  QAction* remove = menu.addAction(QStringLiteral("删除"));
  menu.popup(window.mapToGlobal(QPoint(10, 10)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() == play; }));

  QAccessibleInterface* menuIface = QAccessible::queryAccessibleInterface(&menu);
  // A window of its own, the menu is a child of the window it opened over, not a stray object.
  QAccessibleInterface* windowIface = QAccessible::queryAccessibleInterface(&window);
  EXPECT_EQ(menuIface->role(), QAccessible::PopupMenu);
  EXPECT_EQ(menuIface->parent(), windowIface);
  ASSERT_GE(windowIface->indexOfChild(menuIface), 0);
  EXPECT_EQ(windowIface->child(windowIface->indexOfChild(menuIface)), menuIface);
  ASSERT_EQ(menuIface->childCount(), 4);
  QAccessibleInterface* item = menuIface->child(2);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->role(), QAccessible::MenuItem);
  EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("播放"));
  EXPECT_TRUE(item->state().focusable);
  EXPECT_TRUE(item->state().focused);
  EXPECT_EQ(item->parent()->object(), &menu);
  EXPECT_EQ(menuIface->indexOfChild(item), 2);
  EXPECT_FALSE(menuIface->child(1)->state().focusable);  // disabled
  EXPECT_EQ(menuIface->child(0)->role(), QAccessible::Separator);

  seen().clear();
  QTest::keyClick(&menu, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.activeAction() == remove; }));
  EXPECT_TRUE(menuIface->child(3)->state().focused);
  EXPECT_FALSE(item->state().focused);
  bool told = false;
  for (const Seen& s : seen()) told = told || (s.type == QAccessible::Focus && s.iface == menuIface->child(3));
  EXPECT_TRUE(told);

  // Its action presses the item, as Enter does.
  bool pressed = false;
  QObject::connect(remove, &QAction::triggered, [&] { pressed = true; });
  menuIface->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(menu.isVisible());
  EXPECT_LT(windowIface->indexOfChild(menuIface), 0);  // closed, no longer the window's
  (void)separatorFirst;
}
