// The local study screen under Orca, keys through the X server as a learner's keyboard sends them
// (Qt forwards each to the accessibility bus and delivers it once Orca lets it through).

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "orca_speech.h"
#include "study/learning_page_fixture.h"
#include "ui/accessibility.h"

namespace {

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 3000, QStringLiteral("Hello there"), QStringLiteral("你好")),
    LocalSubtitle(4000, 6000, QStringLiteral("Good night"), QStringLiteral("晚安"))};

class OrcaStudy : public LearningPageTest {
 protected:
  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    LearningPageTest::SetUp();
  }

  void TearDown() override {
    if (!IsSkipped()) LearningPageTest::TearDown();
  }

  // The study screen of the clip in `layout`, presented to Orca with the word field focused.
  void open(LocalMediaLayout layout) {
    theme = layout;
    openStudy(import(kCues), {1280, 720});
    if (HasFatalFailure()) return;
    if (layout != LocalMediaLayout::classic) study->changeLayout(layout);
    idle();
    accessibility::nameWindow(navigator.get());
    orca.present(navigator.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  }

  OrcaReader orca;
};

}  // namespace

// Tab in the word field reveals the original, Esc leaves the field; Tab then still moves the focus
// along the controls, as without a screen reader.
TEST_F(OrcaStudy, TabStillMovesAfterTabAndEscInTheCardsWordField) {
  open(LocalMediaLayout::cards);
  ASSERT_FALSE(HasFatalFailure());
  orca.key("Tab");
  EXPECT_TRUE(session().originalVisible());
  EXPECT_TRUE(field()->hasFocus());
  orca.key("Escape");
  QWidget* left = QApplication::focusWidget();
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left, field());
  for (int i = 0; i < 3; ++i) {
    QWidget* before = QApplication::focusWidget();
    orca.key("Tab");
    EXPECT_NE(QApplication::focusWidget(), before) << "Tab " << i + 1 << " left the focus on "
                                                   << before->objectName().toStdString();
  }
}
