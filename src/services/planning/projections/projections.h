// Records and commands of the look-ahead views: the day-by-day balance
// projection, the bill occurrences of a date window and the amount left
// before the next income.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::projections {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::projections";

// One occurrence of one active bill on one date, with its override applied.
// For a transfer bill the amount is -|a| on the source account's side and
// +|a| on the target's, whatever the stored sign.
struct UpcomingOccurrence {
  static constexpr const char* kRecordName = "UpcomingOccurrence";
  std::int64_t recurring_bill_id = 0;
  std::int64_t account_id = 0;
  std::string date;
  std::string payee;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> memo;
  double amount = 0;
  bool auto_enter = false;
  bool is_skipped = false;
  bool is_dismissed = false;
  bool is_entered = false;
  bool is_transfer = false;
  std::optional<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("autoEnter", auto_enter);
    v.required("isSkipped", is_skipped);
    v.required("isDismissed", is_dismissed);
    v.required("isEntered", is_entered);
    v.required("isTransfer", is_transfer);
    v.required("transferToAccountId", transfer_to_account_id);
  }
  // Neither skipped, dismissed nor entered: still expected to happen.
  bool unhandled() const { return !is_skipped && !is_dismissed && !is_entered; }
};

// One day of a projection; the balance is rounded to cents.
struct ProjectionPoint {
  static constexpr const char* kRecordName = "ProjectionPoint";
  std::string date;
  std::int64_t account_id = 0;
  double balance = 0;
  template <class V> void fields(V& v) {
    v.required("date", date);
    v.required("accountId", account_id);
    v.required("balance", balance);
  }
};

struct WhatsLeft {
  static constexpr const char* kRecordName = "WhatsLeft";
  std::int64_t account_id = 0;
  double current_balance = 0;
  double upcoming_bills_total = 0;
  double budget_spend_before_income = 0;
  std::optional<std::string> next_income_date;
  double amount_left = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("currentBalance", current_balance);
    v.required("upcomingBillsTotal", upcoming_bills_total);
    v.required("budgetSpendBeforeIncome", budget_spend_before_income);
    v.required("nextIncomeDate", next_income_date);
    v.required("amountLeft", amount_left);
  }
};

// The balance of `account_id` at the end of each day from today through
// today + days_ahead (clamped to 0..3660). An account without a row fails
// with the no-rows database error.
Result<std::vector<ProjectionPoint>> project_balance(const db::Database& db, std::int64_t account_id,
                                                     std::int32_t days_ahead);

// The occurrences of the active bills inside [window_start, window_end],
// ordered by date (stable: own bills first, then transfers aimed at the
// account). Without an account, every account's bills, each transfer once
// from its source. Window texts that are not dates give an empty list.
Result<std::vector<UpcomingOccurrence>> list_upcoming_occurrences(const db::Database& db,
                                                                  std::optional<std::int64_t> account_id,
                                                                  const std::string& window_start,
                                                                  const std::string& window_end);

// What the account will hold just before its next recurring income within
// today + daysAhead, with the bills and budgeted spending before it.
Result<WhatsLeft> whats_left(const db::Database& db, std::int64_t account_id, std::int32_t days_ahead);

}  // namespace quillora::services::projections
