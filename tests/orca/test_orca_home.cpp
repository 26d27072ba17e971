// The home shell's screens under Orca against the whole sample account, in both layouts: Tab goes
// round each screen as a learner's keyboard does, every control that takes the focus is spoken by
// its name, and what a learner acts on is heard (a course card, the current destination, a combo
// box's value and its change, a notebook row, review's words, the layout choices).

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>

#include "orca_speech.h"
#include "sample_home.h"
#include "shell/home_screens_fixture.h"
#include "shell/home_shell.h"
#include "support/fake_learning_sample.h"

namespace {

class OrcaHome : public testing::TestWithParam<LocalMediaLayout> {
 protected:
  OrcaHome() : f(GetParam()) {}

  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    sample = startSampleHome(f, media);
    orca.present(f.view.get());
    f.settle();
  }

  HomeShell* shell() const { return f.find<HomeShell>(QStringLiteral("home-shell")); }
  std::string layoutName() const { return layoutParamName({GetParam(), 0}); }

  // Opens `screen` from the keyboard: its rail destination or shell button focused, then Enter.
  void open(const HomeScreen& screen) {
    QWidget* opener = screen.button
                          ? f.find(QString::fromLatin1(screen.button), shell())
                          : f.find(QStringLiteral("navigation-rail-item-%1").arg(screen.destination), shell());
    ASSERT_NE(opener, nullptr);
    opener->setFocus(Qt::TabFocusReason);
    orca.key("Return");
    f.settle();
    orca.speech().settle();
  }

  // Tab until the control named `name` has the focus; what Orca spoke on arriving.
  QStringList tabTo(const QString& name) { return orca.tabTo(name, 150); }

  OrcaReader orca;
  AppFixture f;
  QTemporaryDir media;
  std::unique_ptr<FakeLearningSample> sample;
};

}  // namespace

// Every screen of the keyboard walk: each control Tab reaches is spoken by its name (the count
// of those that are not is printed per screen), and what matters on it is heard.
TEST_P(OrcaHome, EveryControlTabReachesIsSpokenByItsName) {
  std::map<std::string, QStringList> heard;
  for (const HomeScreen& screen : kHomeScreens) {
    SCOPED_TRACE(screen.name);
    const int below = f.navigator().pushedCount();
    open(screen);
    ASSERT_FALSE(HasFatalFailure());
    const TabRound round = orca.tabRound();
    heard[screen.name] = round.spoken;
    std::printf("%s (%s): %lld of %d focusable controls not spoken\n", screen.name, layoutName().c_str(),
                static_cast<long long>(round.unspoken.size()), round.visited);
    for (const QString& line : round.unspoken) std::printf("    %s\n", qPrintable(line));
    std::fflush(stdout);
    EXPECT_TRUE(round.unspoken.isEmpty()) << round.unspoken.join(u'\n').toStdString();
    if (screen.button) {
      orca.key("Escape");
      f.settle();
      if (f.navigator().pushedCount() != below) {
        orca.key("Escape");
        f.settle();
      }
      ASSERT_EQ(f.navigator().pushedCount(), below);
    }
  }
  const auto heardOn = [&](const char* screen, const QString& text) {
    EXPECT_TRUE(OrcaReader::said(heard[screen], text)) << screen << " never says " << text.toStdString() << "\n"
                                                       << spokenText(heard[screen]);
  };
  heardOn("courses", QStringLiteral("进入课程：日常英语入门"));
  heardOn("courses", QStringLiteral("全部主题"));
  heardOn("review", QStringLiteral("认识："));
  heardOn("settings", QStringLiteral("经典"));
  heardOn("settings", QStringLiteral("卡片"));
  // The destination shown says it is the current one (right after its name); the others do not.
  const QStringList& onDictionary = heard["dictionary"];
  const auto saidAfter = [&](const QString& tab) {
    for (qsizetype i = 0; i + 1 < onDictionary.size(); ++i)
      if (onDictionary[i].startsWith(tab + QStringLiteral(" page tab"))) return onDictionary[i + 1];
    return QString();
  };
  EXPECT_EQ(saidAfter(QStringLiteral("查词")), QStringLiteral("当前所选.")) << spokenText(onDictionary);
  EXPECT_NE(saidAfter(QStringLiteral("课程")), QStringLiteral("当前所选.")) << spokenText(onDictionary);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OrcaHome, kBothLayouts, layoutParamName);

