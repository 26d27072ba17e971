/*
 * Builds, checks, stores and parses review plans. The constructor trims the name and then runs
 * validate, so every plan object that exists has passed the name, count, range and order rules.
 * fromJson and parseLocalReviewIntervals each add only their own type or piece checks and then end
 * in that constructor, so their count and order errors carry the plan's messages. The rule texts
 * are the user's wording and travel as FormatException messages. localReviewIntervalText writes an
 * interval back in a form the parser reads as the same value.
 */
#include "review_ai/local_review_plan.h"

#include <QRegularExpression>

#include <stdexcept>

#include "base/errors.h"
#include "base/white_space.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

QString nameRuleText() { return QStringLiteral(u"计划名称需为 1–80 个字符"); }
QString countRuleText() { return QStringLiteral(u"复习间隔需有 1–64 项"); }
QString rangeRuleText() { return QStringLiteral(u"每项间隔需为 1 分钟到 3650 天之间的整秒"); }
QString orderRuleText() { return QStringLiteral(u"复习间隔必须从小到大排列，不能重复"); }
QString pieceRuleText() {
  return QStringLiteral(u"每项请填写数字和单位，如 5m、12h、1d，用逗号分隔");
}
QString numberTooLargeText() { return QStringLiteral(u"间隔数值过大"); }
QString storedPlanInvalidText() { return QStringLiteral(u"复习计划格式无效"); }

// Inclusive at both ends: 60 and 315,360,000 seconds pass, while 59 and 315,360,001 fail.
bool inRange(qint64 wholeSeconds) {
  return wholeSeconds >= LocalReviewPlan::minIntervalSeconds &&
         wholeSeconds <= LocalReviewPlan::maxIntervalSeconds;
}

// A null value gives no id. Any other type that is not an integer throws std::invalid_argument
// rather than FormatException, so callers see a different exception type for this case.
std::optional<qint64> optionalId(const JsonObject& map, const QString& key) {
  const JsonValue& value = map.value(key);
  if (value.isNull()) return std::nullopt;
  if (!value.isInteger())
    throw std::invalid_argument(
        QStringLiteral("%1 is neither an integer nor null").arg(key).toStdString());
  return value.toInt64();
}

// Only called with a unit that piecePattern already accepted. That is why the fallback needs to
// cover only the day spellings.
qint64 unitFactor(const QString& unit) {
  // Only ASCII letters have case here; "M" is minutes like "m".
  const QString lower = unit.toLower();
  if (lower == u"s" || unit == u"秒") return 1;
  if (lower == u"m" || unit == u"分钟" || unit == u"分") return 60;
  if (lower == u"h" || unit == u"小时" || unit == u"时") return 3600;
  return 86400;  // "d" or "天"
}

}  // namespace

LocalReviewPlan::LocalReviewPlan(QString id, LocalReviewIntervals intervals, QString name,
                                 std::optional<qint64> sourceAccountId,
                                 std::optional<qint64> sourcePlanId)
    : _id(std::move(id)),
      _name(trimUnicodeWhiteSpace(name).toString()),
      _intervals(std::move(intervals)),
      _sourceAccountId(sourceAccountId),
      _sourcePlanId(sourcePlanId) {
  // Runs after the member initializers, so the length rule measures the trimmed name. When this
  // throws, no plan object comes into being.
  validate();
}

const LocalReviewPlan& LocalReviewPlan::builtIn() {
  // Built once on the first call. Its intervals are whole seconds of at least 300, rising and
  // twelve in number, so validate accepts them.
  static const LocalReviewPlan plan = [] {
    using namespace std::chrono;
    const auto day = hours(24);
    return LocalReviewPlan(builtInId(),
                           {minutes(5), minutes(30), hours(12), day, 2 * day, 4 * day, 7 * day,
                            15 * day, 30 * day, 90 * day, 180 * day, 360 * day},
                           QStringLiteral(u"旧版标准复习计划"));
  }();
  return plan;
}

void LocalReviewPlan::validate() const {
  if (_id.isEmpty() || _name.isEmpty() || _name.size() > maxNameLength)
    throw FormatException(nameRuleText());
  if (_intervals.isEmpty() || _intervals.size() > maxIntervals)
    throw FormatException(countRuleText());
  // Starting from zero, the first interval meets the order rule whenever it is positive; the range
  // check already demands at least 60 s. For example, 5m, 5m fails on the second item with the
  // order text, and 2m, 1m fails on 1m.
  milliseconds previous{0};
  for (const LocalReviewInterval interval : _intervals) {
    const qint64 ms = interval.count();
    // Intervals are milliseconds, so 1500 ms fails with the range text because it is not a whole
    // second, before its size is even checked.
    if (ms % 1000 != 0 || !inRange(ms / 1000)) throw FormatException(rangeRuleText());
    if (interval <= previous) throw FormatException(orderRuleText());
    previous = interval;
  }
}

