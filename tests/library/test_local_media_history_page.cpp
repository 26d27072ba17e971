// The local study statistics screen over a real store in a temporary folder.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <memory>

#include "library/local_media_store.h"
#include "library/screens/local_media_history_page.h"
#include "support/await_task.h"
#include "support/worker_pool_gate.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "ui/navigator.h"

namespace {

// Builds a wall-clock time in the zone SetUp puts in TZ, so expected timestamps and day keys match
// what the page formats.
qint64 localMs(int month, int day, int hour, int minute, int second = 0, int ms = 0) {
  return QDateTime(QDate(2024, month, day), QTime(hour, minute, second, ms)).toMSecsSinceEpoch();
}

class LocalMediaHistoryPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous TZ is saved, whether set or not, so TearDown can restore it exactly.
    _hadZone = qEnvironmentVariableIsSet("TZ");
    _oldZone = qgetenv("TZ");
    // A fixed zone keeps day boundaries and formatted times the same on every machine; tzset makes
    // the C runtime reread TZ.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // The fake clock fixes which day counts as today for the today total.
    clock.set(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
  }
  void TearDown() override {
    page.reset();
    if (_hadZone) {
      qputenv("TZ", _oldZone);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }

  LocalMediaItem import(const QString& name, const QByteArray& bytes, QList<LocalSubtitle> cues = {}) {
    support.writeFile("outside/" + name, bytes);
    // The file is written outside the store's folder and imported from there, so the returned item
    // is the one the store saved.
    return awaitTask(store.importFileResult("", name, support.filePath("outside/" + name), {.subtitles = cues})).item;
  }

  // Shows the screen and waits until the read has ended one way or the other.
  void open(const LocalMediaItem& item, QSize size = {800, 600}) {
    // The page gets the same fake clock as the store, so both agree on today.
    page = std::make_unique<LocalMediaHistoryPage>(store, item, clock.clock());
    page->resize(size);
    page->show();
    // Success creates the today label, while failure only reveals an error label that already
    // exists, hence the two different checks.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return label("local-history-today") || label("local-history-error")->isVisible(); }));
    // One more event pass lets the layout settle after the data arrives.
    QCoreApplication::processEvents();
  }

  QLabel* label(const QString& name) const { return page->findChild<QLabel*>(name); }
  QString text(const QString& name) const {
    QLabel* found = label(name);
    // A missing label yields a marker, so a failed lookup shows up in the comparison instead of
    // crashing.
    return found ? found->text() : QStringLiteral("<none>");
  }

  // The rows built so far, in list order: "name | title | subtitle | trailing".
  QStringList rows(const QString& prefix) const {
    QStringList result;
    // Every descendant whose object name starts with the prefix counts; the rest of the name, such
    // as the sentence index or the day, becomes the first part.
    for (QWidget* row : page->findChildren<QWidget*>()) {
      if (!row->objectName().startsWith(prefix)) continue;
      QStringList parts{row->objectName().mid(prefix.size())};
      for (const char* part : {"row-title", "row-subtitle", "row-trailing"}) {
        // Missing pieces are skipped, so a row without a trailing label has three parts.
        if (QLabel* piece = row->findChild<QLabel*>(part)) parts << piece->text();
      }
      result << parts.join(" | ");
    }
    return result;
  }

  TempSupportDir support;
  FakeClock clock;
  // The store sits in the temporary folder and shares the fake clock.
  LocalMediaStore store{support.provider(), clock.clock()};
  std::unique_ptr<LocalMediaHistoryPage> page;

 private:
  bool _hadZone = false;
  QByteArray _oldZone;
};

}  // namespace

