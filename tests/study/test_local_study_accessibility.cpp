// The library with an item and the study screen as a screen reader reads them: through Qt's
// accessible interfaces in both layouts, and once through AT-SPI itself, the bus a screen reader
// listens on, with the program on the X server.

#include <QAbstractItemView>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include "support/accessible_tree.h"
#include "support/announcements.h"
#include "learning_page_fixture.h"

namespace {

namespace tree = accessible_tree;

const QList<LocalSubtitle> kCues = {
    LocalSubtitle(1000, 5000, QStringLiteral("Hello, this is the first sentence."), QStringLiteral("你好")),
    LocalSubtitle(6000, 9000, QStringLiteral("And the second one."))};

// The accessible rows of `list`: the cells a screen reader walks.
QStringList rowNames(QAbstractItemView* list) {
  QStringList names;
  tree::visit(tree::of(list), [&](QAccessibleInterface* iface, int depth) {
    if (depth > 0 && !tree::widgetOf(iface)) names << tree::nameOf(iface);
  });
  return names;
}

class StudyScreenReader : public LearningPageTest, public testing::WithParamInterface<LocalMediaLayout> {
 protected:
  // The library holding `item`, shown in the program's theme.
  void openLibrary(QSize size = {1280, 720}) {
    theme = GetParam();
    showLibrary(size);
  }

  QListView* libraryList() const {
    for (auto* list : library->findChildren<QListView*>())
      if (list->isVisible() && list->model() && list->model()->rowCount() > 0) return list;
    return nullptr;
  }

  std::string layoutName() const { return GetParam() == LocalMediaLayout::classic ? "classic" : "cards"; }

  // The study screen of the clip in the run's layout and theme.
  void openStudyScreen() {
    theme = GetParam();
    openStudy(import(kCues), {1280, 720});
    if (HasFatalFailure()) return;
    switchTo(GetParam());
  }
};

}  // namespace

TEST_P(StudyScreenReader, LibraryRowsReadTheirTextAndOpenTheirMenuByKey) {
  const LocalMediaItem item = import(kCues);
  openLibrary();
  if (HasFatalFailure()) return;
  QListView* list = libraryList();
  ASSERT_NE(list, nullptr);
  tree::keep(tree::of(navigator.get()), QStringLiteral("library-with-item-") + QString::fromStdString(layoutName()));
  const QStringList problems = tree::problems(tree::of(library.data()));
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
  // The row reads what it shows and names what it does beyond its painted buttons.
  const QStringList rows = rowNames(list);
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_TRUE(rows.first().startsWith(item.album()) || rows.first().startsWith(item.title()))
      << rows.first().toStdString();
  const QModelIndex first = list->model()->index(0, 0);
  EXPECT_TRUE(first.data(Qt::AccessibleDescriptionRole).toString().contains(QStringLiteral("Shift+F10")));

  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Key& key : {Key{"Menu", Qt::Key_Menu, Qt::NoModifier}, Key{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(key.name);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(first);
    QTest::keyClick(list, key.key, key.modifiers);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000));
    EXPECT_FALSE(menu->actions().isEmpty());
    // Beside the row it was opened for.
    const QRect row(list->viewport()->mapToGlobal(list->visualRect(first).topLeft()), list->visualRect(first).size());
    EXPECT_LE(std::abs(menu->geometry().top() - row.bottom()), row.height()) << "menu far from its row";
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, 3000));
    EXPECT_EQ(QApplication::focusWidget(), list) << "focus left the row after the menu";
  }
}

TEST_P(StudyScreenReader, TheStudyScreenNamesItsFieldAndReadsItsRows) {
  openStudyScreen();
  if (HasFatalFailure()) return;
  // The classic side panel on its subtitle list.
  if (GetParam() == LocalMediaLayout::classic) session().setSidebar({.visible = true, .open = true, .tab = 0});
  idle();
  tree::keep(tree::of(navigator.get()), QStringLiteral("study-") + QString::fromStdString(layoutName()));
  const QStringList problems = tree::problems(tree::of(study.data()));
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();

  QLineEdit* field = wordField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(tree::nameOf(tree::of(field)), QStringLiteral("输入听到的单词"));

  QAbstractItemView* list = nullptr;
  for (auto* view : study->findChildren<QAbstractItemView*>(QStringLiteral("local-subtitle-list")))
    if (view->isVisible()) list = view;
  ASSERT_NE(list, nullptr);
  const QStringList rows = rowNames(list);
  ASSERT_EQ(rows.size(), kCues.size());
  // What each row shows, not its key.
  for (const QString& row : rows) EXPECT_FALSE(tree::looksLikeKey(row)) << row.toStdString();
  EXPECT_TRUE(rows.at(1).startsWith(QStringLiteral("第 2 句"))) << rows.at(1).toStdString();
  EXPECT_TRUE(rows.at(1).endsWith(QStringLiteral("0:06 – 0:09")) || rows.at(1).endsWith(QStringLiteral("0:06 — 0:09")))
      << rows.at(1).toStdString();
}

