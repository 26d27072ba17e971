// What answers the learner under Orca: a practice verdict, a snack bar and a field's error are
// spoken once, after what Orca was saying, without the focus moving; the field that asks for the
// answer reads what it asks for.

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "courses/course_screen_fixture.h"
#include "courses/screens/course_practice.h"
#include "orca_speech.h"
#include "ui/awaitable_dialog.h"
#include "ui/snack_bar.h"

namespace {

class OrcaAnswers : public WithOrca<CourseScreenTest> {
 protected:
  // The practice of `units` on a pushed page of the signed-in program, presented to Orca.
  CoursePractice* pushPractice(std::vector<CourseUnit>& units) {
    f.startSignedIn(3, {1280, 720});
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    CoursePracticeArguments arguments;
    arguments.client = &f.state->api();
    arguments.courseId = 1;
    arguments.units = &units;
    arguments.store = &f.state->offline();
    auto* practice = new CoursePractice(std::move(arguments));
    column->addWidget(practice);
    column->addStretch(1);
    (void)f.navigator().push(page);
    orca.present(f.view.get());
    return practice;
  }
};

}  // namespace

// "中译英": the field reads the Chinese sentence to translate; Enter speaks the verdict once and
// leaves the focus in the field.
TEST_F(OrcaAnswers, ThePracticeVerdictIsSpokenOnceAfterTheAnswer) {
  f.service.on("POST", "/api/v1/courses/1/units/1001/attempts", 200,
               R"({"correct":false,"used_hint":false,"reference":"Nice to meet you."})");
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Nice to meet you."), QStringLiteral("很高兴认识你。"))};
  CoursePractice* practice = pushPractice(units);
  auto* chip = practice->findChild<QPushButton*>(QStringLiteral("practice-mode-typing"));
  chip->setFocus(Qt::TabFocusReason);
  orca.speech().settle();
  orca.key("space");
  ASSERT_EQ(practice->mode(), QStringLiteral("typing"));
  const QStringList arriving = orca.tabTo(QStringLiteral("practice-input"));
  EXPECT_TRUE(OrcaReader::said(arriving, QStringLiteral("很高兴认识你。"))) << spokenText(arriving);
  orca.type(QStringLiteral("nice to see you"));
  QStringList answered = orca.key("Return", nullptr, 1500);
  answered << orca.speech().settle();
  EXPECT_EQ(OrcaReader::times(answered, QStringLiteral(u"与参考表达不同，再比较一下")), 1) << spokenText(answered);
  EXPECT_EQ(QApplication::focusWidget(), practice->findChild<QLineEdit*>(QStringLiteral("practice-input")));
}

// A snack bar over the focused page is spoken once; the next one too.
TEST_F(OrcaAnswers, ASnackBarIsSpokenOnce) {
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Nice to meet you."), QStringLiteral("很高兴认识你。"))};
  pushPractice(units);
  orca.speech().settle();
  SnackBar::show(f.view.get(), QStringLiteral(u"已加入待重学队列"));
  QStringList spoken = orca.speech().settle(500);
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"已加入待重学队列")), 1) << spokenText(spoken);
  SnackBar::show(f.view.get(), QStringLiteral(u"服务暂时不可用，请稍后重试"));
  spoken = orca.speech().settle(500);
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"服务暂时不可用，请稍后重试")), 1) << spokenText(spoken);
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"已加入待重学队列")), 0) << spokenText(spoken);
}

// Enter in an empty "密码" speaks its error, and again on a second Enter.
TEST_F(OrcaAnswers, AnEmptyPasswordSaysSoOnEnter) {
  f.startSignedOut({1280, 720});
  orca.present(f.view.get());
  auto* identifier = f.find<QLineEdit>(QStringLiteral("login-identifier"));
  ASSERT_NE(identifier, nullptr);
  identifier->setText(QStringLiteral("dora"));
  orca.tabTo(QStringLiteral("login-password"));
  for (int press = 0; press < 2; ++press) {
    QStringList spoken = orca.key("Return", nullptr, 800);
    spoken << orca.speech().settle();
    EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"请输入密码")), 1) << "Enter " << press + 1 << "\n" << spokenText(spoken);
  }
}

// The word popup reads the meaning as it opens, not only its title and the focused button.
TEST_F(OrcaAnswers, ADialogReadsItsTextAsItOpens) {
  f.startSignedOut({1280, 720});
  orca.present(f.view.get());
  auto choice = openChoiceDialog(f.view.get(), ChoiceTexts{QStringLiteral("practice-word-dialog"), QStringLiteral("Good"),
                                                           QStringLiteral(u"好的；令人满意的"),
                                                           {QStringLiteral(u"关闭"), QStringLiteral(u"收藏单词")}, 1});
  QDialog* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    dialog = f.view->findChild<QDialog*>(QStringLiteral("practice-word-dialog"));
    return dialog && dialog->isVisible();
  }));
  const QStringList spoken = orca.present(dialog);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral(u"好的；令人满意的"))) << spokenText(spoken);
  dialog->reject();
  (void)awaitTask(std::move(choice));
}
