// The dates of a recurring schedule: the one source of occurrence dates for
// next-due dates, auto-entry, projections and forecasts. Pure functions, no
// state, safe from any thread.
//
// Dates cross this interface as "%Y-%m-%d" text. Month arithmetic is anchored:
// a series on the 31st gives Jan 31, Feb 28/29, Mar 31, Apr 30 ... and never
// drifts to the 28th.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::services::occurrence_generator {

// Visited dates (before the window too) after which a stepped series stops.
inline constexpr int kMaxSteps = 10000;

// The occurrence dates of a schedule inside [window_start, window_end] (both
// included), ascending, never after `end_date`.
//  - frequency is exactly one of "weekly", "biweekly", "semimonthly",
//    "monthly", "quarterly", "yearly"; anything else gives no dates;
//  - interval_count below 1 counts as 1 (semimonthly ignores it);
//  - day_of_week (0 = Sunday, taken modulo 7) anchors weekly and biweekly;
//  - day_of_month (1..31, 32 = last day; cut to each month's length, below 1
//    counts as 1) anchors monthly, quarterly and yearly;
//  - semimonthly is the 1st and the 15th of every month from the start.
// An unparsable start or window bound gives no dates; an unparsable end date
// counts as no end. Never fails.
std::vector<std::string> occurrence_dates(std::string_view start_date, std::optional<std::string_view> end_date,
                                          std::string_view frequency, int32_t interval_count,
                                          std::optional<int32_t> day_of_month, std::optional<int32_t> day_of_week,
                                          std::string_view window_start, std::string_view window_end);

// The date `months` months after `date`'s month, on `day` raised to 1 and cut
// to that month's length; absent when the year leaves the 32-bit range or the
// date library cannot represent it. `date`'s own day plays no part.
std::optional<date::year_month_day> add_months_clamped(date::year_month_day date, int64_t months, int32_t day);

// Pairs each old occurrence with the nearest unclaimed new one beside it when
// that is closer than half the local spacing of either series; an old date
// that is also a new date stays and gives no pair. Both lists ascending;
// texts that are not dates are ignored; the pairs hold the input texts.
std::vector<std::pair<std::string, std::string>> match_override_dates(const std::vector<std::string>& old_dates,
                                                                      const std::vector<std::string>& new_dates);

// "%Y-%m-%d": a four-digit year, a one- or two-digit month and day, nothing
// around them; absent when it is not a calendar date.
std::optional<date::year_month_day> parse_date(std::string_view text);

// "%Y-%m-%d" with the year zero-padded to four digits.
std::string format_date(date::year_month_day date);

}  // namespace quillora::services::occurrence_generator
