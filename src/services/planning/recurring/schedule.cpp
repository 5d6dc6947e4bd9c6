/*
 * Holds the pieces that writes to a recurring bill share: checks on its schedule values, reads of
 * its stored state, and upkeep of the cached next due date. due_window_dates turns a schedule into
 * the occurrences inside a bounded window; initial_next_due_date takes the first of these, while
 * refresh_next_due_date first drops the dates already handled and then stores the result. A failed
 * read or update returns its error to the caller through QTRY. No function here opens a
 * transaction, so the caller decides what commits together.
 */
#include "services/planning/recurring/schedule.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "db/connection.h"
#include "db/row_record.h"
#include "platform/calendar.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::recurring {
namespace {

namespace og = occurrence_generator;

constexpr std::string_view kLoadSchedule =
    "SELECT start_date, end_date, frequency, interval_count, day_of_month, day_of_week\n"
    "FROM recurring_bills WHERE id = ?1";

// One of the three marks is enough to make a date handled. occurrence_is_handled repeats this
// condition for a single date, so a change to one must be made in the other, or the cached due
// date and the single test will disagree.
constexpr std::string_view kHandledDates = R"sql(
SELECT occurrence_date FROM recurring_bill_overrides
WHERE recurring_bill_id = ?1
  AND (is_skipped = 1 OR is_dismissed = 1 OR entered_transaction_id IS NOT NULL)
)sql";

// Counts in whole days through sys_days, so month and year ends carry over: 2024-02-28 plus 2
// gives 2024-03-01.
std::string add_days(const date::year_month_day& day, int64_t n) {
  return og::format_date(date::year_month_day{date::sys_days{day} + date::days{n}});
}

// The view borrows the string's storage, so the optional passed in must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

Result<void> check_frequency(std::string_view frequency) {
  static constexpr std::string_view kFrequencies[] = {"weekly",  "biweekly",  "semimonthly",
                                                      "monthly", "quarterly", "yearly"};
  if (std::find(std::begin(kFrequencies), std::end(kFrequencies), frequency) != std::end(kFrequencies)) return {};
  return AppError::validation(fmt::format("Invalid frequency: {}", frequency));
}

Result<void> check_day_of_month(std::int32_t day) {
  if (day >= 1 && day <= 32) return {};
  return AppError::validation("Day of month must be between 1 and 31, or 32 for the last day of the month");
}

Result<void> check_day_of_week(std::int32_t day) {
  // The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails just as 7
  // does.
  if (static_cast<std::uint32_t>(day) < 7) return {};
  return AppError::validation("Day of week must be between 0 (Sunday) and 6 (Saturday)");
}

Result<void> check_days_ahead(std::int32_t days) {
  // Same unsigned trick as for the weekday, but with the upper bound included: 0 and 90 pass, -1
  // and 91 fail.
  if (static_cast<std::uint32_t>(days) <= static_cast<std::uint32_t>(kMaxDaysAhead)) return {};
  return AppError::validation(fmt::format("Days before the due date must be between 0 and {}", kMaxDaysAhead));
}

Result<void> check_bill_date(std::string_view label, std::string_view text) {
  // Tested first so that malformed text gets this message; is_valid_bill_date would also refuse
  // it, but the caller would then report a year range for something that is no date.
  if (!transactions::is_calendar_date(text)) return AppError::validation(fmt::format("{} is not a valid date", label));
  if (!is_valid_bill_date(text)) {
    return AppError::validation(fmt::format("{} must be between {} and {}", label, kMinBillYear, kMaxBillYear));
  }
  return {};
}

bool is_valid_bill_date(std::string_view text) {
  if (!transactions::is_calendar_date(text)) return false;
  const auto parsed = og::parse_date(text);
  if (!parsed) return false;
  const int year = static_cast<int>(parsed->year());
  return year >= kMinBillYear && year <= kMaxBillYear;
}

// A table name cannot be a bound parameter, so each enumerator carries its own complete statement
// and only the id is bound. A new enumerator needs a case here.
Result<bool> row_exists(db::Connection& conn, Table table, std::int64_t id) {
  std::string_view sql;
  switch (table) {
    case Table::kRecurringBills:
      sql = "SELECT EXISTS(SELECT 1 FROM recurring_bills WHERE id = ?1)";
      break;
    case Table::kAccounts:
      sql = "SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)";
      break;
    case Table::kCategories:
      sql = "SELECT EXISTS(SELECT 1 FROM categories WHERE id = ?1)";
      break;
  }
  return conn.query_row(sql, {id}, [](const db::Row& r) { return r.get<bool>(0); });
}

