// The learning report against the fake service: figures and their rounding, ranges, the daily
// goal set and read back, validation, failures and account changes (a guest's view and a load
// overtaken by an account change: test_account_screens.cpp).

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "tools/learning_values.h"
#include "tools/screens/learning_report_page.h"
#include "fixed_time_zone.h"
#include "tools_fixture.h"

namespace {

// The report is read with GET on the first path and the goal is written with PATCH on the second.
// The tests count and inspect requests by these paths.
const QString kReport = QStringLiteral("/api/v1/learning/report");
const QString kGoal = QStringLiteral("/api/v1/learning/goal");

// Wraps the report page in the screen fixture and finds its parts by object name. Each part sits
// under the "learning-report-" prefix and is looked up within the page only.
struct Report : ScreenFixture<LearningReportPage> {
  // True only once a page exists and neither a load nor a save is out. Waits use it so that checks
  // run after the page has applied an answer.
  bool settled() const { return page && !page->loading() && !page->saving(); }
  QString text(const char* name) const {
    auto* label = f.find<QLabel>(QStringLiteral("learning-report-") + QLatin1String(name), page);
    return label ? label->text() : QStringLiteral("<none>");
  }
  QLineEdit* input(const char* name) const {
    return f.find<QLineEdit>(QStringLiteral("learning-report-") + QLatin1String(name), page);
  }
  int bar(const char* name) const {
    // Reads the bar's raw value. The expectations treat it in thousandths, so 6 of 10 reads 600
    // and a full bar reads 1000.
    return f.find<QProgressBar>(QStringLiteral("learning-report-") + QLatin1String(name), page)->value();
  }
};

// Builds a floating-point figure, so rows can check that a number sent as a double prints the same
// as one sent as an integer.
JsonValue num(double value) { return JsonValue(value); }

}  // namespace

TEST(LearningValues, RoundsTheFiguresAtTheirBoundaries) {
  struct Accuracy { qint64 a, b, c; const char* shown; };
  // Each expected text equals c divided by a minus b as a whole percentage with halves going up,
  // and a dash whenever a minus b is not above zero. For example, 10, 4, 5 gives 5/6 = 83.3 → 83%,
  // 8, 0, 1 gives 12.5 → 13%, and 4, 4, 3 gives a dash.
  for (const Accuracy& row : {Accuracy{10, 4, 5, "83%"}, Accuracy{8, 0, 1, "13%"},  // 12.5
                              Accuracy{200, 0, 1, "1%"},                             // 0.5
                              Accuracy{3, 0, 1, "33%"}, Accuracy{3, 0, 2, "67%"},
                              Accuracy{4, 4, 3, "—"}, Accuracy{2, 5, 1, "—"}, Accuracy{0, 0, 0, "—"},
                              Accuracy{1, 0, 1, "100%"}, Accuracy{40, 0, 1, "3%"}})  // 2.5
    EXPECT_EQ(independentAccuracyText(row.a, row.b, row.c), QString::fromUtf8(row.shown))
        << row.a << " " << row.b << " " << row.c;

  struct Minutes { JsonValue seconds; const char* shown; };
  // Seconds become minutes to one decimal with halves going up: 45 s is 0.75 → 0.8, 3 s is 0.05 →
  // 0.1, 2 s is 0.033 → 0.0, and 89.9 s is 1.498 → 1.5.
  for (const Minutes& row : {Minutes{750, "12.5"}, Minutes{45, "0.8"},  // 0.75
                             Minutes{3, "0.1"}, Minutes{2, "0.0"}, Minutes{0, "0.0"},
                             Minutes{59, "1.0"}, Minutes{3600, "60.0"}, Minutes{num(750.0), "12.5"},
                             Minutes{num(45.0), "0.8"}, Minutes{num(89.9), "1.5"}})
    EXPECT_EQ(minutesText(row.seconds), QString::fromLatin1(row.shown)) << toJson(row.seconds).constData();

  struct Amount { JsonValue cents; const char* shown; };
  // Cents become yuan to two places after the ¥ sign. A negative amount keeps its minus after the
  // sign (-150 → ¥-1.50), and half a cent rounds up to ¥0.01.
  for (const Amount& row : {Amount{1990, "¥19.90"}, Amount{5, "¥0.05"}, Amount{0, "¥0.00"},
                            Amount{100000, "¥1000.00"}, Amount{-150, "¥-1.50"},
                            Amount{num(1990.0), "¥19.90"}, Amount{num(0.5), "¥0.01"}})
    EXPECT_EQ(amountText(row.cents), QString::fromUtf8(row.shown)) << toJson(row.cents).constData();

  // The fraction is value over target, held within 0 to 1: 750 against 600 is 1.25, which is shown
  // as 1.
  EXPECT_DOUBLE_EQ(progressFraction(750, 600), 1.0) << "limited to a full bar";
  EXPECT_DOUBLE_EQ(progressFraction(6, 10), 0.6);
  EXPECT_DOUBLE_EQ(progressFraction(-3, 10), 0.0);
  EXPECT_DOUBLE_EQ(progressFraction(5, 0), 0.0) << "a target of 0 shows an empty bar";
  // A null value counts as zero.
  EXPECT_DOUBLE_EQ(progressFraction(JsonValue(), 10), 0.0);

  // Doubles are cut toward zero in both directions. A string holding digits is not read as a
  // number and gives 0, as does null.
  EXPECT_EQ(wholeNumberOf(num(5.9)), 5);
  EXPECT_EQ(wholeNumberOf(num(-5.9)), -5);
  EXPECT_EQ(wholeNumberOf(JsonValue("7")), 0);
  EXPECT_EQ(wholeNumberOf(JsonValue()), 0);
}

