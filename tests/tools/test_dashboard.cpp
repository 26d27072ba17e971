// The overview destination: the signed-in account's figures, the guest's welcome, failures and
// retries, the latest load winning, and the account key.

#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "shell_tools_fixture.h"
#include "tools/learning_values.h"
#include "tools/screens/dashboard_page.h"

namespace {

bool figuresShown(const ShellToolsFixture& f) { return shown(f, QStringLiteral("dashboard-metrics")); }

}  // namespace

// Asia/Kolkata is five and a half hours ahead of UTC, so the page must send 5 × 60 + 30 = 330
// minutes. The zone guard is declared before the fixture, so it is destroyed last and TZ stays
// fixed through the fixture's teardown too.
TEST(Dashboard, ShowsTheAccountsFiguresForTheLocalOffset) {
  FixedTimeZone india("Asia/Kolkata");
  ShellToolsFixture f;
  auto* page = f.open<DashboardPage>(0);
  ASSERT_NE(page, nullptr);
  // The overview arrives asynchronously, so the checks wait until the grid of figures is visible.
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));
  const auto requests = f.sent("GET", QStringLiteral("/api/v1/statistics/overview"));
  // Exactly one request shows that opening the destination loads the overview once, not once per
  // signal.
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].query, "utc_offset_minutes=330");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer A1");

  // Each row holds a card's value and caption, by card index 0 to 3, as the fake's overview yields
  // them.
  const QStringList expected[] = {
      {QStringLiteral("12"), QStringLiteral("2026-12-16")},
      {QStringLiteral("240"), QStringLiteral("231 个已匹配词典")},
      {QStringLiteral("18"), QStringLiteral("97 个已掌握")},
      {QStringLiteral("35"), QStringLiteral("正确 29 · 错误 6")},
  };
  for (int i = 0; i < 4; ++i) {
    const QString card = QStringLiteral("dashboard-metric-%1").arg(i);
    EXPECT_EQ(labelText(f, card + "-value"), expected[i][0]) << i;
    EXPECT_EQ(labelText(f, card + "-caption"), expected[i][1]) << i;
  }
  // The first cumulative figure is a study time formatted as hours and minutes; the other three
  // are plain counts.
  EXPECT_EQ(labelText(f, "dashboard-cumulative-0"), "1小时 2分");
  EXPECT_EQ(labelText(f, "dashboard-cumulative-1"), "410");
  EXPECT_EQ(labelText(f, "dashboard-cumulative-2"), "120");
  EXPECT_EQ(labelText(f, "dashboard-cumulative-3"), "88");
  // The empty-vocabulary card appears only for an explicit zero count, which this overview does
  // not have.
  EXPECT_FALSE(shown(f, "dashboard-empty-vocabulary"));
  EXPECT_FALSE(shown(f, "dashboard-spinner"));
  EXPECT_FALSE(shown(f, "dashboard-guest"));
}

// Shanghai +8:00 gives 480, Kathmandu +5:45 gives 345, and Marquesas −9:30 gives −570, so a
// negative offset keeps its sign and its half hour.
TEST(Dashboard, OffsetsAreWholeMinutesCutTowardZero) {
  struct Case {
    const char* zone;
    int minutes;
  } cases[] = {{"Asia/Shanghai", 480}, {"UTC", 0}, {"Asia/Kathmandu", 345}, {"Pacific/Marquesas", -570}};
  for (const Case& c : cases) {
    // The guard lives for one iteration, so TZ is put back before the next zone is set.
    FixedTimeZone zone(c.zone);
    EXPECT_EQ(utcOffsetMinutes(QDateTime::currentDateTime()), c.minutes) << c.zone;
  }
}

// Opening with signedIn false clicks the sign-in screen's skip button, so the shell runs as a
// guest.
TEST(Dashboard, AGuestSeesTheWelcomeAndNeverCausesARequest) {
  ShellToolsFixture f;
  auto* page = f.open<DashboardPage>(0, false);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(shown(f, "dashboard-guest"));
  EXPECT_FALSE(shown(f, "dashboard-overview"));
  EXPECT_TRUE(shown(f, "dashboard-open-courses"));
  // A guest never starts a load, so the page is not loading even right after it opens.
  EXPECT_FALSE(page->loading());
  // The short wait gives any queued request time to reach the fake service before the count of
  // zero is taken.
  QTest::qWait(50);
  EXPECT_EQ(f.service.count("GET", QStringLiteral("/api/v1/statistics/overview")), 0);

  // Without the courses callback the guest view is the header alone.
  DashboardPage bare;
  // A null findChild shows that the button is never created, not merely hidden.
  EXPECT_EQ(bare.findChild<QWidget*>(QStringLiteral("dashboard-open-courses")), nullptr);
}

