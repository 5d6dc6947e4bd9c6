// Month texts as budgets store them ("%Y-%m", zero-padded) and the month
// arithmetic the budget commands share. A month reads only when "{text}-01"
// is a real calendar date with a four-digit year; other texts keep their
// fallbacks below rather than failing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::budgets {

// Longest month list any budget command builds.
inline constexpr std::size_t kMaxMonths = 120;

// True for "YYYY-MM" with a four-digit year and a month 01..12.
bool is_month(std::string_view text);

// The months from `first` through `last`, oldest first, at most kMaxMonths
// (the oldest kept). Never empty: when either text does not read as a month,
// or first is after last, the single entry `first` exactly as passed.
std::vector<std::string> budget_months_between(std::string_view first, std::string_view last);

// The month's last day "%Y-%m-%d"; "{month}-28" for a text that is no month.
std::string month_last_day(std::string_view month);

// The `count` months just before `month`, oldest first. A count below 1
// counts as 1 and one above kMaxMonths as kMaxMonths, so the window always
// ends just before `month`. Empty when `month` does not read as one.
std::vector<std::string> previous_months(std::string_view month, int count);

// The local calendar month "%Y-%m".
std::string current_month();

}  // namespace quillora::services::budgets