TEST(LearningValues, TheGoalsOffsetIsWholeMinutesTowardZero) {
  // This is a January instant, so New York is on standard time. Each offset is that of the zone at
  // this instant.
  const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0));
  EXPECT_EQ(utcOffsetMinutes(noon.toTimeZone(QTimeZone("Asia/Shanghai"))), 480);
  EXPECT_EQ(utcOffsetMinutes(noon.toTimeZone(QTimeZone("America/New_York"))), -300);
  EXPECT_EQ(utcOffsetMinutes(noon.toTimeZone(QTimeZone("Asia/Kathmandu"))), 345);
  // Offsets with seconds lose them rather than round: −4:56:02 gives −296, not −297, and 8:05:43
  // gives 485, not 486.
  EXPECT_EQ(utcOffsetMinutes(noon.toTimeZone(QTimeZone(-(4 * 3600 + 56 * 60 + 2)))), -296);
  EXPECT_EQ(utcOffsetMinutes(noon.toTimeZone(QTimeZone(8 * 3600 + 5 * 60 + 43))), 485);
}

TEST(LearningReportPage, ShowsTodayAgainstTheGoalAndTheDaysStudied) {
  Report r;
  r.tools.report = FakeLearningTools::sampleReport();
  r.openSignedIn();
  // Both conditions matter, since the report could be present while the page is still busy.
  ASSERT_TRUE(waitUntil([&] { return r.page->report() && r.settled(); }));
  // With no range chosen, the page asks for 30 days.
  EXPECT_EQ(r.lastQuery(kReport), "days=30") << "the first load asks for 30 days";
  EXPECT_EQ(r.text("heading"), QStringLiteral(u"今日目标 · 2026-12-16"));
  EXPECT_EQ(r.text("units"), QStringLiteral(u"独立答对 6 / 10 句"));
  // Six of ten is 0.6 of the bar, read as 600.
  EXPECT_EQ(r.bar("units-bar"), 600);
  // 750 s is 12.5 minutes, printed as is even though it passes the 10-minute target.
  EXPECT_EQ(r.text("time"), QStringLiteral(u"有效学习 12.5 / 10 分钟"));
  EXPECT_EQ(r.bar("time-bar"), 1000) << "750 s against 10 minutes fills the bar";
  EXPECT_EQ(r.text("attempts"), QStringLiteral(u"今日练习 10 次"));
  EXPECT_EQ(r.text("accuracy"), QStringLiteral(u"独立正确率 83%"));
  EXPECT_EQ(r.text("streak"), QStringLiteral(u"连续 3 天"));
  EXPECT_EQ(r.text("pending"), QStringLiteral(u"待巩固 14 项"));
  // The goal inputs are filled from the goal that came with the report.
  EXPECT_EQ(r.input("target-units")->text(), QStringLiteral("10"));
  EXPECT_EQ(r.input("target-minutes")->text(), QStringLiteral("10"));

  // Newest first; the day without practice is left out.
  QWidget* first = r.f.find<QWidget>(QStringLiteral("learning-report-day-0"), r.page);
  QWidget* second = r.f.find<QWidget>(QStringLiteral("learning-report-day-1"), r.page);
  ASSERT_TRUE(first && second);
  // The sample history holds a third day with no practice, so a third row must not exist.
  EXPECT_FALSE(r.f.find<QWidget>(QStringLiteral("learning-report-day-2"), r.page));
  EXPECT_TRUE(shows(first, QStringLiteral("2026-12-16")));
  EXPECT_TRUE(shows(first, QStringLiteral(u"练习 10 次 · 使用提示 4 次")));
  EXPECT_TRUE(shows(first, QStringLiteral(u"独立答对 6 句")));
  EXPECT_TRUE(shows(first, QStringLiteral(u"12.5 分钟")));
  EXPECT_TRUE(shows(second, QStringLiteral("2026-12-14")));
  EXPECT_TRUE(shows(second, QStringLiteral(u"7.0 分钟")));

  // Choosing a range reloads with the new days value. The wait keys on the query so that it cannot
  // pass on the earlier 30-day answer.
  click(r.named(QStringLiteral("learning-report-range-7")));
  ASSERT_TRUE(waitUntil([&] { return r.lastQuery(kReport) == "days=7" && r.settled(); }));
  EXPECT_EQ(r.page->rangeDays(), 7);
}