TEST(Dashboard, AFailedReloadHidesTheFiguresUntilOneSucceeds) {
  ShellToolsFixture f;
  f.open<DashboardPage>(0);
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));

  // While a reload runs the old figures stay; only the refresh button is disabled.
  f.service.on("GET", QStringLiteral("/api/v1/statistics/overview"), FakeAnswer::hold());
  auto* refresh = f.find<QToolButton>(QStringLiteral("dashboard-refresh"));
  ASSERT_NE(refresh, nullptr);
  click(refresh);
  // Waiting until the request is parked makes the in-flight checks below see a load that is really
  // running.
  ASSERT_TRUE(f.service.waitForHeld(1));
  EXPECT_TRUE(figuresShown(f));
  EXPECT_FALSE(shown(f, "dashboard-spinner"));
  // While the reload runs, the disabled refresh button is its only sign; neither the spinner nor a
  // cleared grid appears.
  EXPECT_FALSE(refresh->isEnabled());

  // The error line takes its text from the answer's code field.
  f.service.releaseOldest(FakeAnswer(503, R"({"code":"DICTIONARY_UNAVAILABLE"})"));
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dashboard-error"); }));
  EXPECT_EQ(labelText(f, "dashboard-error-text"), "词典服务暂时不可用");
  // A failed reload drops the old figures instead of leaving them under the error.
  EXPECT_FALSE(figuresShown(f));
  EXPECT_TRUE(refresh->isEnabled());

  // An answer that is no object fails too, with the network text.
  f.service.on("GET", QStringLiteral("/api/v1/statistics/overview"), 200, "[1]");
  click(refresh);
  // The valid JSON array "[1]" is rejected because it is not an object. Waiting for the enabled
  // button as well makes sure the load has ended.
  ASSERT_TRUE(waitUntil([&] {
    return labelText(f, "dashboard-error-text") == "无法连接服务，请检查网络和服务器地址" && refresh->isEnabled();
  }));

  // A new fake statistics route replaces the "[1]" answer; a study_days of 13 sets this answer
  // apart from the first load's 12.
  FakeStatistics again(f.service);  // the normal route once more
  again.overview.insert("study_days", 13);
  click(refresh);
  ASSERT_TRUE(waitUntil([&] { return labelText(f, "dashboard-metric-0-value") == "13" && refresh->isEnabled(); }));
  EXPECT_TRUE(figuresShown(f));
  EXPECT_FALSE(shown(f, "dashboard-error"));
}

TEST(Dashboard, OnlyTheLatestLoadReachesTheScreen) {
  ShellToolsFixture f;
  f.service.on("GET", QStringLiteral("/api/v1/statistics/overview"), FakeAnswer::hold());
  auto* page = f.open<DashboardPage>(0);
  ASSERT_TRUE(f.service.waitForHeld(1));
  // The second load starts while the first is still held, so two requests wait at the service.
  page->reload();  // the pull-down while a load runs
  ASSERT_TRUE(f.service.waitForHeld(2));
  // Held requests are listed in arrival order, so held[1] is the newer load.
  const QList<int> held = f.service.held();
  JsonObject second = FakeStatistics::sampleOverview();
  second.insert("study_days", 2);
  f.service.release(held[1], FakeAnswer(200, toJson(second)));
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));
  // The older load fails only after the newer one has shown its figures; that failure must be
  // ignored.
  f.service.release(held[0], FakeAnswer(500, R"({"code":"SERVER_ERROR"})"));
  QTest::qWait(100);
  EXPECT_TRUE(figuresShown(f));
  EXPECT_FALSE(shown(f, "dashboard-error"));
  // A value of 2 shows that the newer answer stayed on screen.
  EXPECT_EQ(labelText(f, "dashboard-metric-0-value"), "2");
  EXPECT_FALSE(page->loading());
}

TEST(Dashboard, MissingSectionsReadAsZeroAndDashes) {
  ShellToolsFixture f;
  // The empty overview is set before the page opens, so the very first load gets it.
  f.statistics.overview = JsonObject{};
  f.open<DashboardPage>(0);
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));
  EXPECT_EQ(labelText(f, "dashboard-metric-0-value"), "0");
  // Without a date, the first card's caption falls back to a plain label.
  EXPECT_EQ(labelText(f, "dashboard-metric-0-caption"), "今天");
  EXPECT_EQ(labelText(f, "dashboard-metric-1-caption"), "0 个已匹配词典");
  EXPECT_EQ(labelText(f, "dashboard-metric-2-caption"), "0 个已掌握");
  EXPECT_EQ(labelText(f, "dashboard-metric-3-caption"), "正确 0 · 错误 0");
  // Missing cumulative figures read as a dash, while missing metric values read as 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(labelText(f, QStringLiteral("dashboard-cumulative-%1").arg(i)), "—");
  EXPECT_FALSE(shown(f, "dashboard-empty-vocabulary"));
}

