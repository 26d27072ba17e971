// What the kit hands a screen reader through Qt's bridge: containers that read as groupings
// inside the one window frame, password fields whose text events carry only their mask, combo
// boxes that describe their current choice, and a study screen redrawn with nothing changed
// that tells it nothing. Qt sends its events only while a bridge is active: on xcb with the
// bridge on (the Orca entry's platform), else skipped.

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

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
  QString from;  // the object's class and name as the event left (it may be gone since)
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
  seen().append({event->type(), object, text, from});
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
