// The projection engine: an account's balance day by day into the future
// from today's balance, the rows already entered with a later date, the
// recurring bills as they fall due and, for the designated checking account,
// the budgets' expected spending.
//
// "Today" is handed in by the caller, read once per command.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/result.h"
#include "services/planning/projections/projections.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::projections {


// Longest projection, in days after today.
inline constexpr std::int32_t kMaxDaysAhead = 3660;
// Unhandled occurrences this many days old still land on today.
inline constexpr int kOverdueDays = 30;

// One active bill as the projection reads it; for an incoming transfer
// account_id is the transfer's target.
struct ProjectionBill {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string payee;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> memo;
  double amount = 0;
  std::string frequency;
  std::int32_t interval_count = 1;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  std::int64_t auto_enter = 0;
  bool is_transfer = false;
  std::optional<std::int64_t> transfer_to_account_id;
};

// The stored override of one occurrence; absent fields keep the bill's. An
// entered occurrence carries its ledger row's amount and payee.
struct ProjectionOverride {
  std::optional<double> amount;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  bool is_skipped = false;
  bool is_dismissed = false;
  bool is_entered = false;
};

// The overrides of one bill inside the window, by occurrence date text.
Result<std::unordered_map<std::string, ProjectionOverride>> collect_override_map(db::Connection& conn,
                                                                                 std::int64_t bill_id,
                                                                                 const std::string& window_start,
                                                                                 const std::string& window_end);

// Appends every occurrence of every bill in the window to `out`, bill by
// bill; `incoming` forces transfer amounts positive, else negative.
Result<void> expand_bill_occurrences(const std::vector<ProjectionBill>& bills, db::Connection& conn,
                                     const std::string& window_start, const std::string& window_end, bool incoming,
                                     std::vector<UpcomingOccurrence>& out);

// The account's own active bills and, with an account, the active transfer
// bills aimed at it, expanded over the window and stably sorted by date.
Result<std::vector<UpcomingOccurrence>> query_projection_bills(db::Connection& conn,
                                                               std::optional<std::int64_t> account_id,
                                                               const std::string& window_start,
                                                               const std::string& window_end);

using DatedAmounts = std::vector<std::pair<std::string, double>>;

// The balance at the end of today and the non-pending rows dated after it
// (which the start leaves out, to be replayed on their own dates).
struct ProjectionStart {
  double start_balance = 0;
  DatedAmounts future_rows;
};
Result<ProjectionStart> query_projection_start(const db::Database& db, std::int64_t account_id,
                                               const std::string& today);

// The account's balance over its non-pending rows dated up to today; 0 when
// the account has no row. Any other failure is an error: a database fault
// must not read as an empty balance.
Result<double> read_balance_through_today(const db::Database& db, std::int64_t account_id);

struct Projection {
  std::vector<ProjectionPoint> points;
  std::vector<UpcomingOccurrence> occurrences;  // [today - 30, end], by date
  DatedAmounts budget_spend;                    // empty unless the forecast applies
  DatedAmounts future_rows;
};

// days_ahead + 1 points (clamped to 0..3660 days), the running total kept
// unrounded and each point rounded half away from zero to cents.
Result<Projection> build_projection(const db::Database& db, std::int64_t account_id, std::int32_t days_ahead,
                                    date::year_month_day today);

// Clamps a requested horizon to 0..kMaxDaysAhead.
std::int32_t clamp_days_ahead(std::int32_t days_ahead);

// round(x * 100) / 100, halves away from zero.
double round_cents(double x);

}  // namespace quillora::services::projections
