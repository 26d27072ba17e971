/*
 * Study stretches are credited to calendar days here. Both addLocalStudyTime overloads turn their
 * bounds into microseconds since the epoch and pass them, with a Zone, to addStretch. It walks the
 * stretch one day at a time and adds each piece's milliseconds to studyMsByDay under its
 * localStudyDay key. The QDateTime overload splits in the zone of `start`, the chrono overload in
 * local time. localStudyDuration formats a total for display.
 */
#include "library/local_study_time.h"

#include <QDate>
#include <QTimeZone>
#include <algorithm>

namespace {

// Rounds toward negative infinity, where C++ division truncates. floorDiv(-1500, 1000) is -2 while
// -1500 / 1000 is -1, so an instant before the epoch maps to the millisecond that contains it.
qint64 floorDiv(qint64 value, qint64 divisor) {
  const qint64 quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Where the days of a stretch begin and end: the zone of the stretch's start.
class Zone {
 public:
  // Keeps only what fromMSecsSinceEpoch and startOfDay need: the offset for OffsetFromUTC, the
  // QTimeZone for TimeZone, and neither for local time or UTC.
  explicit Zone(const QDateTime& like)
      : _spec(like.timeSpec()),
        _offset(_spec == Qt::OffsetFromUTC ? like.offsetFromUtc() : 0),
        _zone(_spec == Qt::TimeZone ? like.timeZone() : QTimeZone()) {}
  static Zone local() { return Zone(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime)); }

  QDateTime at(qint64 ms) const {
    return _spec == Qt::TimeZone ? QDateTime::fromMSecsSinceEpoch(ms, _zone)
                                 : QDateTime::fromMSecsSinceEpoch(ms, _spec, _offset);
  }
  // The first moment of `date`: midnight, or later where the clocks skip midnight.
  QDateTime startOf(QDate date) const {
    return _spec == Qt::TimeZone ? date.startOfDay(_zone) : date.startOfDay(_spec, _offset);
  }

 private:
  Qt::TimeSpec _spec;
  int _offset;
  QTimeZone _zone;
};

LocalMediaItem addStretch(const LocalMediaItem& item, qint64 startUs, qint64 endUs, const Zone& zone) {
  if (endUs <= startUs) return item;
  LocalMediaItem::DayTimes days = item.studyMsByDay();
  qint64 cursor = startUs;
  while (cursor < endUs) {
    const QDateTime at = zone.at(floorDiv(cursor, 1000));
    // Start of the next calendar day in this zone, in microseconds. The piece ends there or at
    // endUs, whichever is earlier. For example, 23:30 to 00:45 credits 30 minutes to the first day
    // and 45 to the next.
    const qint64 nextDayUs = zone.startOf(at.date().addDays(1)).toMSecsSinceEpoch() * 1000;
    // A zone whose next day would not begin later cannot split the rest; it stays on this day.
    const qint64 pieceEnd = nextDayUs > cursor ? std::min(nextDayUs, endUs) : endUs;
    const QString key = localStudyDay(at);
    // Each piece is cut to whole milliseconds on its own, so two pieces of 1500 µs add 1 + 1, not
    // 3.
    days.insert(key, days.value(key, 0) + (pieceEnd - cursor) / 1000);
    cursor = pieceEnd;
  }
  return item.copyWith({.studyMsByDay = std::move(days)});
}

}  // namespace

LocalMediaItem addLocalStudyTime(const LocalMediaItem& item, const QDateTime& start, const QDateTime& end) {
  return addStretch(item, start.toMSecsSinceEpoch() * 1000, end.toMSecsSinceEpoch() * 1000, Zone(start));
}

LocalMediaItem addLocalStudyTime(const LocalMediaItem& item, std::chrono::system_clock::time_point start,
                                 std::chrono::system_clock::time_point end) {
  using std::chrono::floor;
  using std::chrono::microseconds;
  return addStretch(item, floor<microseconds>(start.time_since_epoch()).count(),
                    floor<microseconds>(end.time_since_epoch()).count(), Zone::local());
}

QString localStudyDay(const QDateTime& time) {
  const QDate date = time.date();
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString localStudyDuration(qint64 milliseconds) {
  const qint64 seconds = milliseconds / 1000;
  // Hours are not wrapped into days: 90061000 ms gives "25 小时 1 分 1 秒".
  return QStringLiteral("%1 小时 %2 分 %3 秒").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}