// The word field reads where the learner is and what is left of the sentence (hidden words as
// "空", not underscores); each word's result, the sentence revealed and the move to the next one
// are announced once while the focus stays in the field.
TEST_P(StudyScreenReader, TheWordFieldReadsTheSentenceAndWhatChangesIsAnnounced) {
  openStudyScreen();
  if (HasFatalFailure()) return;
  idle();
  QLineEdit* input = field();
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->accessibleDescription(), QStringLiteral("第 1 / 2 句，空, 空 空 空 空 空."));
  AnnouncementLog log;
  const auto enter = [&](const QString& word) {
    QTest::keyClicks(input, word);
    QTest::keyClick(input, Qt::Key_Return);
    idle();
    (void)log.said();  // answered before the next word
  };
  enter(QStringLiteral("plese"));
  enter(QStringLiteral("hello"));
  EXPECT_EQ(log.said(), (QStringList{QStringLiteral("plese ✗，再听一次"), QStringLiteral("hello ✓")}));
  EXPECT_EQ(input->accessibleDescription(), QStringLiteral("第 1 / 2 句，Hello, 空 空 空 空 空."));
  for (const char* word : {"this", "is", "the", "first", "sentence"}) enter(QString::fromLatin1(word));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().item().mastered().contains(0) && session().index() == 1; }));
  idle();
  // The last word, the sentence whole, then the next sentence, said together.
  EXPECT_EQ(log.said().size(), 7) << log.said().join(u'|').toStdString();
  EXPECT_EQ(log.said().last(), QStringLiteral("sentence ✓ Hello, this is the first sentence. 第 2 / 2 句"));
  EXPECT_EQ(input->accessibleDescription(), QStringLiteral("第 2 / 2 句，空 空 空 空."));

  // The end of a pending sentence with a pause before its repeat says so once.
  session().changeRepeat(true);
  session().changeRepeatDelay(3);
  idle();
  log.clear();
  press("local-media-play");
  idle();
  playTo(6000, 9000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().waitingRepeat(); }));
  idle();
  EXPECT_EQ(log.said(), QStringList{QStringLiteral("停顿 3 秒后重听本句")});
}

INSTANTIATE_TEST_SUITE_P(Layouts, StudyScreenReader,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const auto& info) {
                           return info.param == LocalMediaLayout::classic ? "classic" : "cards";
                         });

// ---- through AT-SPI -----------------------------------------------------------------------------

namespace {

// The reader: finds this program on the accessibility bus and prints the name of the dictation
// field and every row of the subtitle list, one per line.
const char* kReader = R"(
import sys, time, pyatspi
want = sys.argv[1]
def walk(node, depth=0):
    if node is None or depth > 60: return
    yield node
    for i in range(node.childCount):
        try: child = node.getChildAtIndex(i)
        except Exception: continue
        yield from walk(child, depth + 1)
for attempt in range(100):
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == want]
    found = None
    for app in apps:
        for node in walk(app):
            if node.getRoleName() in ("text", "entry") and node.name == "输入听到的单词": found = node
        if found: break
    if found: break
    time.sleep(0.2)
if not found: sys.exit("no dictation field on the bus")
print("field:" + found.name)
for app in apps:
    for node in walk(app):
        if node.getRoleName() in ("list", "table", "tree table", "list box"):
            names = [node.getChildAtIndex(i).name for i in range(node.childCount)]
            if any(n.startswith("第 ") for n in names):
                for n in names: print("row:" + n)
)";

}  // namespace

// The program's side: the study screen on the X server with the bridge on, until the reader ends.
TEST_F(LearningPageTest, AtSpiProgramSide) {
  if (qEnvironmentVariable("MIREVALE_ATSPI_SIDE") != QLatin1String("program")) GTEST_SKIP() << "run by the AT-SPI case";
  theme = LocalMediaLayout::cards;
  openStudy(import(kCues), {1280, 720});
  if (HasFatalFailure()) return;
  switchTo(LocalMediaLayout::cards);
  if (HasFatalFailure()) return;
  // The current row shows its sentence.
  session().showOriginal(true);
  idle();
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  const QString done = qEnvironmentVariable("MIREVALE_ATSPI_DONE");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(done); }, 60000));
}

TEST(AtSpi, AScreenReaderReadsTheDictationFieldAndTheSubtitleRows) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (xvfb-run)";
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a D-Bus session";
  const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
  ASSERT_TRUE(QFile::exists(launcher)) << "at-spi2-core is missing (scripts/deps.sh)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // The accessibility bus and its registry, in this session.
  QProcess bus;
  bus.start(launcher, {QStringLiteral("--launch-immediately")});
  ASSERT_TRUE(bus.waitForStarted());
  QTest::qWait(500);

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
  env.insert(QStringLiteral("MIREVALE_ATSPI_SIDE"), QStringLiteral("program"));
  env.insert(QStringLiteral("MIREVALE_ATSPI_DONE"), dir.filePath(QStringLiteral("done")));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LearningPageTest.AtSpiProgramSide")});
  ASSERT_TRUE(program.waitForStarted());
  QByteArray said;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        said += program.readAllStandardOutput();
        return said.contains("ready\n") || program.state() != QProcess::Running;
      },
      120000));
  ASSERT_TRUE(said.contains("ready\n")) << "the study screen did not open: " << said.toStdString();

  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(kReader), QCoreApplication::applicationName()});
  ASSERT_TRUE(reader.waitForFinished(120000));
  const QString out = QString::fromUtf8(reader.readAllStandardOutput());
  const QString err = QString::fromUtf8(reader.readAllStandardError());
  QFile(dir.filePath(QStringLiteral("done"))).open(QIODevice::WriteOnly);
  program.waitForFinished(30000);
  bus.terminate();
  bus.waitForFinished(5000);

  EXPECT_EQ(reader.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("field:输入听到的单词"))) << out.toStdString() << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("row:第 1 句 Hello, this is the first sentence. 0:01 – 0:05")))
      << out.toStdString() << err.toStdString();
}
