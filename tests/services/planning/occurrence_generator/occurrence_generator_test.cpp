/*
 * Checks how a recurring schedule becomes a list of dates, and how dates of a changed schedule are
 * paired with the old ones. Dates go in and come out as text; a schedule that cannot be read
 * yields an empty list, not an error. The expansion counts its steps from the schedule's start,
 * and the window only selects which visited dates are returned, so a window far from the start can
 * stay empty. The month arithmetic and the date parsing are also tested on their own, because the
 * larger tests use parse_date to check their results.
 */
#include "services/planning/occurrence_generator/occurrence_generator.h"

#include <gtest/gtest.h>

namespace quillora::services::occurrence_generator {
namespace {

using Strings = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// One call of occurrence_dates: the fields between label and expected stand in the order of its
// parameters. An empty expected list means the schedule gives no dates.
struct Schedule {
  const char* label;
  const char* start;
  // Included when it parses. Without a value, or with text that is not a date, the schedule runs
  // on and only the window limits it.
  std::optional<std::string_view> end;
  const char* frequency;
  // Multiplies the frequency's own step: biweekly with 2 means 28 days. Values below 1 count as 1,
  // and semimonthly ignores it.
  int32_t interval;
  // Anchor day for monthly and yearly schedules; without it the day of the start date is used.
  // Values below 1 mean the 1st, and values past the month's end mean its last day. Weekly and
  // semimonthly schedules ignore it.
  std::optional<int32_t> day_of_month;
  // 0 is Sunday and 5 is Friday. Other values wrap by 7, so 7 is Sunday again and -1 is Saturday.
  // The first date is the first such weekday on or after the start.
  std::optional<int32_t> day_of_week;
  const char* window_start;
  const char* window_end;
  Strings expected;
};

// Month steps are measured from the anchor, not from the previous date: January 31 gives February
// 29 and then March 31, where stepping from the cut date would stay on the 29th. An anchor day
// that falls before the start moves on a month: start March 10 with day 5 begins on April 5.
// Semimonthly always means the 1st and the 15th.
const std::vector<Schedule> kSchedules = {
    {"month ends in a leap year", "2024-01-31", std::nullopt, "monthly", 1, std::nullopt, std::nullopt, "2024-01-01",
     "2024-06-30", {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31", "2024-06-30"}},
    {"month ends in a common year", "2025-01-31", std::nullopt, "monthly", 1, std::nullopt, std::nullopt,
     "2025-01-01", "2025-04-30", {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}},
    {"yearly from a leap day", "2024-02-29", std::nullopt, "yearly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2028-12-31", {"2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
    {"day 32 is the last day", "2025-01-10", std::nullopt, "monthly", 1, 32, std::nullopt, "2025-01-01", "2025-04-30",
     {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}},
    {"day 31 is cut to the month", "2025-01-10", std::nullopt, "monthly", 1, 31, std::nullopt, "2025-01-01",
     "2025-04-30", {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}},
    {"day 0 is the 1st", "2025-01-01", std::nullopt, "monthly", 1, 0, std::nullopt, "2025-01-01", "2025-03-31",
     {"2025-01-01", "2025-02-01", "2025-03-01"}},
    {"negative day is the 1st", "2025-01-01", std::nullopt, "monthly", 1, -5, std::nullopt, "2025-01-01",
     "2025-02-28", {"2025-01-01", "2025-02-01"}},
    {"anchor before the start moves a month", "2025-03-10", std::nullopt, "monthly", 1, 5, std::nullopt,
     "2025-01-01", "2025-05-31", {"2025-04-05", "2025-05-05"}},
    {"yearly anchor before the start", "2025-03-10", std::nullopt, "yearly", 1, 5, std::nullopt, "2025-01-01",
     "2026-12-31", {"2025-04-05", "2026-04-05"}},
    {"anchor after the start stays in the month", "2025-03-10", std::nullopt, "monthly", 1, 20, std::nullopt,
     "2025-01-01", "2025-04-30", {"2025-03-20", "2025-04-20"}},
    {"december anchor rolls into january", "2025-12-20", std::nullopt, "monthly", 1, 5, std::nullopt, "2025-01-01",
     "2026-02-28", {"2026-01-05", "2026-02-05"}},
    {"weekly to a friday from a wednesday", "2025-01-01", std::nullopt, "weekly", 1, std::nullopt, 5, "2025-01-01",
     "2025-01-17", {"2025-01-03", "2025-01-10", "2025-01-17"}},
    {"weekly from a friday on a friday", "2025-01-03", std::nullopt, "weekly", 1, std::nullopt, 5, "2025-01-01",
     "2025-01-10", {"2025-01-03", "2025-01-10"}},
    {"day of week 7 is sunday", "2025-01-01", std::nullopt, "weekly", 1, std::nullopt, 7, "2025-01-01", "2025-01-12",
     {"2025-01-05", "2025-01-12"}},
    {"day of week -1 is saturday", "2025-01-01", std::nullopt, "weekly", 1, std::nullopt, -1, "2025-01-01",
     "2025-01-04", {"2025-01-04"}},
    {"weekly ignores a day of month", "2025-01-01", std::nullopt, "weekly", 1, 20, std::nullopt, "2025-01-01",
     "2025-01-08", {"2025-01-01", "2025-01-08"}},
    {"biweekly with interval 2 steps 28 days", "2025-01-01", std::nullopt, "biweekly", 2, std::nullopt, std::nullopt,
     "2025-01-01", "2025-03-01", {"2025-01-01", "2025-01-29", "2025-02-26"}},
    {"interval 0 counts as 1", "2025-01-01", std::nullopt, "weekly", 0, std::nullopt, std::nullopt, "2025-01-01",
     "2025-01-15", {"2025-01-01", "2025-01-08", "2025-01-15"}},
    {"negative interval counts as 1", "2025-01-15", std::nullopt, "monthly", -3, std::nullopt, std::nullopt,
     "2025-01-01", "2025-03-31", {"2025-01-15", "2025-02-15", "2025-03-15"}},
    {"quarterly from a month end", "2024-11-30", std::nullopt, "quarterly", 1, std::nullopt, std::nullopt,
     "2024-01-01", "2025-08-31", {"2024-11-30", "2025-02-28", "2025-05-30", "2025-08-30"}},
    {"every other month", "2025-01-31", std::nullopt, "monthly", 2, std::nullopt, std::nullopt, "2025-01-01",
     "2025-06-30", {"2025-01-31", "2025-03-31", "2025-05-31"}},
    {"semimonthly skips dates before the start", "2025-01-10", std::nullopt, "semimonthly", 5, 20, 3, "2025-01-01",
     "2025-03-01", {"2025-01-15", "2025-02-01", "2025-02-15", "2025-03-01"}},
    {"semimonthly stops at the end date", "2025-01-10", "2025-02-10", "semimonthly", 1, std::nullopt, std::nullopt,
     "2025-01-01", "2025-12-31", {"2025-01-15", "2025-02-01"}},
    {"dates before the window are left out", "2025-01-01", std::nullopt, "monthly", 1, std::nullopt, std::nullopt,
     "2025-03-02", "2025-05-01", {"2025-04-01", "2025-05-01"}},
    {"both window ends are included", "2025-01-01", std::nullopt, "monthly", 1, std::nullopt, std::nullopt,
     "2025-02-01", "2025-03-01", {"2025-02-01", "2025-03-01"}},
    {"end date is included", "2025-01-01", "2025-01-15", "weekly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {"2025-01-01", "2025-01-08", "2025-01-15"}},
    {"an unparsable end date means no end", "2025-01-01", "soon", "weekly", 1, std::nullopt, std::nullopt,
     "2025-01-01", "2025-01-15", {"2025-01-01", "2025-01-08", "2025-01-15"}},
    {"capitalised frequency", "2025-01-01", std::nullopt, "Monthly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {}},
    {"unknown frequency", "2025-01-01", std::nullopt, "daily", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {}},
    {"empty frequency", "2025-01-01", std::nullopt, "", 1, std::nullopt, std::nullopt, "2025-01-01", "2025-12-31",
     {}},
    {"start after the window", "2026-01-01", std::nullopt, "monthly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {}},
    {"start after the end date", "2025-06-01", "2025-05-01", "monthly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {}},
    {"unparsable start", "2025-13-01", std::nullopt, "monthly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-12-31", {}},
    {"unparsable window", "2025-01-01", std::nullopt, "monthly", 1, std::nullopt, std::nullopt, "2025-01-01",
     "2025-02-30", {}},
    {"step bound is reached before a far window", "1900-01-01", std::nullopt, "weekly", 1, std::nullopt,
     std::nullopt, "2100-01-01", "2100-12-31", {}},
};

TEST(OccurrenceDates, FollowsEachSchedule) {
  for (const Schedule& s : kSchedules) {
    EXPECT_EQ(occurrence_dates(s.start, s.end, s.frequency, s.interval, s.day_of_month, s.day_of_week,
                               s.window_start, s.window_end),
              s.expected)
        << s.label;
  }
}

// The limit applies to visited dates, including those the window leaves out. The start itself is
// step 0, so 10,000 visits end at step 9,999.
TEST(OccurrenceDates, StepBoundCountsDatesBeforeTheWindow) {
  // 10,000 weekly steps from 1900-01-01 end in 2091; the last visited date is step 9,999.
  const Strings tail = occurrence_dates("1900-01-01", std::nullopt, "weekly", 1, std::nullopt, std::nullopt,
                                        "2091-01-01", "2100-12-31");
  // back() on an empty vector is undefined, so the test has to stop here if nothing came back.
  ASSERT_FALSE(tail.empty());
  const auto last = parse_date(tail.back()).value();
  // Converting to sys_days turns calendar dates into day counts, which can be subtracted.
  EXPECT_EQ((date::sys_days{last} - date::sys_days{parse_date("1900-01-01").value()}).count(), 9999 * 7);
}

TEST(OccurrenceDates, SemimonthlyVisitsAtMostTenThousandAndOneMonths) {
  // The late window start keeps the result to a few dates, although the months since 1200 are all
  // walked through. 10,000 months after January 1200 is 833 years and 4 months later, and the last
  // date of that month is the 15th.
  const Strings all = occurrence_dates("1200-01-01", std::nullopt, "semimonthly", 1, std::nullopt, std::nullopt,
                                       "2033-01-01", "9999-12-31");
  // Month 10,001 counted from January 1200 is May 2033.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), "2033-05-15");
}

TEST(AddMonthsClamped, CutsTheAnchorDayToTheMonth) {
  const auto jan31 = parse_date("2024-01-31").value();
  struct Case {
    // Counted from January 2024 and may be negative: -13 leads to December 2022.
    int64_t months;
    // Given apart from the date, so the 31 of the starting date plays no part: day 15 gives the
    // 15th, 0 is raised to the 1st and 99 is cut to March 31.
    int32_t day;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1, 31, "2024-02-29"}, {13, 31, "2025-02-28"}, {-1, 31, "2023-12-31"}, {-13, 15, "2022-12-15"},
      {0, 0, "2024-01-01"},  {2, 99, "2024-03-31"},  {11, 31, "2024-12-31"}, {12, 31, "2025-01-31"},
  };
  for (const Case& c : cases) {
    const auto got = add_months_clamped(jan31, c.months, c.day);
    ASSERT_TRUE(got.has_value()) << c.months;
    EXPECT_EQ(format_date(*got), c.expected) << c.months << " months, day " << c.day;
  }
  // Sums that would overflow, or lead to a year the date library cannot hold, give no value
  // instead of a wrapped date. The second call asks for a million years.
  EXPECT_FALSE(add_months_clamped(jan31, INT64_MAX, 1).has_value());
  EXPECT_FALSE(add_months_clamped(jan31, 12LL * 1000000, 1).has_value());
}

TEST(ParseDate, AcceptsOnlyCalendarDates) {
  // Month and day may have a single digit, but the year needs four.
  for (const char* good : {"2025-03-31", "2024-02-29", "0001-01-01", "2025-3-5"}) {
    EXPECT_TRUE(parse_date(good).has_value()) << good;
  }
  // The whole text has to match: a blank at either end, a time part or a three-digit day is
  // refused, as is a well-formed date that the calendar lacks.
  for (const char* bad : {"", "2025-02-29", "2025-13-01", "2025-00-10", "25-01-01", "2025/01/01", "2025-01-01 ",
                          " 2025-01-01", "2025-01-01T00:00", "2025-001-01"}) {
    EXPECT_FALSE(parse_date(bad).has_value()) << bad;
  }
  // Formatting pads what parsing accepted unpadded, so text read and written back may differ.
  EXPECT_EQ(format_date(parse_date("0099-1-2").value()), "0099-01-02");
}

TEST(MatchOverrideDates, PairsNearestNeighboursWithinHalfTheSpacing) {
  struct Case {
    const char* label;
    Strings old_dates;
    Strings new_dates;
    Pairs expected;
  };
  // A distance equal to half the spacing is already too far. New dates 10 days apart allow less
  // than 5, so January 10 takes neither the 5th nor the 15th; old dates 2 days apart allow less
  // than 1, so January 2 is refused. Lone dates have no neighbour to set a limit and pair even 200
  // days apart. A date that stays the same is not listed, since nothing moves.
  const std::vector<Case> cases = {
      {"shifted two days",
       {"2025-01-01", "2025-02-01", "2025-03-01"},
       {"2025-01-03", "2025-02-03", "2025-03-03"},
       {{"2025-01-01", "2025-01-03"}, {"2025-02-01", "2025-02-03"}, {"2025-03-01", "2025-03-03"}}},
      {"equal distance at the limit", {"2025-01-10"}, {"2025-01-05", "2025-01-15"}, {}},
      {"same date stays", {"2025-01-01"}, {"2025-01-01"}, {}},
      {"lone dates always pair", {"2025-01-01"}, {"2025-07-20"}, {{"2025-01-01", "2025-07-20"}}},
      {"empty old", {}, {"2025-01-01"}, {}},
      {"empty new", {"2025-01-01"}, {}, {}},
      {"texts that are not dates are dropped", {"junk", "2025-01-01"}, {"2025-01-02", "nope"},
       {{"2025-01-01", "2025-01-02"}}},
      {"a claimed date is not taken twice", {"2025-01-01", "2025-01-10"}, {"2025-01-03"},
       {{"2025-01-01", "2025-01-03"}}},
      {"too far for the local spacing", {"2025-01-01", "2025-01-03"}, {"2025-01-02", "2025-02-01"}, {}},
      {"weekly moved a day later",
       {"2025-01-06", "2025-01-13", "2025-01-20"},
       {"2025-01-07", "2025-01-14", "2025-01-21"},
       {{"2025-01-06", "2025-01-07"}, {"2025-01-13", "2025-01-14"}, {"2025-01-20", "2025-01-21"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(match_override_dates(c.old_dates, c.new_dates), c.expected) << c.label;
}

}  // namespace
}  // namespace quillora::services::occurrence_generator