TEST_F(LocalMediaHistoryPageTest, StoredItemsAndTheUnsavedCurrentItem) {
  const QList<LocalSubtitle> cues{{0, 1000, "One"}, {1000, 2000, "Two"}, {2000, 3000, "Three\nlines"}};
  const LocalMediaItem current = import("a.mp4", "aaa", cues);
  const LocalMediaItem other = import("b.mp3", "bbbb", cues);
  // The stored copy of the current item is superseded by the one on screen.
  awaitTask(store.save(current.copyWith({.studyMsByDay = LocalMediaItem::DayTimes{{"2024-03-15", 5000}}})));
  awaitTask(store.save(
      other.copyWith({.history = LocalMediaItem::Histories{{0, LocalSentenceHistory(9, 9, 0, {})}},
                      .studyMsByDay = LocalMediaItem::DayTimes{{"2024-03-15", 60000}, {"2024-03-10", 1000}}})));
  // Snapshot taken after both saves and compared at the end, to show that opening the page writes
  // nothing.
  const QByteArray index = support.readFile("local_media/index.json");

  const LocalMediaItem onScreen = current.copyWith({
      .reviewAt = LocalMediaItem::IndexTimes{{2, localMs(3, 16, 8, 0)}},
      .history = LocalMediaItem::Histories{{2, LocalSentenceHistory(1, 1, 0, {})},
                                           {0, LocalSentenceHistory(3, 2, 1, localMs(3, 15, 9, 30, 5, 123))}},
      .studyMsByDay = LocalMediaItem::DayTimes{{"2024-03-14", 3600000}, {"2024-03-15", 120000}},
  });
  // Today is the on-screen 120000 ms plus the other item's 60000 ms, 3 min, and the stored 5000 ms
  // of the current item is ignored. The total adds 3600000 and 1000, giving 1 h 3 min 1 s.
  open(onScreen);

  EXPECT_EQ(text("local-history-heading"), "本地学习统计");
  EXPECT_EQ(text("local-history-today"), "本设备 · 今日 0 小时 3 分 0 秒");
  EXPECT_EQ(text("local-history-total"), "累计 1 小时 3 分 1 秒");
  EXPECT_EQ(text("local-history-title"), "a");
  // Counts come only from the on-screen item: attempts 3 + 1 = 4, correct 2 + 1 = 3, errors 1. The
  // other item's 9 attempts are left out.
  EXPECT_EQ(text("local-history-counts"), "尝试 4 次 · 完成 3 次 · 看答案/错误记录 1 次");
  // Only sentences with history get rows, numbered index + 1, and only the sentence with a review
  // time gets a trailing column.
  EXPECT_EQ(rows("local-history-sentence-"),
            QStringList({"0 | 第 1 句：One | 尝试 3 · 正确 2 · 错误 1\n最近学习：2024-03-15 09:30:05.123",
                         "2 | 第 3 句：Three\nlines | 尝试 1 · 正确 1 · 错误 0 | 下次复习\n2024-03-16 08:00:00"}));
  EXPECT_EQ(text("local-history-daily-heading"),
            "每日学习时长（整句完成或复读时看答案会新增练习次数，逐词输入不单独计次）");
  // Day rows merge all items per day and list the newest first.
  EXPECT_EQ(rows("local-history-day-"),
            QStringList({"2024-03-15 | 2024-03-15 | 0 小时 3 分 0 秒", "2024-03-14 | 2024-03-14 | 1 小时 0 分 0 秒",
                         "2024-03-10 | 2024-03-10 | 0 小时 0 分 1 秒"}));
  EXPECT_EQ(label("local-history-no-days"), nullptr);
  // The screen changes nothing.
  EXPECT_EQ(support.readFile("local_media/index.json"), index);

  // At most 1000 wide, centred.
  page->resize(1400, 600);
  QCoreApplication::processEvents();
  QWidget* column = label("local-history-today")->parentWidget();
  EXPECT_LE(column->width(), 1000);
  const QPoint centre = column->mapTo(page.get(), column->rect().center());
  // 1400 / 2 = 700, so the capped column is centred on the page.
  EXPECT_NEAR(centre.x(), 700, 10);
}

TEST_F(LocalMediaHistoryPageTest, AnItemWithoutHistoryOrTime) {
  LocalMediaItem::Fields fields;
  fields.id = "0abc";
  fields.title = "<b>Plain</b>";
  fields.path = store.rootPath() + "/files/0abc.mp3";
  fields.subtitles = {{0, 1000, "One"}};
  // Nothing is stored, so every figure comes from this lone item and is zero.
  open(LocalMediaItem(fields));

  EXPECT_EQ(text("local-history-today"), "本设备 · 今日 0 小时 0 分 0 秒");
  EXPECT_EQ(text("local-history-total"), "累计 0 小时 0 分 0 秒");
  EXPECT_EQ(text("local-history-counts"), "尝试 0 次 · 完成 0 次 · 看答案/错误记录 0 次");
  // Markup in the title must be shown as text, not rendered.
  EXPECT_EQ(label("local-history-title")->textFormat(), Qt::PlainText);
  EXPECT_TRUE(rows("local-history-sentence-").isEmpty());
  EXPECT_TRUE(rows("local-history-day-").isEmpty());
  EXPECT_EQ(text("local-history-no-days"), "暂无时长记录，继续学习后会自动保存。");
}