TEST(Dashboard, AnEmptyVocabularyOffersTheNotebooksOnlyWithTheCallback) {
  ShellToolsFixture f;
  // value() hands back a copy, so the changed object has to be inserted back into the overview.
  JsonObject vocabulary = f.statistics.overview.value("vocabulary").toObject();
  vocabulary.insert("total_items", 0);
  f.statistics.overview.insert("vocabulary", vocabulary);
  f.open<DashboardPage>(0);
  ASSERT_TRUE(waitUntil([&] { return shown(f, "dashboard-empty-vocabulary"); }));
  EXPECT_TRUE(shown(f, "dashboard-open-vocabulary"));

  // Both callbacks are empty. The page is parented under the shell's current page so it shows
  // inside the window, and it is deleted by hand at the end.
  auto* bare = new DashboardPage({}, {}, f.shell()->currentPage());
  bare->show();
  ASSERT_TRUE(waitUntil([&] { return !bare->loading(); }));
  auto* card = bare->findChild<QWidget*>(QStringLiteral("dashboard-empty-vocabulary"));
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->isVisible());
  // Without the callback, the empty card still shows but has no button to the notebooks.
  EXPECT_EQ(bare->findChild<QWidget*>(QStringLiteral("dashboard-open-vocabulary")), nullptr);
  delete bare;
}

TEST(Dashboard, AnotherAccountClearsTheFiguresUntilItsOwnArrive) {
  ShellToolsFixture f;
  f.open<DashboardPage>(0);
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));
  // The route is held only after the first account's figures have arrived, so only the new
  // account's load is parked.
  f.service.on("GET", QStringLiteral("/api/v1/statistics/overview"), FakeAnswer::hold());
  f.routeAccount(4, "emil");
  awaitTask(f.state->login(QStringLiteral("emil"), QStringLiteral("pw")));
  auto* page = qobject_cast<DashboardPage*>(f.shell()->currentPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(f.service.waitForHeld(1));
  // Unlike a refresh for the same account, an account change clears the figures at once and shows
  // the spinner.
  EXPECT_FALSE(figuresShown(f));
  EXPECT_TRUE(shown(f, "dashboard-spinner"));
  f.service.releaseOldest(FakeAnswer(200, toJson(FakeStatistics::sampleOverview())));
  EXPECT_TRUE(waitUntil([&] { return figuresShown(f); }));
}

TEST(Dashboard, TheStudyTimeReadsInMinutesThenHoursAndTheGridTakesItsColumnsFromItsWidth) {
  ShellToolsFixture f;
  auto* page = f.open<DashboardPage>(0);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return figuresShown(f); }));
  auto* refresh = f.find<QToolButton>(QStringLiteral("dashboard-refresh"));
  // A missing value gives a dash, and seconds are cut down to whole minutes (59.9 gives 0
  // minutes). From 3600 the text switches to hours and minutes, so 3720 gives 1 hour 2 minutes,
  // and 90000 gives 25 hours because hours never roll over into days.
  const struct {
    JsonValue seconds;
    const char* text;
  } durations[] = {{JsonValue(), "—"},       {0, "0 分钟"},         {59.9, "0 分钟"},
                   {3599, "59 分钟"},        {3600, "1小时 0分"},   {3720, "1小时 2分"},
                   {90000, "25小时 0分"}};
  for (const auto& d : durations) {
    JsonObject cumulative = f.statistics.overview.value("cumulative").toObject();
    cumulative.insert("total_study_time_seconds", d.seconds);
    f.statistics.overview.insert("cumulative", cumulative);
    // The count is taken before the click, so the wait sees a new request and its end, not the
    // previous load.
    const int loads = f.service.count("GET", QStringLiteral("/api/v1/statistics/overview"));
    click(refresh);
    ASSERT_TRUE(waitUntil([&] {
      return f.service.count("GET", QStringLiteral("/api/v1/statistics/overview")) > loads && !page->loading();
    }));
    EXPECT_EQ(labelText(f, "dashboard-cumulative-0"), QString::fromUtf8(d.text)) << d.text;
  }

  // The four figure cards side by side in as many columns as the width takes.
  QWidget* grid = f.find(QStringLiteral("dashboard-metrics"));
  ASSERT_NE(grid, nullptr);
  // The pairs sit on each side of the two boundaries: one column below 560, two from 560 to 1049,
  // and four from 1050. Three columns never occur.
  const int columns[][2] = {{559, 1}, {560, 2}, {1049, 2}, {1050, 4}};
  for (const auto& c : columns) {
    // The grid gets the height its layout asks for at that width, so every card can fit.
    grid->resize(c[0], grid->heightForWidth(c[0]));
    QSet<int> lefts;
    QSet<int> tops;
    for (int i = 0; i < 4; ++i) {
      QWidget* card = f.find(QStringLiteral("dashboard-metric-%1").arg(i));
      ASSERT_NE(card, nullptr);
      EXPECT_TRUE(grid->rect().contains(card->geometry())) << c[0] << " card " << i;
      lefts << card->x();
      tops << card->y();
    }
    // Distinct x positions count columns and distinct y positions count rows; with four cards
    // there are 4 / columns rows, so 1 column gives 4 rows, 2 give 2, and 4 give 1.
    EXPECT_EQ(lefts.size(), c[1]) << c[0];
    EXPECT_EQ(tops.size(), 4 / c[1]) << c[0];
  }
}
