// What the kit hands a screen reader through Qt's bridge: containers that read as groupings
// inside the one window frame, password fields whose text events carry only their mask, combo
// boxes that describe their current choice, the focus told before a field's caret and at a list's
// row, and names set again that tell nothing. Qt sends its events only while a bridge is active:
// on xcb with the bridge on (the Orca entry's platform), else skipped.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/form_field.h"

namespace {

struct Seen {
  QAccessible::Event type;
  QObject* object;
  QString text;  // the text an insert, remove or update carries
  int child = -1;  // the child of `object` the event is about, or -1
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
  seen().append({event->type(), event->object(), text, event->child()});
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

class ScreenReaderKit : public testing::Test {
 protected:
  void SetUp() override {
    accessibility::install();  // as the program does before its first window
    // The bridge comes up once it has reached the accessibility bus.
    if (!QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) GTEST_SKIP() << "no accessibility bridge (xcb with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)";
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

TEST_F(ScreenReaderKit, AComboBoxDescribesItsChoiceAndEachChange) {
  QWidget window;
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("全部主题"), QStringLiteral("旅行")});
  window.show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
  ASSERT_NE(iface, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return iface->text(QAccessible::Description) == QStringLiteral("全部主题"); }));

  seen().clear();
  combo->setCurrentIndex(1);
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("旅行"));
  bool told = false;
  for (const Seen& s : seen()) told = told || (s.object == combo && s.type == QAccessible::DescriptionChanged);
  EXPECT_TRUE(told);

  // Labelled before it has items, it is named by the label and describes what it comes to show.
  auto* language = new QComboBox(&window);
  accessibility::labelField(new QLabel(QStringLiteral("源语言"), &window), language);
  language->show();
  QTest::qWait(10);
  language->addItems({QStringLiteral("英语"), QStringLiteral("中文")});
  QAccessibleInterface* languageIface = QAccessible::queryAccessibleInterface(language);
  EXPECT_EQ(language->accessibleName(), QStringLiteral("源语言"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return languageIface->text(QAccessible::Description) == QStringLiteral("英语"); }))
      << languageIface->text(QAccessible::Description).toStdString();

  // A description the screen gave (an error) stays until the next choice.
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