JsonObject LocalReviewPlan::toJson() const {
  JsonArray intervalSeconds;
  intervalSeconds.reserve(_intervals.size());
  for (const LocalReviewInterval interval : _intervals)
    intervalSeconds.append(std::chrono::duration_cast<seconds>(interval).count());
  JsonObject map{{QStringLiteral("id"), _id},
                 {QStringLiteral("name"), _name},
                 {QStringLiteral("intervalSeconds"), std::move(intervalSeconds)}};
  if (_sourceAccountId) map.insert(QStringLiteral("sourceAccountId"), *_sourceAccountId);
  if (_sourcePlanId) map.insert(QStringLiteral("sourcePlanId"), *_sourcePlanId);
  return map;
}

LocalReviewPlan LocalReviewPlan::fromJson(const JsonObject& map) {
  const JsonValue& id = map.value(QStringLiteral("id"));
  const JsonValue& name = map.value(QStringLiteral("name"));
  const JsonValue& stored = map.value(QStringLiteral("intervalSeconds"));
  // Checks types only. An empty or overlong id or name is left to the constructor's validate.
  if (!id.isString() || !name.isString() || !stored.isArray())
    throw FormatException(storedPlanInvalidText());
  LocalReviewIntervals intervals;
  intervals.reserve(stored.toArray().size());
  for (const JsonValue& element : stored.toArray()) {
    // Range-checked while the value is still in seconds, so an out-of-range stored value gets the
    // stored-format message. The conversion to milliseconds then never sees a huge number.
    if (!element.isInteger() || !inRange(element.toInt64()))
      throw FormatException(storedPlanInvalidText());
    intervals.append(seconds(element.toInt64()));
  }
  const std::optional<qint64> sourceAccountId = optionalId(map, QStringLiteral("sourceAccountId"));
  const std::optional<qint64> sourcePlanId = optionalId(map, QStringLiteral("sourcePlanId"));
  return LocalReviewPlan(id.toString(), std::move(intervals), name.toString(), sourceAccountId,
                         sourcePlanId);
}

LocalReviewIntervals parseLocalReviewIntervals(const QString& text) {
  // Runs of separators count as one, so "5m,,30m" gives two pieces. A trailing separator such as
  // in "5m," leaves an empty last piece, and empty text leaves one empty piece; each fails the
  // pattern with the piece text.
  static const QRegularExpression separators(QStringLiteral(u"[,，;；\n]+"));
  // Units are spelled out by case so that no Unicode case folding lets other letters in. The
  // space between number and unit is what trimmed() takes for space (QChar::isSpace), so an
  // ideographic or no-break space counts here as it does around the piece.
  static const QRegularExpression piecePattern(QStringLiteral(
      u"\\A([0-9]+)[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]*(s|S|m|M|h|H|d|D|秒|分钟|分|小时|时|天)\\z"));

  LocalReviewIntervals intervals;
  const QStringList pieces = trimUnicodeWhiteSpace(text).toString().split(separators);
  for (const QString& rawPiece : pieces) {
    const QRegularExpressionMatch match = piecePattern.match(trimUnicodeWhiteSpace(rawPiece).toString());
    if (!match.hasMatch()) throw FormatException(pieceRuleText());
    bool fits = false;
    // toLongLong fails for digit strings beyond qint64. Capping the number before multiplying
    // keeps the product within qint64: 315,360,000 × 86,400 is about 2.7 × 10^13.
    const qint64 number = match.captured(1).toLongLong(&fits);
    if (!fits || number > LocalReviewPlan::maxIntervalSeconds)
      throw FormatException(numberTooLargeText());
    // For example, "12 h" gives 12 × 3600 = 43,200 s, which is in range. "30s" gives 30, below the
    // minimum, so the range text is thrown.
    const qint64 total = number * unitFactor(match.captured(2));
    if (!inRange(total)) throw FormatException(rangeRuleText());
    intervals.append(seconds(total));
  }
  // The plan's own rules decide the count and the order, with their messages.
  const LocalReviewPlan checked(LocalReviewPlan::validationId(), std::move(intervals),
                                LocalReviewPlan::validationId());
  return checked.intervals();
}

// Picks the largest unit that divides the interval exactly. 5400 s is not a multiple of 3600 but
// is of 60, giving "90m"; 172,800 s gives "2d".
QString localReviewIntervalText(LocalReviewInterval interval) {
  const qint64 s = std::chrono::duration_cast<seconds>(interval).count();
  if (s % 86400 == 0) return QString::number(s / 86400) + u'd';
  if (s % 3600 == 0) return QString::number(s / 3600) + u'h';
  if (s % 60 == 0) return QString::number(s / 60) + u'm';
  return QString::number(s) + u's';
}