TEST(LearningReportPage, AbsentFiguresCountAsZeroAndAReportWithoutAGoalShowsNoGoalSection) {
  Report r;
  // Today carries only date, units and seconds, with no goal and an empty history, so every other
  // figure is absent.
  r.tools.report = JsonObject{{QStringLiteral("today"),
                               JsonObject{{QStringLiteral("date"), QStringLiteral("d")},
                                          {QStringLiteral("independent_units"), 0},
                                          {QStringLiteral("seconds"), 0}}},
                              {QStringLiteral("history"), JsonArray{}}};
  r.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return r.page->report() && r.settled(); }));
  // Missing attempts print as 0, and with nothing to divide, the accuracy shows the dash.
  EXPECT_EQ(r.text("attempts"), QStringLiteral(u"今日练习 0 次"));
  EXPECT_EQ(r.text("accuracy"), QStringLiteral(u"独立正确率 —"));
  EXPECT_FALSE(r.f.find<QWidget>(QStringLiteral("learning-report-day-0"), r.page));

  r.tools.report.remove(QStringLiteral("today"));  // the fake then sends no goal either
  click(r.named(QStringLiteral("learning-report-refresh")));
  // Waiting until the reloaded report lacks today keeps the next check from reading the page as it
  // stood before the refresh.
  ASSERT_TRUE(waitUntil([&] { return r.settled() && !(*r.page->report())["today"].isObject(); }));
  // The goal section still exists after a report without a goal; it is hidden, not removed.
  EXPECT_FALSE(r.f.find<QWidget>(QStringLiteral("learning-report-goal"), r.page)->isVisible());
}

