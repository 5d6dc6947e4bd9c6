// The pieces every bill write shares: the value checks of a bill's schedule,
// the schedule read, existence tests, and the cached next due date.
//
// Invariant: (1) a bill's next_due_date is its first unhandled occurrence
// from the later of its start and today through today + kDueHorizonDays, or
// its start date text when there is none. Every write that changes a bill's
// schedule or the handling of one of its occurrences restores it with
// refresh_next_due_date inside that write's own transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/planning/recurring/recurring.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::recurring {

inline constexpr int kMinBillYear = 1900;
inline constexpr int kMaxBillYear = 2100;
inline constexpr int kMaxIntervalCount = 100;
inline constexpr int kMaxDaysAhead = 90;
inline constexpr int kDueHorizonDays = 730;

// "Invalid frequency: {text}" unless one of the six frequencies (exact case).
Result<void> check_frequency(std::string_view frequency);
// 1..31, or 32 for the last day of the month.
Result<void> check_day_of_month(std::int32_t day);
// 0 (Sunday) .. 6 (Saturday).
Result<void> check_day_of_week(std::int32_t day);
// 0..kMaxDaysAhead.
Result<void> check_days_ahead(std::int32_t days);
// "{label} is not a valid date" unless a real calendar date,
// "{label} must be between 1900 and 2100" unless its year is.
Result<void> check_bill_date(std::string_view label, std::string_view text);
// A real calendar date whose year lies in 1900..2100.
bool is_valid_bill_date(std::string_view text);

// The fixed tables a bill refers to; never a name from outside.
enum class Table { kRecurringBills, kAccounts, kCategories };
Result<bool> row_exists(db::Connection& conn, Table table, std::int64_t id);

// The stored schedule; absent when the bill does not exist.
Result<std::optional<BillSchedule>> load_bill_schedule(db::Connection& conn, std::int64_t bill_id);

// Nominal length in days of one step of a series (semimonthly 16 whatever
// the interval; an unknown frequency counts as monthly).
std::int64_t schedule_period_days(std::string_view frequency, std::int32_t interval_count);

// The first occurrence from the later of the start and today through the
// horizon, or the start text when there is none. `today` is "%Y-%m-%d".
std::string initial_next_due_date(const BillSchedule& schedule, const std::string& today);

// Restores invariant (1) for one bill on the caller's connection and
// transaction; a bill that does not exist is not an error.
Result<void> refresh_next_due_date(db::Connection& conn, std::int64_t bill_id);

// Whether the occurrence is skipped, dismissed or stamped (any failure of the
// read is the error).
Result<bool> occurrence_is_handled(db::Connection& conn, std::int64_t bill_id, std::string_view date);

// The handled occurrence dates of a bill.
Result<std::vector<std::string>> handled_dates(db::Connection& conn, std::int64_t bill_id);

// The ledger row a stamp names, when it still exists.
Result<bool> transaction_exists(db::Connection& conn, std::int64_t transaction_id);

}  // namespace quillora::services::recurring