// A combo box says its label and value with the focus, and once the value an arrow chooses (the
// dictionary's language boxes, filled after the screen was built, say the language they show).
TEST_P(OrcaHome, AComboBoxSaysItsLabelItsValueAndEachNewValue) {
  open(kHomeScreens[0]);  // the courses
  ASSERT_FALSE(HasFatalFailure());
  auto* topic = f.find<QComboBox>(QStringLiteral("courses-topic"), shell());
  ASSERT_NE(topic, nullptr);
  ASSERT_GE(topic->count(), 2);
  const QStringList arriving = tabTo(QStringLiteral("courses-topic"));
  EXPECT_TRUE(OrcaReader::said(arriving, QStringLiteral("主题"))) << spokenText(arriving);
  EXPECT_TRUE(OrcaReader::said(arriving, topic->currentText())) << spokenText(arriving);
  open(kHomeScreens[1]);  // the dictionary
  ASSERT_FALSE(HasFatalFailure());
  for (const char* name : {"dictionary-source", "dictionary-target"}) {
    auto* language = f.find<QComboBox>(QString::fromLatin1(name), shell());
    ASSERT_NE(language, nullptr);
    ASSERT_FALSE(language->currentText().isEmpty());
    const QStringList heard = tabTo(QString::fromLatin1(name));
    EXPECT_TRUE(OrcaReader::said(heard, language->currentText())) << name << "\n" << spokenText(heard);
    if (language->currentIndex() + 1 >= language->count()) continue;
    const QString next = language->itemText(language->currentIndex() + 1);
    QStringList chosen = orca.key("Down", nullptr, 1500);
    f.settle();
    chosen << orca.speech().settle();
    ASSERT_EQ(language->currentText(), next);
    EXPECT_EQ(OrcaReader::times(chosen, next), 1) << name << "\n" << spokenText(chosen);
  }
}

// The notebooks' and the library's search fields are heard by their names as Tab reaches them,
// and again when Shift+Tab brings the focus back to them with a text typed.
TEST_P(OrcaHome, TheSearchFieldsAreSpokenOnArrival) {
  const struct {
    int screen;
    const char* field;
  } cases[] = {{2, "vocabulary-search"}, {4, "sentences-search"}, {5, "library-search"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    open(kHomeScreens[c.screen]);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList arriving = tabTo(QString::fromLatin1(c.field));
    QWidget* field = QApplication::focusWidget();
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(iface, nullptr);
    const QString name = iface->text(QAccessible::Name).simplified();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(OrcaReader::said(arriving, name)) << name.toStdString() << "\n" << spokenText(arriving);
    // Back by Shift+Tab with a text typed (Qt selects it before telling the focus again).
    orca.type(QStringLiteral("zq"));
    orca.key("Tab");
    const QStringList back = orca.key("Tab", "Shift_L");
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(OrcaReader::said(back, name)) << spokenText(back);
  }
}

// The dictionary's word field is heard by its label, and Enter's result by its word.
TEST_P(OrcaHome, TheDictionaryFieldAndItsResultAreHeard) {
  open(kHomeScreens[1]);
  ASSERT_FALSE(HasFatalFailure());
  const QStringList arriving = tabTo(QStringLiteral("dictionary-word"));
  EXPECT_TRUE(OrcaReader::said(arriving, QStringLiteral("词条"))) << spokenText(arriving);
  orca.key("Return");
  f.settle();
  orca.speech().settle();
  // Tab on into the result: its card is named by the word.
  const QStringList result = tabTo(QStringLiteral("dictionary-save"));
  EXPECT_TRUE(OrcaReader::said(result, QStringLiteral("water panel"))) << spokenText(result);
  EXPECT_TRUE(OrcaReader::said(result, QStringLiteral("学这个词"))) << spokenText(result);
}