TEST(LearningReportPage, SetsTheGoalAndReadsItBack) {
  FixedTimeZone beijing("Asia/Shanghai");  // the offset sent is the zone's, not the machine's
  Report r;
  r.tools.report = FakeLearningTools::sampleReport();
  r.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return r.page->report() && r.settled(); }));
  // Later counts are taken against this number, so the first load and its timing do not matter.
  const int loads = r.requestsTo("GET", kReport);

  typeInto(r.input("target-units"), QStringLiteral("200"));
  typeInto(r.input("target-minutes"), QStringLiteral("180"));
  click(r.named(QStringLiteral("learning-report-save")));
  ASSERT_TRUE(waitUntil([&] { return r.requestsTo("PATCH", kGoal) == 1 && r.settled(); }));
  // The body carries the two targets as numbers, then the offset of the pinned zone (480 for
  // Shanghai), in this key order.
  EXPECT_EQ(r.f.service.requestsTo("PATCH", kGoal).at(0).body,
            QByteArray(R"({"target_units":200,"target_minutes":180,"utc_offset_minutes":480})"));
  EXPECT_EQ(r.requestsTo("GET", kReport), loads + 1) << "the save loads the report again";
  EXPECT_EQ(r.page->notice(), QStringLiteral(u"每日目标已保存"));
  // The figures show the targets from the reload, not from the inputs.
  EXPECT_EQ(r.text("units"), QStringLiteral(u"独立答对 6 / 200 句")) << "the stored goal read back";
  EXPECT_EQ(r.text("time"), QStringLiteral(u"有效学习 12.5 / 180 分钟"));
  EXPECT_EQ(r.input("target-units")->text(), QStringLiteral("200"));
  EXPECT_EQ(r.input("target-minutes")->text(), QStringLiteral("180"));

  // While a save is out everything that would load is locked, and the notice waits for it.
  r.f.service.on("PATCH", kGoal, FakeAnswer::hold());
  typeInto(r.input("target-units"), QStringLiteral("1"));
  click(r.named(QStringLiteral("learning-report-save")));
  ASSERT_TRUE(r.f.service.waitForHeld(1));
  EXPECT_TRUE(r.page->saving());
  EXPECT_FALSE(r.page->notice()) << "a valid save clears the notice at its start";
  EXPECT_EQ(r.named(QStringLiteral("learning-report-save"))->text(), QStringLiteral(u"正在保存…"));
  EXPECT_FALSE(r.named(QStringLiteral("learning-report-save"))->isEnabled());
  EXPECT_FALSE(r.named(QStringLiteral("learning-report-range-90"))->isEnabled());
  EXPECT_FALSE(r.named(QStringLiteral("learning-report-refresh"))->isEnabled());
  // The fake's stored goal changes before the answer goes back, so the reload after the save
  // returns 1 for units.
  r.tools.goal.insert(QStringLiteral("target_units"), 1);
  // The held PATCH is answered with 200 and an empty object, and the page then loads the report
  // again.
  r.f.service.releaseOldest(FakeAnswer(200, "{}"));
  // The count is two loads past the baseline, one after each save.
  ASSERT_TRUE(waitUntil([&] { return r.requestsTo("GET", kReport) == loads + 2 && r.settled(); }));
  EXPECT_EQ(r.page->notice(), QStringLiteral(u"每日目标已保存"));

  // Unsaved edits give way to the stored goal on a refresh; the notice stays.
  typeInto(r.input("target-units"), QStringLiteral("15"));
  click(r.named(QStringLiteral("learning-report-refresh")));
  ASSERT_TRUE(waitUntil([&] { return r.requestsTo("GET", kReport) == loads + 3 && r.settled(); }));
  EXPECT_EQ(r.input("target-units")->text(), QStringLiteral("1"));
  EXPECT_EQ(r.page->notice(), QStringLiteral(u"每日目标已保存"));
}