TEST_F(LocalMediaHistoryPageTest, ShowsProgressWhileReadingAndTheTextWhenTheReadFails) {
  // An index the store cannot read makes the page's read fail.
  support.writeFile("local_media/index.json", "{\"version\":2,\"items\":[]}");
  // The gate holds the worker pool, so the spinner can be checked before the read runs; releasing
  // it lets the read reach its failure.
  WorkerPoolGate gate;
  page = std::make_unique<LocalMediaHistoryPage>(store, LocalMediaItem(), clock.clock());
  page->resize(800, 600);
  page->show();
  EXPECT_TRUE(page->findChild<QWidget*>("circular-spinner")->isVisible());
  gate.release();
  QLabel* error = label("local-history-error");
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }));
  EXPECT_EQ(error->text(), "无法读取本地统计，请返回后重试。");
  EXPECT_FALSE(page->findChild<QWidget*>("circular-spinner")->isVisible());
  // On failure no statistics labels are built.
  EXPECT_EQ(label("local-history-today"), nullptr);
}

TEST_F(LocalMediaHistoryPageTest, TheReadWaitsForAQueuedSave) {
  const LocalMediaItem current = import("a.mp4", "aaa");
  const LocalMediaItem other = import("b.mp3", "bbbb");
  // The save is started but not awaited, so the page opens while it is still queued; a today of 1
  // min 1 s shows the read saw it.
  auto saving = store.save(other.copyWith({.studyMsByDay = LocalMediaItem::DayTimes{{"2024-03-15", 61000}}}));
  open(current);
  EXPECT_EQ(text("local-history-today"), "本设备 · 今日 0 小时 1 分 1 秒");
  // The save is awaited before the fixture is torn down.
  awaitTask(std::move(saving));
}

TEST_F(LocalMediaHistoryPageTest, LongListsAreBuiltAsTheyScrollIntoView) {
  QList<LocalSubtitle> cues;
  LocalMediaItem::Histories histories;
  LocalMediaItem::DayTimes days;
  // 400 cues, histories and days, far more rows than fit in 600 pixels.
  for (int i = 0; i < 400; ++i) {
    cues.append({i * 1000, i * 1000 + 900, QStringLiteral("Sentence %1").arg(i)});
    histories.insert(i, LocalSentenceHistory(1, 1, 0, {}));
    days.insert(QDate(2023, 1, 1).addDays(i).toString(Qt::ISODate), 1000);
  }
  const LocalMediaItem item = import("a.mp4", "aaa", cues).copyWith({.history = histories, .studyMsByDay = days});
  open(item);
  const qsizetype first = rows("local-history-sentence-").size();
  EXPECT_GT(first, 0);
  // Some but not all sentence rows exist at first, and the day list below has none.
  EXPECT_LT(first, 400);
  EXPECT_TRUE(rows("local-history-day-").isEmpty());

  QScrollBar* bar = page->findChild<QScrollArea*>("local-history-list")->verticalScrollBar();
  // Each jump to the bottom builds more rows and raises the maximum; 100 steps caps the loop if
  // rows stop appearing.
  for (int step = 0; step < 100 && rows("local-history-day-").size() < 400; ++step) {
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(rows("local-history-sentence-").size(), 400);
  const QStringList dayRows = rows("local-history-day-");
  ASSERT_EQ(dayRows.size(), 400);
  // Day i is the first day plus i days, so the 400th is 399 days later and is listed first.
  EXPECT_TRUE(dayRows.first().startsWith("2024-02-04 |"));  // newest first
  EXPECT_TRUE(dayRows.last().startsWith("2023-01-01 |"));
}

TEST_F(LocalMediaHistoryPageTest, BackButtonLeavesTheScreen) {
  Navigator navigator;
  navigator.setRootPage(new QWidget);
  navigator.resize(800, 600);
  navigator.show();
  // The QPointer turns null when the page is deleted after it is popped.
  QPointer<LocalMediaHistoryPage> pushed = new LocalMediaHistoryPage(store, LocalMediaItem(), clock.clock());
  auto result = navigator.push(pushed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pushed->findChild<QLabel*>("local-history-today") != nullptr; }));
  QTest::mouseClick(pushed->findChild<QToolButton*>("local-history-back"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.isReady(); }));
  // Leaving by the back button completes the push with an invalid value.
  EXPECT_FALSE(awaitTask(std::move(result)).isValid());
  EXPECT_TRUE(QTest::qWaitFor([&] { return pushed.isNull(); }));
}
