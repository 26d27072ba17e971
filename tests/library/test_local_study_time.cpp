/*
 * Checks addLocalStudyTime, localStudyDay and localStudyDuration against real time zones chosen
 * through TZ. SetUp saves TZ and switches to Europe/Berlin, and TearDown restores or unsets it;
 * tzset follows each change so the C library rereads the zone. Stretches of study are split at
 * local midnights into per-day millisecond totals keyed by date, including days that have 23 or 25
 * hours and a day with no midnight.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "library/local_study_time.h"
#include "support/qt_printers.h"

namespace {

using Days = LocalMediaItem::DayTimes;

// Local time follows TZ; each test names the zone it is about and the old one comes back after.
class LocalStudyTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _hadZone = qEnvironmentVariableIsSet("TZ");
    _oldZone = qgetenv("TZ");
    useZone("Europe/Berlin");
  }
  void TearDown() override {
    if (_hadZone) {
      qputenv("TZ", _oldZone);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
  }

  static QDateTime at(const char* text) {
    // Times without an offset are parsed as local time, so they follow the zone set by useZone.
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    EXPECT_TRUE(time.isValid()) << text;
    return time;
  }

  static LocalMediaItem item(Days days = {}) {
    LocalMediaItem::Fields fields;
    fields.id = "0a";
    fields.title = "Film";
    fields.path = "/s/local_media/files/0a.mp4";
    fields.studyMsByDay = std::move(days);
    return LocalMediaItem(std::move(fields));
  }

 private:
  bool _hadZone = false;
  QByteArray _oldZone;
};

}  // namespace

TEST_F(LocalStudyTimeTest, StretchesAreSplitAtLocalMidnights) {
  struct Case {
    const char* name;
    const char* zone;
    const char* start;
    const char* end;
    Days before;
    Days after;
  };
  // The Berlin spring day holds 82800000 ms (23 hours) and the autumn day 90000000 ms (25 hours).
  // 23:30 to 03:30 across the repeated hour lasts 4.5 hours. In Santiago, 23:30 to 01:30 is one
  // real hour split 30/30, because the new day begins at 01:00. An empty or backward stretch
  // leaves the days unchanged and adds no entry.
  const Case cases[] = {
      {"across midnight",
       "Europe/Berlin",
       "2024-03-01T23:59:30",
       "2024-03-02T00:00:45",
       {},
       {{"2024-03-01", 30000}, {"2024-03-02", 45000}}},
      {"adds to the day's entry in place",
       "Europe/Berlin",
       "2024-03-02T10:00:00",
       "2024-03-02T10:00:02.5",
       {{"2024-03-05", 1}, {"2024-03-02", 500}},
       {{"2024-03-05", 1}, {"2024-03-02", 3000}}},
      {"several days",
       "Europe/Berlin",
       "2024-03-01T22:00:00",
       "2024-03-04T01:00:00",
       {},
       {{"2024-03-01", 7200000}, {"2024-03-02", 86400000}, {"2024-03-03", 86400000}, {"2024-03-04", 3600000}}},
      {"a 23-hour day", "Europe/Berlin", "2024-03-31T00:00:00", "2024-04-01T00:00:00", {}, {{"2024-03-31", 82800000}}},
      {"a 25-hour day", "Europe/Berlin", "2024-10-27T00:00:00", "2024-10-28T00:00:00", {}, {{"2024-10-27", 90000000}}},
      {"across the hour that repeats",
       "Europe/Berlin",
       "2024-10-26T23:30:00",
       "2024-10-27T03:30:00",
       {},
       {{"2024-10-26", 1800000}, {"2024-10-27", 4 * 3600000 + 1800000}}},
      // Clocks there jump from 24:00 to 01:00: the day begins at 01:00.
      {"a day without midnight",
       "America/Santiago",
       "2024-09-07T23:30:00",
       "2024-09-08T01:30:00",
       {},
       {{"2024-09-07", 1800000}, {"2024-09-08", 1800000}}},
      {"end equals start",
       "Europe/Berlin",
       "2024-03-01T10:00:00",
       "2024-03-01T10:00:00",
       {{"2024-03-01", 7}},
       {{"2024-03-01", 7}}},
      {"end before start", "Europe/Berlin", "2024-03-01T10:00:00", "2024-03-01T09:00:00", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useZone(c.zone);
    const LocalMediaItem result = addLocalStudyTime(item(c.before), at(c.start), at(c.end));
    EXPECT_EQ(result.studyMsByDay().keys(), c.after.keys());
    EXPECT_EQ(result.studyMsByDay(), c.after);
    EXPECT_EQ(result.id(), "0a");
  }
}

TEST_F(LocalStudyTimeTest, PartsOfAMillisecondAreDroppedPerPiece) {
  using namespace std::chrono;
  const auto instant = [](const char* text) {
    return system_clock::time_point(milliseconds(at(text).toMSecsSinceEpoch()));
  };
  const system_clock::time_point start = instant("2024-03-01T10:00:00");
  // 1900 µs counts as 1 ms, while 900 µs still creates the day's entry at 0, unlike a zero-length
  // stretch, which adds nothing.
  EXPECT_EQ(addLocalStudyTime(item(), start, start + microseconds(1900)).studyMsByDay(), (Days{{"2024-03-01", 1}}));
  EXPECT_TRUE(addLocalStudyTime(item(), start, start + microseconds(900)).studyMsByDay() == (Days{{"2024-03-01", 0}}));
  // Half a millisecond before midnight and one and a half after: 0 and 1.
  const system_clock::time_point midnight = instant("2024-03-02T00:00:00");
  EXPECT_EQ(addLocalStudyTime(item(), midnight - microseconds(500), midnight + microseconds(1500)).studyMsByDay(),
            (Days{{"2024-03-01", 0}, {"2024-03-02", 1}}));
  EXPECT_EQ(addLocalStudyTime(item(), start, start).studyMsByDay(), Days());
}

TEST_F(LocalStudyTimeTest, DayKeysAndDurations) {
  // Keys are year-month-day with the year padded to four digits, as in 0812.
  EXPECT_EQ(localStudyDay(at("2025-03-07T23:59:59.999")), "2025-03-07");
  EXPECT_EQ(localStudyDay(QDateTime(QDate(812, 1, 5), QTime(1, 0))), "0812-01-05");
  // The date in the time's own zone, not in local time.
  const QDateTime tokyo(QDate(2025, 3, 8), QTime(1, 0), QTimeZone("Asia/Tokyo"));
  EXPECT_EQ(localStudyDay(tokyo), "2025-03-08");
  // 01:00 in Tokyo is 16:00 UTC on the previous day.
  EXPECT_EQ(localStudyDay(tokyo.toUTC()), "2025-03-07");
  // A stretch is split at the midnights of its start's zone.
  EXPECT_EQ(addLocalStudyTime(item(), tokyo.addSecs(-7200), tokyo).studyMsByDay(),
            (Days{{"2025-03-07", 3600000}, {"2025-03-08", 3600000}}));

  const struct {
    qint64 ms;
    const char* text;
  } durations[] = {
      {0, "0 小时 0 分 0 秒"},       {999, "0 小时 0 分 0 秒"},     {59999, "0 小时 0 分 59 秒"},
      {3600000, "1 小时 0 分 0 秒"}, {3723000, "1 小时 2 分 3 秒"}, {90061000, "25 小时 1 分 1 秒"},
  };
  for (const auto& d : durations) EXPECT_EQ(localStudyDuration(d.ms), QString::fromUtf8(d.text)) << d.ms;
}
