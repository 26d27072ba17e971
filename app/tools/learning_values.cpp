/*
 * Turns JSON values and counts into display texts and form-encoded query strings: whole numbers,
 * percentages, minutes, yuan amounts, progress fractions and Chinese labels for practice modes and
 * order statuses. Integer inputs below 2^60 are formatted with exact integer arithmetic through
 * roundedQuotient, while other numbers go through fixed, which rounds a double by its decimal
 * text. The functions share no state.
 */
#include "tools/learning_values.h"

#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// n ÷ d rounded half away from zero, d > 0, in exact integers.
qint64 roundedQuotient(qint64 n, qint64 d) {
  // Adding d to 2|n| before dividing by 2d rounds the magnitude half up; for n = -7 and d = 2, (14
  // + 2) / 4 = 4, so the result is -4.
  const qint64 magnitude = (2 * std::llabs(n) + d) / (2 * d);
  return n < 0 ? -magnitude : magnitude;
}

// A real with `places` decimals, halves away from zero on the value as written in decimal.
QString fixed(double value, int places) {
  const double scale = std::pow(10.0, places);
  // The shortest decimal text of the value decides which side of a half it lies on.
  const double scaled = QString::number(value * scale, 'g', 15).toDouble();
  return QString::number(std::round(scaled) / scale, 'f', places);
}

}  // namespace

QString shownText(const JsonValue& value, const QString& whenNull) {
  return value.isNull() ? whenNull : jsonText(value);
}

QString formEncoded(const QString& text) {
  QByteArray out;
  for (const char c : text.toUtf8()) {
    const auto u = static_cast<unsigned char>(c);
    // Unreserved characters pass through, a space becomes '+', and each other UTF-8 byte becomes
    // %XX in upper-case hex, so "é" gives "%C3%A9".
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out += char(u);
    } else if (u == ' ') {
      out += '+';
    } else {
      out += '%';
      out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
  }
  return QString::fromLatin1(out);
}

QString formQuery(const std::vector<std::pair<QString, QString>>& parameters) {
  QStringList items;
  for (const auto& [name, value] : parameters)
    items << (value.isEmpty() ? formEncoded(name) : formEncoded(name) + u'=' + formEncoded(value));
  return items.join(u'&');
}

qint64 wholeNumberOf(const JsonValue& value) {
  if (value.isInteger()) return value.toInt64();
  if (value.isReal()) {
    // Reals are truncated toward zero. Non-finite ones give 0, and those beyond about ±9.2e18 are
    // clamped to the qint64 limits before the cast.
    const double d = std::trunc(value.toDouble());
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
  }
  return 0;
}

std::optional<qint64> parseWholeNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (qsizetype i = 0; i < trimmed.size(); ++i) {
    const QChar c = trimmed[i];
    // A sign counts only as the first character and only when more follows, so a lone "+" or "-"
    // fails. toLongLong still rejects numbers outside the qint64 range.
    const bool sign = i == 0 && (c == u'+' || c == u'-') && trimmed.size() > 1;
    if (!sign && (c < u'0' || c > u'9')) return std::nullopt;
  }
  bool ok = false;
  const qint64 number = trimmed.toLongLong(&ok);
  return ok ? std::optional<qint64>(number) : std::nullopt;
}

QString independentAccuracyText(qint64 attempts, qint64 assisted, qint64 independentCorrect) {
  if (attempts <= assisted) return QStringLiteral(u"—");
  const qint64 answered = attempts - assisted;
  // Counts are small; the quotient is exact so 12.5 % reads 13 %, never a float's 12 %.
  if (std::llabs(independentCorrect) > (std::numeric_limits<qint64>::max() / 200) ||
      answered > std::numeric_limits<qint64>::max() / 2)
    return QString::number(std::llround(double(independentCorrect) / double(answered) * 100)) +
           u'%';
  return QString::number(roundedQuotient(independentCorrect * 100, answered)) + u'%';
}

QString minutesText(const JsonValue& seconds) {
  if (seconds.isInteger() && std::llabs(seconds.toInt64()) < (qint64(1) << 60))
    {
      // Seconds ÷ 6 gives tenths of a minute: 95 s gives (190 + 6) / 12 = 16, shown as "1.6". The
      // sign is printed separately, so -3 s gives -1 tenth and reads "-0.1".
      const qint64 tenths = roundedQuotient(seconds.toInt64(), 6);
      const qint64 whole = std::llabs(tenths) / 10;
      return QStringLiteral("%1%2.%3").arg(tenths < 0 ? QStringLiteral("-") : QString())
          .arg(whole).arg(std::llabs(tenths) % 10);
    }
  return fixed(seconds.toDouble() / 60.0, 1);
}

double progressFraction(const JsonValue& part, double whole) {
  // A whole that is not positive, a part that is not a number, and a fraction that is zero,
  // negative or NaN all give 0. Fractions above 1 are clamped to 1.
  if (!(whole > 0) || !part.isNumber()) return 0;
  const double fraction = part.toDouble() / whole;
  if (!(fraction > 0)) return 0;
  return fraction > 1 ? 1 : fraction;
}

int utcOffsetMinutes(const QDateTime& when) {
  // offsetFromUtc is in seconds, so an offset of +8 h gives 480.
  return when.offsetFromUtc() / 60;
}

QString amountText(const JsonValue& cents) {
  if (cents.isInteger() && std::llabs(cents.toInt64()) < (qint64(1) << 60)) {
    const qint64 value = cents.toInt64();
    const qint64 magnitude = std::llabs(value);
    // The cents split into yuan and a two-digit remainder, so -5 gives "¥-0.05".
    return QStringLiteral(u"¥%1%2.%3")
        .arg(value < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral(u"¥") + fixed(cents.toDouble() / 100.0, 2);
}

QString practiceModeLabel(const QString& mode) {
  if (mode == u"typing") return QStringLiteral(u"中译英");
  if (mode == u"order") return QStringLiteral(u"组句");
  if (mode == u"dictation") return QStringLiteral(u"听写");
  // Modes without a label are returned unchanged.
  return mode;
}

QString orderStatusLabel(const QString& status) {
  if (status == u"paid") return QStringLiteral(u"已付款");
  if (status == u"pending") return QStringLiteral(u"等待付款");
  if (status == u"creating") return QStringLiteral(u"正在创建");
  if (status == u"failed") return QStringLiteral(u"创建失败");
  // Statuses without a label are returned unchanged.
  return status;
}
