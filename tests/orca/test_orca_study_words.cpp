// The study screen's word field under Orca, in both layouts: it is spoken when it takes the focus
// with where the learner is and what is left of the sentence, and each word's result is spoken
// once while the focus stays in it.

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

class OrcaStudyWords : public WithOrca<LearningPageTest>, public testing::WithParamInterface<LocalMediaLayout> {};

}  // namespace

TEST_P(OrcaStudyWords, TheWordFieldAndEachWordsResultAreSpoken) {
  theme = GetParam();
  openStudy(import(kCues), {1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  if (GetParam() != LocalMediaLayout::classic) study->changeLayout(GetParam());
  idle();
  accessibility::nameWindow(navigator.get());
  orca.present(navigator.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return field() && field()->hasFocus(); }));
  // F6 goes round the field and the screen's other groups: back in the field, Orca reads it.
  QStringList arriving;
  bool left = false;
  for (int i = 0; i < 8; ++i) {
    arriving = orca.key("F6");
    if (!field()->hasFocus()) left = true;
    else if (left) break;
  }
  ASSERT_TRUE(left) << "F6 never left the word field";
  ASSERT_TRUE(field()->hasFocus()) << "F6 never came back to the word field";
  EXPECT_TRUE(OrcaReader::said(arriving, QStringLiteral("输入听到的单词"))) << spokenText(arriving);
  EXPECT_TRUE(OrcaReader::said(arriving, QStringLiteral("第 1 / 2 句"))) << spokenText(arriving);

  orca.type(QStringLiteral("plese"));
  QStringList answered = orca.key("Return", nullptr, 800);
  answered << orca.speech().settle();
  EXPECT_EQ(OrcaReader::times(answered, QStringLiteral(u"plese ✗，再听一次")), 1) << spokenText(answered);
  orca.type(QStringLiteral("hello"));
  answered = orca.key("Return", nullptr, 800);
  answered << orca.speech().settle();
  EXPECT_EQ(OrcaReader::times(answered, QStringLiteral(u"hello ✓")), 1) << spokenText(answered);
  EXPECT_TRUE(field()->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Layouts, OrcaStudyWords, testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) { return info.param == LocalMediaLayout::classic ? "classic" : "cards"; });