TEST(LearningReportPage, RefusesGoalsOutsideTheirRangesWithoutSending) {
  Report r;
  r.tools.report = FakeLearningTools::sampleReport();
  r.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return r.page->report() && r.settled(); }));
  struct Goal { const char* units; const char* minutes; };
  // Each pair breaks one rule: 0 and 201 leave the 1–200 units range, 0 and 181 leave the 1–180
  // minutes range, and 12a, an empty text, 1.5 and a blank are not whole numbers.
  for (const Goal& goal : {Goal{"0", "10"}, Goal{"201", "10"}, Goal{"12a", "10"}, Goal{"", "10"},
                           Goal{"10", "0"}, Goal{"10", "181"}, Goal{"1.5", "10"}, Goal{"10", " "}}) {
    typeInto(r.input("target-units"), QString::fromLatin1(goal.units));
    typeInto(r.input("target-minutes"), QString::fromLatin1(goal.minutes));
    click(r.named(QStringLiteral("learning-report-save")));
    // Every rejected pair gives the same range message, set at once and without a request.
    EXPECT_EQ(r.page->error(), QStringLiteral(u"目标需为1–200句、1–180分钟")) << goal.units << "/" << goal.minutes;
    EXPECT_EQ(r.input("target-units")->text(), QString::fromLatin1(goal.units)) << "the typed text stays";
  }
  // None of the eight pairs reached the service.
  EXPECT_EQ(r.requestsTo("PATCH", kGoal), 0);

  // A failed save shows the service's message and keeps the report.
  r.f.service.on("PATCH", kGoal, 422, R"({"code":"VALIDATION_FAILED"})");
  typeInto(r.input("target-units"), QStringLiteral("1"));
  typeInto(r.input("target-minutes"), QStringLiteral("1"));
  // Return in the minutes input submits the goal just as the save button does.
  QTest::keyClick(r.input("target-minutes"), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return r.requestsTo("PATCH", kGoal) == 1 && r.settled(); }));
  EXPECT_EQ(r.page->error(), QStringLiteral(u"提交内容不完整或格式不正确"));
  EXPECT_FALSE(r.page->notice());
  EXPECT_TRUE(r.page->report());
}

TEST(LearningReportPage, AFailedLoadIsRetriedAndASignOutEmptiesTheGoal) {
  Report r;
  r.tools.report = FakeLearningTools::sampleReport();
  // The first load fails with 500 and an empty object.
  r.f.service.on("GET", kReport, 500, "{}");
  r.openSignedIn();
  ASSERT_TRUE(waitUntil([&] { return r.page->error().has_value() && r.settled(); }));
  // A 500 shows the page's general failure text.
  EXPECT_EQ(*r.page->error(), QStringLiteral(u"请求未能完成"));
  r.f.service.on("GET", kReport, FakeAnswer::hold());
  click(r.named(QStringLiteral("learning-report-refresh")));
  ASSERT_TRUE(r.f.service.waitForHeld(1));
  EXPECT_FALSE(r.page->error()) << "a load clears the error";
  // The loading bar shows while the refresh is held.
  EXPECT_TRUE(r.f.find<QProgressBar>(QStringLiteral("learning-report-progress"), r.page)->isVisible());
  // The release answers with the sample report, so the retry succeeds.
  r.f.service.releaseOldest(FakeAnswer(200, jsonBytes(JsonObject(FakeLearningTools::sampleReport()))));
  ASSERT_TRUE(waitUntil([&] { return r.page->report() && r.settled(); }));

  // A sign-out empties the screen and the goal inputs.
  awaitTask(r.f.state->logout());
  // The report is gone as soon as the sign-out completes, with no load to wait for.
  EXPECT_FALSE(r.page->report());
  EXPECT_TRUE(r.input("target-units")->text().isEmpty());
  EXPECT_TRUE(r.input("target-minutes")->text().isEmpty());
}
