// A blind learner's tasks done end to end with Orca alone, keys through the X server: looking a
// word up and saving it to the vocabulary notebook, then finding it there; importing a film into
// the local library through the file dialog and taking dictation of its two sentences. Each step
// asserts what Orca speaks, and prints it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include "dialog_file_selector.h"
#include "orca_speech.h"
#include "sample_home.h"
#include "plugins/plugin_names.h"
#include "base/platform_services.h"
#include "shell/home_shell.h"
#include "study/learning_page_fixture.h"
#include "study/real_film.h"
#include "support/app_fixture.h"
#include "support/fake_learning_sample.h"
#include "support/test_media.h"
#include "ui/accessibility.h"

namespace {

// What Orca spoke at one step, printed for the record and given back.
QStringList heard(const char* step, QStringList spoken) {
  std::printf("  [%s]\n", step);
  for (const QString& line : spoken) std::printf("    SPEECH OUTPUT: '%s'\n", qPrintable(line));
  std::fflush(stdout);
  return spoken;
}

QString focusName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

class OrcaWordTask : public testing::Test {
 protected:
  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    sample = startSampleHome(f, media);
    f.settle();
  }

  // Presses `keysym` (with `modifier`) until the control named `name` has the focus.
  QStringList pressTo(const char* keysym, const char* modifier, const QString& name, int most = 20) {
    for (int i = 0; i < most; ++i) {
      const QStringList spoken = orca.key(keysym, modifier);
      if (focusName() == name) return spoken;
    }
    ADD_FAILURE() << keysym << " never reaches " << name.toStdString() << " (on " << focusName().toStdString() << ")";
    return {};
  }

  // Waits for the service's answers and Orca's speech after them.
  QStringList afterLoad(QStringList spoken) {
    f.settle();
    spoken << orca.speech().settle();
    return spoken;
  }

  OrcaReader orca;
  AppFixture f;
  QTemporaryDir media;
  std::unique_ptr<FakeLearningSample> sample;
};

// The library and the study screen over a real store and the real player, the file dialogs the
// program opens (the plug-in's own) published in place of the plug-in.
class OrcaFilmTask : public WithOrca<LearningPageTest> {
 protected:
  void SetUp() override {
    WithOrca<LearningPageTest>::SetUp();
    if (IsSkipped()) return;
    setLocalMediaPlaybackFactory(player.factory());
    overridePlatformService<FileSelector>(plugin_names::fileSelector, &dialogs);
    loadTestIconFont(support);
  }
  void TearDown() override {
    WithOrca<LearningPageTest>::TearDown();
    overridePlatformService<FileSelector>(plugin_names::fileSelector, nullptr);
  }

  // The dialog window of `T` named `name` (any when empty) once shown, and what Orca said as it
  // opened; given the keyboard first as a window manager would, if it is not active by itself.
  template <class T>
  QStringList opened(const QString& name, T** shown = nullptr) {
    T* window = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<T*>(top); w && w->isVisible() && (name.isEmpty() || w->objectName() == name))
              window = w;
          return window != nullptr;
        },
        10000));
    if (shown) *shown = window;
    if (!window) return {};
    if (QApplication::activeWindow() != window) return orca.present(window);
    return orca.speech().settle(500);
  }

  // What Orca says until it has said `text` (at most `ms`).
  QStringList heardSoon(const QString& text, int ms) {
    QStringList spoken;
    QElapsedTimer waited;
    waited.start();
    while (!OrcaReader::said(spoken, text) && waited.elapsed() < ms) spoken << orca.speech().settle(500);
    return spoken;
  }

  RealStudyPlayer player;
  DialogFileSelector dialogs;
};

}  // namespace

// The dictionary by the rail's arrows, a word typed and looked up, its result heard, "学这个词"
// and its notice; then the vocabulary notebook by the rail, and the word's row at the list's end.
TEST_F(OrcaWordTask, ALearnerLooksAWordUpSavesItAndFindsItInTheNotebook) {
  heard("start", orca.present(f.view.get()));
  ASSERT_EQ(focusName(), QStringLiteral("navigation-rail-item-0"));
  heard("Down Down", orca.key("Down") + orca.key("Down"));
  ASSERT_EQ(focusName(), QStringLiteral("navigation-rail-item-2"));
  // The screen opens on its word field.
  QStringList spoken = heard("Enter: the dictionary", afterLoad(orca.key("Return")));
  ASSERT_EQ(focusName(), QStringLiteral("dictionary-word"));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("词条 text"))) << spokenText(spoken);

  heard("Ctrl+A, morning", orca.key("a", "Control_L") + orca.type(QStringLiteral("morning")));
  spoken = heard("Enter: look it up", afterLoad(orca.key("Return", nullptr, 1000)));
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"morning：n. 早晨；上午")), 1) << spokenText(spoken);

  spoken = heard("Tab to 学这个词", pressTo("Tab", nullptr, QStringLiteral("dictionary-save")));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("morning panel"))) << spokenText(spoken);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("学这个词 push button"))) << spokenText(spoken);
  spoken = heard("space: save", afterLoad(orca.key("space", nullptr, 1000)));
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"已加入当前单词本")), 1) << spokenText(spoken);
  EXPECT_EQ(focusName(), QStringLiteral("dictionary-save"));
  const JsonArray saved = sample->vocabulary.items(sample->currentWords);
  ASSERT_EQ(saved.at(saved.size() - 1)["word"].toString(), QStringLiteral("morning"));

  heard("Shift+Tab to the rail", pressTo("Tab", "Shift_L", QStringLiteral("navigation-rail-item-2")));
  heard("Down", orca.key("Down"));
  heard("Enter: the vocabulary", afterLoad(orca.key("Return")));
  spoken = heard("Tab to the list", pressTo("Tab", nullptr, QStringLiteral("vocabulary-items")));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("单词本"))) << spokenText(spoken);
  spoken = heard("End: the last row", orca.key("End"));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("morning"))) << spokenText(spoken);
}

