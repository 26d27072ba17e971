#pragma once

// Study time of local items, kept per local calendar day in each item's studyMsByDay. Nothing of
// it reaches the account.

#include <QDateTime>
#include <QString>
#include <chrono>

#include "library/local_media.h"

// The item with the time from `start` to `end` added to its studyMsByDay, split at the
// midnights of `start`'s own time zone: a stretch across midnight is credited partly to each
// day. Each day's piece counts in whole milliseconds (the rest is dropped). The same item when
// `end` is not after `start`.
LocalMediaItem addLocalStudyTime(const LocalMediaItem& item, const QDateTime& start, const QDateTime& end);
// The same for instants finer than a millisecond, split at the midnights of local time.
LocalMediaItem addLocalStudyTime(const LocalMediaItem& item, std::chrono::system_clock::time_point start,
                                 std::chrono::system_clock::time_point end);

// "yyyy-MM-dd" of the date in the time's own calendar (2025-03-07).
QString localStudyDay(const QDateTime& time);

// "<h> 小时 <m> 分 <s> 秒": whole hours (not wrapped into days), minutes and seconds.
QString localStudyDuration(qint64 milliseconds);
