/*
 * Checks on text alone, with no database access. Each validate function returns an empty result on
 * success or a validation error quoting the text it was given. The date check works by fixed
 * positions and arithmetic.
 */
#include "services/register/transactions/validation.h"

#include <fmt/format.h>


namespace quillora::services::transactions {

Result<void> validate_status(std::string_view status) {
  if (status == "uncleared" || status == "cleared" || status == "reconciled") return {};
  return AppError::validation(fmt::format("Invalid status: {}", status));
}

bool is_calendar_date(std::string_view s) {
  // The length test comes first, so the fixed indexes used below are always in range.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto digits = [&](size_t from, size_t count, int& out) {
    out = 0;
    for (size_t i = from; i < from + count; ++i) {
      // Signs and spaces fail here, so "2024-+1-05" is refused.
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0;
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day)) return false;
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 1900 is not a leap year and 2000 is, so "1900-02-29" fails and "2000-02-29" passes.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = (month == 2 && leap) ? 29 : kDays[month - 1];
  return day <= last;
}

Result<void> validate_calendar_date(std::string_view text) {
  if (is_calendar_date(text)) return {};
  return AppError::validation(fmt::format("Invalid date: {} (expected YYYY-MM-DD)", text));
}


}  // namespace quillora::services::transactions