Result<std::optional<BillSchedule>> load_bill_schedule(db::Connection& conn, std::int64_t bill_id) {
  return conn.query_optional(kLoadSchedule, {bill_id}, db::RecordReader<BillSchedule>());
}

// Months, quarters and years count at their longest (31, 92 and 366 days), so a window built from
// the result spans a full step: monthly with interval 3 gives 93. An interval below 2 counts as 1.
std::int64_t schedule_period_days(std::string_view frequency, std::int32_t interval_count) {
  const std::int64_t n = interval_count < 2 ? 1 : interval_count;
  if (frequency == "weekly") return 7 * n;
  if (frequency == "biweekly") return 14 * n;
  if (frequency == "semimonthly") return 16;
  if (frequency == "monthly") return 31 * n;
  if (frequency == "quarterly") return 92 * n;
  if (frequency == "yearly") return 366 * n;
  return 31 * n;
}

namespace {

// The window opens at the later of start and today but closes kDueHorizonDays after today, even
// for a future start. With today 2024-03-10 and start 2024-05-01 it runs from 2024-05-01 to
// 2026-03-10. A start that does not parse opens it today; a today that does not parse gives an
// empty list.
std::vector<std::string> due_window_dates(const BillSchedule& s, const std::string& today) {
  const auto today_ymd = og::parse_date(today);
  if (!today_ymd) return {};
  const auto start = og::parse_date(s.start_date);
  const std::string window_start = (start && *start >= *today_ymd) ? s.start_date : today;
  return og::occurrence_dates(s.start_date, view(s.end_date), s.frequency, s.interval_count, s.day_of_month,
                              s.day_of_week, window_start, add_days(*today_ymd, kDueHorizonDays));
}

}  // namespace

// Overrides are not consulted here, unlike in refresh_next_due_date. Taking the front relies on
// the dates arriving in ascending order.
std::string initial_next_due_date(const BillSchedule& schedule, const std::string& today) {
  const auto dates = due_window_dates(schedule, today);
  return dates.empty() ? schedule.start_date : dates.front();
}

Result<std::vector<std::string>> handled_dates(db::Connection& conn, std::int64_t bill_id) {
  return conn.query_map(kHandledDates, {bill_id}, [](const db::Row& r) { return r.get<std::string>(0); });
}

Result<void> refresh_next_due_date(db::Connection& conn, std::int64_t bill_id) {
  const auto schedule = QTRY(load_bill_schedule(conn, bill_id));
  if (!schedule) return {};
  const auto dates = due_window_dates(*schedule, platform::local_today());
  const auto handled_list = QTRY(handled_dates(conn, bill_id));
  const std::unordered_set<std::string> handled(handled_list.begin(), handled_list.end());
  // The fallback stays in place when the window is empty or every date in it is handled. With
  // dates 05-01, 06-01 and 07-01, of which the first two are handled, the loop stops at 07-01.
  std::string next = schedule->start_date;
  for (const std::string& d : dates) {
    if (!handled.contains(d)) {
      next = d;
      break;
    }
  }
  QTRY(conn.execute("UPDATE recurring_bills SET next_due_date = ?1 WHERE id = ?2", {next, bill_id}));
  return {};
}

Result<bool> occurrence_is_handled(db::Connection& conn, std::int64_t bill_id, std::string_view date) {
  return conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND occurrence_date = ?2 "
      "AND (is_skipped = 1 OR is_dismissed = 1 OR entered_transaction_id IS NOT NULL))",
      {bill_id, date}, [](const db::Row& r) { return r.get<bool>(0); });
}

Result<bool> transaction_exists(db::Connection& conn, std::int64_t transaction_id) {
  return conn.query_row("SELECT COUNT(*) FROM transactions WHERE id = ?1", {transaction_id},
                        [](const db::Row& r) { return r.get<int64_t>(0) >= 1; });
}

}  // namespace quillora::services::recurring
