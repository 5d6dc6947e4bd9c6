/*
 * Does month arithmetic by turning a month into one running number, adding to it and turning it
 * back into text. Text is checked with is_month before it is read, and text that fails gets a
 * fallback instead of an error. Lists run oldest first and stop at kMaxMonths.
 */
#include "services/planning/budgets/months.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/calendar.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::budgets {
namespace {

struct YearMonth {
  int year;
  int month;
};

// Needs text that passed is_month: digits are cut by position, and std::stoi throws on text that
// is no number.
YearMonth read(std::string_view m) {
  return YearMonth{std::stoi(std::string(m.substr(0, 4))), std::stoi(std::string(m.substr(5, 2)))};
}

std::string write(YearMonth ym) { return fmt::format("{:04}-{:02}", ym.year, ym.month); }

// 2024-01 with by = -1 gives index 24288 + 0 - 1 = 24287, hence year 2023, month 12. Division
// truncates toward zero, so an index below 0 may give no real month, but its year is then 0 or
// less and previous_months drops it.
YearMonth step(YearMonth ym, int by) {
  const int index = ym.year * 12 + (ym.month - 1) + by;
  return YearMonth{index / 12, index % 12 + 1};
}

int index_of(YearMonth ym) { return ym.year * 12 + (ym.month - 1); }

}  // namespace

bool is_month(std::string_view text) {
  return text.size() == 7 && transactions::is_calendar_date(std::string(text) + "-01");
}

std::vector<std::string> budget_months_between(std::string_view first, std::string_view last) {
  std::vector<std::string> out;
  if (is_month(first) && is_month(last)) {
    const YearMonth from = read(first);
    const int span = index_of(read(last)) - index_of(from);
    // When first is after last the span is negative, nothing is added and the fallback below
    // applies.
    for (int i = 0; i <= span && out.size() < kMaxMonths; ++i) out.push_back(write(step(from, i)));
  }
  if (out.empty()) out.emplace_back(first);
  return out;
}

std::string month_last_day(std::string_view month) {
  if (!is_month(month)) return std::string(month) + "-28";
  const YearMonth ym = read(month);
  const auto last = date::year_month_day_last(date::year(ym.year), date::month_day_last(date::month(ym.month)));
  return fmt::format("{}-{:02}", month, static_cast<unsigned>(last.day()));
}

std::vector<std::string> previous_months(std::string_view month, int count) {
  if (!is_month(month)) return {};
  count = std::clamp(count, 1, static_cast<int>(kMaxMonths));
  // Years before 0001 do not read as months; a window reaching there keeps what reads.
  const YearMonth to = read(month);
  std::vector<std::string> out;
  for (int back = count; back >= 1; --back) {
    const YearMonth ym = step(to, -back);
    if (ym.year >= 1) out.push_back(write(ym));
  }
  return out;
}

std::string current_month() { return platform::local_today().substr(0, 7); }

}  // namespace quillora::services::budgets
