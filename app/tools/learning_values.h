#pragma once

// How the learning tools turn the service's loose answers into the texts they show and the
// queries they send. No widgets here.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "base/json.h"

// A value shown as the service sends it: a string as it is, anything else as its JSON text
// (12, 12.5, true); a missing or null value as `whenNull`.
QString shownText(const JsonValue& value, const QString& whenNull = QStringLiteral("null"));

// A name or a value as a form query component: ASCII letters, digits and - . _ ~ stay, a space
// becomes "+", every other UTF-8 byte is percent-encoded ("+" as %2B, "*" as %2A).
QString formEncoded(const QString& text);

// A query of form-encoded parameters in the given order: "name" alone for an empty value, else
// "name=value", each part as formEncoded() writes it.
QString formQuery(const std::vector<std::pair<QString, QString>>& parameters);

// A number with its fraction dropped; 0 for anything that is not a number.
qint64 wholeNumberOf(const JsonValue& value);

// Text typed as a whole number (blanks around it allowed); none otherwise.
std::optional<qint64> parseWholeNumber(const QString& text);

// c of (a - b) answers as a percentage rounded half away from zero with "%", or "—" when a is
// not greater than b.
QString independentAccuracyText(qint64 attempts, qint64 assisted, qint64 independentCorrect);

// Seconds as minutes with one decimal place ("12.5"); halves round away from zero.
QString minutesText(const JsonValue& seconds);

// part ÷ whole limited to 0..1; 0 when the whole is not a positive number.
double progressFraction(const JsonValue& part, double whole);

// The offset from UTC of `when` in its own time zone, in whole minutes (toward zero).
int utcOffsetMinutes(const QDateTime& when);

// "¥" and the cents as yuan with two decimal places.
QString amountText(const JsonValue& cents);

// The label of a practice mode ("typing" 中译英, "order" 组句, "dictation" 听写); another mode is
// shown as it is sent.
QString practiceModeLabel(const QString& mode);

// The label of an order status; another status is shown as it is sent.
QString orderStatusLabel(const QString& status);
