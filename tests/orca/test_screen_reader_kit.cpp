// What the kit hands a screen reader through Qt's bridge: containers that read as groupings
// inside the one window frame, password fields whose text events carry only their mask, and
// combo boxes that describe their current choice. Qt sends its events only while a bridge is
// active: on xcb with the bridge on (the Orca entry's platform), else skipped.

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/form_field.h"

namespace {

struct Seen {
  QAccessible::Event type;
  QObject* object;
  QString text;  // the text an insert, remove or update carries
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
  seen().append({event->type(), event->object(), text});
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

  // A description the screen gave (an error) stays until the next choice.
  accessibility::setFieldError(combo, QStringLiteral("请选择主题"));
  combo->addItem(QStringLiteral("工作"));
  EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("请选择主题"));
}
