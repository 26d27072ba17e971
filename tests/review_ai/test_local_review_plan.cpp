/*
 * Checks the local review plan rules. parseLocalReviewIntervals turns text such as "5m, 12h, 1d"
 * into a list of intervals, and localReviewIntervalText turns one interval back into text.
 * LocalReviewPlan holds an id, a trimmed name, the intervals and two optional source ids, and
 * validates them on construction and in fromJson. Each refusal is a FormatException whose message
 * formatFailure returns for comparison with one of the constants below, while wrongly typed
 * answers and source ids throw std::invalid_argument instead. Several tests pin the order in which
 * rules are checked, since the first failing rule decides the message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "base/errors.h"
#include "base/json.h"
#include "review_ai/local_review_plan.h"
#include "support/qt_printers.h"

using namespace std::chrono_literals;

namespace {

const QString kPieceText = QStringLiteral(u"每项请填写数字和单位，如 5m、12h、1d，用逗号分隔");
const QString kTooLargeText = QStringLiteral(u"间隔数值过大");
const QString kRangeText = QStringLiteral(u"每项间隔需为 1 分钟到 3650 天之间的整秒");
const QString kOrderText = QStringLiteral(u"复习间隔必须从小到大排列，不能重复");
const QString kCountText = QStringLiteral(u"复习间隔需有 1–64 项");
const QString kNameText = QStringLiteral(u"计划名称需为 1–80 个字符");
const QString kStoredText = QStringLiteral(u"复习计划格式无效");

// The message of the FormatException `f` throws, or a marker saying it threw none.
template <class F>
QString formatFailure(F f) {
  // Exceptions of any other type pass through to the test.
  try {
    f();
  } catch (const FormatException& error) {
    return error.message();
  }
  return QStringLiteral("<accepted>");
}

// Builds expected lists from plain second counts, e.g. {300, 1800} for 5 min and 30 min.
LocalReviewIntervals secondsList(std::initializer_list<qint64> values) {
  LocalReviewIntervals list;
  for (qint64 value : values) list.append(std::chrono::seconds(value));
  return list;
}

// "1m, 2m, ..., <count>m": valid and increasing.
QString minutesText(int count) {
  QStringList pieces;
  // At 64 the text has the largest count accepted; at 65 the count rule fails.
  for (int i = 1; i <= count; ++i) pieces << QStringLiteral("%1m").arg(i);
  return pieces.join(QStringLiteral(", "));
}

}  // namespace

TEST(LocalReviewIntervalGrammar, AcceptedTexts) {
  struct Case {
    QString text;
    LocalReviewIntervals expected;
  };
  // A piece is digits, optional white space and one unit. The units are s, m, h, d in either case,
  // or 秒, 分钟 or 分, 小时 or 时, and 天. The bounds are 60 s and 315360000 s, which is 3650 × 86400.
  const Case cases[] = {
      {QStringLiteral("5m"), secondsList({300})},
      // Every separator in one text; a run of separators is one.
      {QStringLiteral(u"5m, 30m，12h;1d；2d\n4d"),
       secondsList({300, 1800, 43200, 86400, 172800, 345600})},
      {QStringLiteral("5m,\n30m;;\n\n1h"), secondsList({300, 1800, 3600})},
      // White space around pieces and between number and unit.
      {QStringLiteral("  5 m ,   1h  \n"), secondsList({300, 3600})},
      {QStringLiteral("5m ,\t 2 \t h"), secondsList({300, 7200})},
      // Upper case letters: "M" is minutes.
      {QStringLiteral("90S, 5M, 2H, 1D"), secondsList({90, 300, 7200, 86400})},
      {QStringLiteral(u"90秒, 5分钟, 10分, 1小时, 3时, 2天"),
       secondsList({90, 300, 600, 3600, 10800, 172800})},
      {QStringLiteral(u"2 天"), secondsList({172800})},
      // Unicode white space, as around the pieces: ideographic and no-break spaces.
      {QStringLiteral(u"5\u3000分钟，\u00A02\u00A0h\u3000"), secondsList({300, 7200})},
      // The range bounds.
      {QStringLiteral("60s"), secondsList({60})},
      {QStringLiteral("1m"), secondsList({60})},
      {QStringLiteral("3650d"), secondsList({315360000})},
      {QStringLiteral("315360000s"), secondsList({315360000})},
      {minutesText(64),
       [] {
         LocalReviewIntervals list;
         for (int i = 1; i <= 64; ++i) list.append(std::chrono::minutes(i));
         return list;
       }()},
  };
  // EXPECT_NO_THROW lets the loop continue after a refusal, and the equality then fails against
  // the empty list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    LocalReviewIntervals parsed;
    EXPECT_NO_THROW(parsed = parseLocalReviewIntervals(c.text));
    EXPECT_EQ(parsed, c.expected);
  }
}

TEST(LocalReviewIntervalGrammar, RefusedTexts) {
  struct Case {
    QString text;
    QString message;
  };
  // A space between two separators leaves an empty piece, so "5m, ,1h" fails while a run of
  // separators alone does not; a separator at either end fails too. A number up to 315360000 is
  // multiplied by its unit and then range-checked, so "5256001m" is 315360060 s, one minute over.
  // A larger number gives kTooLargeText whatever its unit.
  const Case cases[] = {
      // Pieces that are not digits and one unit, empty pieces included.
      {QString(), kPieceText},
      {QStringLiteral("   "), kPieceText},
      {QStringLiteral("5m,"), kPieceText},
      {QStringLiteral(",5m"), kPieceText},
      {QStringLiteral("5m, ,1h"), kPieceText},
      {QStringLiteral("5"), kPieceText},
      {QStringLiteral("m"), kPieceText},
      {QStringLiteral("5mx"), kPieceText},
      {QStringLiteral("5m x"), kPieceText},
      {QStringLiteral("5 minutes"), kPieceText},
      {QStringLiteral("1.5h"), kPieceText},
      {QStringLiteral("+5m"), kPieceText},
      {QStringLiteral("-5m"), kPieceText},
      {QStringLiteral("5 5m"), kPieceText},
      {QStringLiteral("5w"), kPieceText},
      {QStringLiteral(u"５m"), kPieceText},  // full-width digit
      {QStringLiteral(u"5分钟钟"), kPieceText},
      {QStringLiteral("5m 1h"), kPieceText},
      // Range of one interval.
      {QStringLiteral("59s"), kRangeText},
      {QStringLiteral("0m"), kRangeText},
      {QStringLiteral("3651d"), kRangeText},
      {QStringLiteral("5256001m"), kRangeText},
      {QStringLiteral("315360000m"), kRangeText},
      {QStringLiteral("315360000d"), kRangeText},
      // The number alone: above the range in seconds, ten digits or more, past 64 bits.
      {QStringLiteral("315360001s"), kTooLargeText},
      {QStringLiteral("1000000000s"), kTooLargeText},
      {QStringLiteral("1000000000d"), kTooLargeText},
      {QStringLiteral("9223372036854775807s"), kTooLargeText},
      {QStringLiteral("9223372036854775808s"), kTooLargeText},
      {QStringLiteral("99999999999999999999999999m"), kTooLargeText},
      // Order is the user's: nothing is sorted or merged.
      {QStringLiteral("1d, 5m"), kOrderText},
      {QStringLiteral("5m, 5m"), kOrderText},
      {QStringLiteral("1h, 60m"), kOrderText},
      // Count.
      {minutesText(65), kCountText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(formatFailure([&] { parseLocalReviewIntervals(c.text); }), c.message);
  }
}

TEST(LocalReviewIntervalGrammar, FirstFailingPieceDecides) {
  // Pieces are read in order, before the order rule looks at the whole list.
  EXPECT_EQ(formatFailure([] { parseLocalReviewIntervals(QStringLiteral("1d, 59s, 5x")); }),
            kRangeText);
  // Swapping the last two pieces swaps the message, because 5x now comes first. In both texts 1d
  // before a smaller piece would also break the order rule, which is never reached.
  EXPECT_EQ(formatFailure([] { parseLocalReviewIntervals(QStringLiteral("1d, 5x, 59s")); }),
            kPieceText);
}

TEST(LocalReviewIntervalText, LargestWholeUnit) {
  struct Case {
    LocalReviewInterval interval;
    QString text;
  };
  // The largest of d, h, m that divides the seconds exactly is used, else s. So 90000 s is 25h
  // because it is not whole days, and 3661 s is not whole minutes.
  const Case cases[] = {
      {90s, QStringLiteral("90s")},     {60s, QStringLiteral("1m")},
      {5400s, QStringLiteral("90m")},   {7200s, QStringLiteral("2h")},
      {90000s, QStringLiteral("25h")},  {172800s, QStringLiteral("2d")},
      {3661s, QStringLiteral("3661s")}, {315360000s, QStringLiteral("3650d")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(localReviewIntervalText(c.interval), c.text);
    // Each text must parse back to the same single interval.
    EXPECT_EQ(parseLocalReviewIntervals(c.text), LocalReviewIntervals{c.interval});
  }
}

TEST(LocalReviewIntervalText, BuiltInPlanReadsAsTheEditorShowsIt) {
  QStringList texts;
  // The same unit rule is applied to every built-in interval, and the joined text must round-trip
  // through the parser.
  for (LocalReviewInterval interval : LocalReviewPlan::builtIn().intervals())
    texts << localReviewIntervalText(interval);
  const QString joined = texts.join(QStringLiteral(", "));
  EXPECT_EQ(joined, QStringLiteral("5m, 30m, 12h, 1d, 2d, 4d, 7d, 15d, 30d, 90d, 180d, 360d"));
  EXPECT_EQ(parseLocalReviewIntervals(joined), LocalReviewPlan::builtIn().intervals());
}

TEST(LocalReviewPlanRecord, BuiltInPlan) {
  const LocalReviewPlan& plan = LocalReviewPlan::builtIn();
  EXPECT_EQ(plan.id(), QStringLiteral("legacy-default"));
  EXPECT_EQ(plan.name(), QStringLiteral(u"旧版标准复习计划"));
  EXPECT_TRUE(plan.isBuiltIn());
  // Twelve stages, from 300 s (5 min) to 31104000 s (360 days).
  EXPECT_EQ(plan.intervals(), secondsList({300, 1800, 43200, 86400, 172800, 345600, 604800, 1296000,
                                           2592000, 7776000, 15552000, 31104000}));
  EXPECT_FALSE(plan.sourceAccountId());
  EXPECT_FALSE(plan.sourcePlanId());
  // builtIn hands out one shared instance, not a fresh copy per call.
  EXPECT_EQ(&LocalReviewPlan::builtIn(), &plan);
}

TEST(LocalReviewPlanRecord, ValidationRulesInOrder) {
  // Eighty copies of one character that takes one UTF-16 unit, exactly at the name limit.
  const QString eighty(80, u'名');
  struct Case {
    const char* label;
    QString id;
    QString name;
    LocalReviewIntervals intervals;
    QString message;
  };
  // Checks run in this order: name and id, then count (1–64), then range (whole seconds from 60 s
  // to 315360000 s), then strict increase. The "before" cases break two rules at once to show
  // which one speaks. An empty id reports the name message, and names are trimmed before counting.
  const Case cases[] = {
      {"80 units after trimming", "p", "  " + eighty + "\t", secondsList({60}), "<accepted>"},
      {"81 units", "p", eighty + u'x', secondsList({60}), kNameText},
      {"spaces only", "p", "   ", secondsList({60}), kNameText},
      {"empty id", "", "n", secondsList({60}), kNameText},
      {"name before count", "p", "", {}, kNameText},
      {"no intervals", "p", "n", {}, kCountText},
      {"count before range", "p", "n", LocalReviewIntervals(65, 1s), kCountText},
      {"not whole seconds", "p", "n", {60500ms}, kRangeText},
      {"below a minute", "p", "n", {59s}, kRangeText},
      {"range before order", "p", "n", secondsList({120, 59}), kRangeText},
      {"above 3650 days", "p", "n", secondsList({315360001}), kRangeText},
      {"decreasing", "p", "n", secondsList({120, 60}), kOrderText},
      {"repeated", "p", "n", secondsList({60, 60}), kOrderText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(formatFailure([&] { LocalReviewPlan(c.id, c.intervals, c.name); }), c.message);
  }
  // The stored name is the trimmed one.
  EXPECT_EQ(LocalReviewPlan("p", secondsList({60}), "  " + eighty + "\t").name(), eighty);
}

TEST(LocalReviewPlanRecord, JsonFormKeepsKeyOrderAndOmitsMissingSources) {
  // Arguments are id, intervals, name, then the source account and plan ids; the name is trimmed
  // before storing.
  const LocalReviewPlan copied("local-1-0", secondsList({60, 3600}), QStringLiteral(" 副本 "), 7,
                               9);
  // toJson writes the keys in a fixed order and intervals as whole seconds, and it leaves out
  // source keys that are not set.
  EXPECT_EQ(toJson(copied.toJson()),
            QByteArray(R"({"id":"local-1-0","name":"副本","intervalSeconds":[60,3600],)"
                       R"("sourceAccountId":7,"sourcePlanId":9})"));
  const LocalReviewPlan own("local-2-1", secondsList({60}), QStringLiteral("mine"));
  EXPECT_EQ(toJson(own.toJson()),
            QByteArray(R"({"id":"local-2-1","name":"mine","intervalSeconds":[60]})"));

  // fromJson of toJson gives an equal plan in both cases.
  EXPECT_EQ(LocalReviewPlan::fromJson(copied.toJson()), copied);
  EXPECT_EQ(LocalReviewPlan::fromJson(own.toJson()), own);
}

TEST(LocalReviewPlanRecord, StoredFormIsCheckedStrictly) {
  struct Case {
    const char* json;
    QString message;
  };
  // Wrong types, a missing key, a non-integer number such as 60.0, and seconds outside
  // 60–315360000 all give kStoredText. Out-of-range seconds are thus refused by the shape check
  // rather than with kRangeText, while a null source id is accepted.
  const Case cases[] = {
      {R"({"id":"p","name":"n","intervalSeconds":[60],"sourceAccountId":null})", "<accepted>"},
      {R"({"id":"p","name":"n","intervalSeconds":[59]})", kStoredText},
      {R"({"id":"p","name":"n","intervalSeconds":[315360001]})", kStoredText},
      {R"({"id":"p","name":"n","intervalSeconds":["60"]})", kStoredText},
      {R"({"id":"p","name":"n","intervalSeconds":[60.0]})", kStoredText},
      {R"({"id":"p","name":"n","intervalSeconds":[60.5]})", kStoredText},
      {R"({"id":"p","name":"n","intervalSeconds":60})", kStoredText},
      {R"({"id":"p","name":"n"})", kStoredText},
      {R"({"id":1,"name":"n","intervalSeconds":[60]})", kStoredText},
      {R"({"id":"p","intervalSeconds":[60]})", kStoredText},
      // The shape is right; the plan's own rules speak.
      {R"({"id":"p","name":"n","intervalSeconds":[120,60]})", kOrderText},
      {R"({"id":"p","name":"n","intervalSeconds":[]})", kCountText},
      {R"({"id":"p","name":" ","intervalSeconds":[60]})", kNameText},
      {R"({"id":"","name":"n","intervalSeconds":[60]})", kNameText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const JsonObject map = parseJson(c.json).toObject();
    EXPECT_EQ(formatFailure([&] { LocalReviewPlan::fromJson(map); }), c.message);
  }

  // A source id of the wrong type, given as text or as a number written 7.0, throws
  // std::invalid_argument rather than a FormatException.
  for (const char* json : {R"({"id":"p","name":"n","intervalSeconds":[60],"sourceAccountId":"7"})",
                           R"({"id":"p","name":"n","intervalSeconds":[60],"sourcePlanId":7.0})"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(LocalReviewPlan::fromJson(parseJson(json).toObject()), std::invalid_argument);
  }
}
