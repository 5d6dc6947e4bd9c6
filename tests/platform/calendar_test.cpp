// The local stamps, each in the one format its callers write, under fixed
// zones on both sides of UTC (POSIX zone texts need no zone database).
#include "platform/calendar.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.h"

namespace quillora::platform {
namespace {

using namespace std::chrono;

// TZ set for a scope; localtime_r reads TZ again only after tzset(), which
// runs on entry and once more after the old TZ is back.
class ScopedZone {
 public:
  // Members are initialised before the constructor body runs, so TZ already holds the new text
  // when tzset() reads it.
  explicit ScopedZone(const char* tz) : env_("TZ", tz) { ::tzset(); }

 private:
  // The last tzset() lives in a member because a destructor body of ScopedZone would run before
  // env_ is destroyed, while the scoped TZ is still set. Members go in reverse order of
  // declaration, so this one must stay above env_. Swapped, the C library would keep this scope's
  // zone for later tests.
  struct Retzset {
    ~Retzset() { ::tzset(); }
  } retzset_;  // destroyed after env_
  quillora::testing::ScopedEnv env_;
};

TEST(LocalStamps, EachFormatInTheLocalZone) {
  // 2024-02-29 23:59:58.75 UTC: the local day, month and even year differ by zone.
  const system_clock::time_point at =
      sys_days{year{2024} / 2 / 29} + hours(23) + minutes(59) + seconds(58) + milliseconds(750);
  // A POSIX zone text counts hours west of UTC, so its sign is the reverse of the printed offset.
  // "<+0530>-5:30" lies east: 23:59:58 plus 5:30 is 05:29:58 on 1 March.
  const struct {
    const char* tz;
    const char* file_stamp;
    const char* date_time;
    const char* rfc3339;
    int hour;
  } cases[] = {
      {"UTC0", "20240229-235958", "2024-02-29 23:59:58", "2024-02-29T23:59:58.750+00:00", 23},
      {"<+0530>-5:30", "20240301-052958", "2024-03-01 05:29:58", "2024-03-01T05:29:58.750+05:30", 5},
      {"<-03>3", "20240229-205958", "2024-02-29 20:59:58", "2024-02-29T20:59:58.750-03:00", 20},
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.tz);
    EXPECT_EQ(local_file_stamp(at), c.file_stamp) << c.tz;
    EXPECT_EQ(local_date_time(at), c.date_time) << c.tz;
    EXPECT_EQ(local_rfc3339(at), c.rfc3339) << c.tz;
    const std::tm tm = local_time(at);
    EXPECT_EQ(tm.tm_hour, c.hour) << c.tz;
    EXPECT_EQ(tm.tm_sec, 58) << c.tz;
  }
}

TEST(LocalStamps, TheZonesSummerOffsetAppliesAtThatInstant) {
  // One hour east of UTC in winter, two from the last Sunday of March to the last Sunday of
  // October. Noon UTC thus reads 13:00 in January and 14:00 in July.
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const system_clock::time_point winter = sys_days{year{2025} / 1 / 15} + hours(12);
  const system_clock::time_point summer = sys_days{year{2025} / 7 / 15} + hours(12);
  EXPECT_EQ(local_rfc3339(winter), "2025-01-15T13:00:00+01:00");
  EXPECT_EQ(local_rfc3339(summer), "2025-07-15T14:00:00+02:00");
  EXPECT_EQ(local_date_time(summer), "2025-07-15 14:00:00");
  EXPECT_EQ(local_file_stamp(winter), "20250115-130000");
}

TEST(LocalStamps, TodayIsTheLocalDateOfNow) {
  // The date is taken on both sides of local_today(), since midnight may pass between the calls;
  // either one is then right.
  const std::string before = local_date_time(system_clock::now()).substr(0, 10);
  const std::string today = local_today();
  const std::string after = local_date_time(system_clock::now()).substr(0, 10);
  EXPECT_TRUE(today == before || today == after) << today;
  EXPECT_TRUE(parse_ymd(today).has_value()) << today;
}

TEST(FormatRfc3339, OffsetNeverZAndFewestFractionDigits) {
  // The offset moves the printed clock, not the instant: 09:05:07 at -10:00 is 23:05:07 on the day
  // before. Fractions come out with 0, 3, 6 or 9 digits.
  const sys_seconds base = sys_days{year{2026} / 12 / 15} + hours(9) + minutes(5) + seconds(7);
  const struct {
    system_clock::duration frac;
    seconds offset;
    const char* expected;
  } cases[] = {
      {{}, seconds(0), "2026-12-15T09:05:07+00:00"},
      {milliseconds(120), hours(1), "2026-12-15T10:05:07.120+01:00"},
      {microseconds(123456), -hours(5), "2026-12-15T04:05:07.123456-05:00"},
      {nanoseconds(1), hours(5) + minutes(30), "2026-12-15T14:35:07.000000001+05:30"},
      {{}, -hours(10), "2026-12-14T23:05:07-10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, format_rfc3339(base + c.frac, c.offset));
}

}  // namespace
TEST(FormatYmd, ZeroPaddedOnBothSidesOfTheFastPath) {
  using date::day;
  using date::month;
  using date::year;
  // The sign counts towards the four-character year, so -1 prints as "-001", while 10000 simply
  // grows to five digits.
  const struct {
    date::year_month_day d;
    const char* text;
  } cases[] = {
      {year{2024} / month{2} / day{29}, "2024-02-29"}, {year{1999} / month{12} / day{31}, "1999-12-31"},
      {year{5} / month{1} / day{9}, "0005-01-09"},      {year{0} / month{1} / day{1}, "0000-01-01"},
      {year{9999} / month{12} / day{31}, "9999-12-31"}, {year{10000} / month{1} / day{1}, "10000-01-01"},
      {year{-1} / month{3} / day{4}, "-001-03-04"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ymd(c.d), c.text) << c.text;
}

}  // namespace quillora::platform