// "导入媒体" in the library, the film and its subtitles chosen in the file dialog by typed names,
// the album kept; the import's notice and the first row heard; Enter opens the study screen on
// its word field, and the words of both sentences typed one by one, each result heard, and the
// move to the second sentence.
TEST_F(OrcaFilmTask, ALearnerImportsAFilmAndTakesDictationOfTwoSentences) {
  QTemporaryDir films(QDir::tempPath() + QStringLiteral("/w-XXXXXX"));  // short: it is typed
  ASSERT_TRUE(films.isValid());
  makeColourBarsVideo(films.filePath(QStringLiteral("walk.mp4")), 6.0);
  QFile subtitles(films.filePath(QStringLiteral("walk.srt")));
  ASSERT_TRUE(subtitles.open(QIODevice::WriteOnly));
  subtitles.write("1\n00:00:00,300 --> 00:00:02,000\nHello there\n\n2\n00:00:02,500 --> 00:00:04,500\nGood night\n");
  subtitles.close();

  theme = LocalMediaLayout::classic;
  showLibrary({1280, 720});
  ASSERT_FALSE(HasFatalFailure());
  accessibility::nameWindow(navigator.get());
  heard("start", orca.present(navigator.get()));
  QStringList spoken = heard("Tab to 导入媒体", orca.tabTo(QStringLiteral("library-import")));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("导入媒体"))) << spokenText(spoken);

  // The file dialog: the folder typed into its name field and Enter go there, then the two names.
  orca.key("Return");
  QFileDialog* dialog = nullptr;
  spoken = heard("the file dialog", opened<QFileDialog>(QString(), &dialog));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("File name: text"))) << spokenText(spoken);
  heard("the folder typed, Enter", orca.type(films.path()) + orca.key("Return", nullptr, 800));
  spoken = heard("the names typed, Enter", orca.type(QStringLiteral(R"("walk.mp4" "walk.srt")")) +
                                               orca.key("Return", nullptr, 800));
  spoken << heard("the album dialog", opened<QDialog>(QStringLiteral("library-ask-text")));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("导入到专辑 dialog"))) << spokenText(spoken);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("专辑名称 text"))) << spokenText(spoken);

  spoken = heard("Enter: import", orca.key("Return", nullptr, 1500));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !library->busy(); }, 30000));
  spoken << heard("after the import", orca.speech().settle(1000));
  EXPECT_EQ(OrcaReader::times(spoken, QStringLiteral(u"已导入 1 个媒体，跳过 0 个重复文件")), 1) << spokenText(spoken);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("walk"))) << spokenText(spoken);

  orca.key("Return", nullptr, 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<LocalMediaLearningPage*>(navigator->topPage()); }, 20000));
  study = qobject_cast<LocalMediaLearningPage*>(navigator->topPage());
  ASSERT_TRUE(QTest::qWaitFor([&] { return study->session()->ready() && field() && field()->hasFocus(); }, 20000));
  // The screen builds many controls at once: Orca reads the field once it has caught up with them.
  spoken = heard("Enter: the study screen", heardSoon(QStringLiteral("第 1 / 2 句"), 60000));
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("输入听到的单词"))) << spokenText(spoken);
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("第 1 / 2 句"))) << spokenText(spoken);

  // Each word's result; the last of a sentence also says the sentence and the move to the next.
  const auto answer = [&](const char* word) {
    return heard(word, orca.type(QString::fromLatin1(word)) + orca.key("Return", nullptr, 1000) + orca.speech().settle());
  };
  for (const char* word : {"hello", "there", "good", "night"}) {
    spoken = answer(word);
    EXPECT_EQ(OrcaReader::times(spoken, QString::fromLatin1(word) + QStringLiteral(" ✓")), 1) << spokenText(spoken);
    if (QByteArray(word) == "there") {
      EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral("第 2 / 2 句"))) << spokenText(spoken);
      EXPECT_TRUE(field()->hasFocus());
    }
  }
  // The last word ends the study: its dialog is read.
  EXPECT_TRUE(OrcaReader::said(spoken, QStringLiteral(u"恭喜完成！ dialog"))) << spokenText(spoken);
}
