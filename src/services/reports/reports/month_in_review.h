// Month in review: one calendar month over all non-investment accounts:
// income, expense and net by the leaves rule, the previous month's net, the
// savings rate, the top five categories beside their average over the six
// months before, the five largest rows, the recurring share and the count.
//
// `priorNet` and `recurringTotal` sum register rows, not leaves: a split
// parent counts whole there (its transfer legs included), as it does in the
// register.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct MonthTopCategory {
  static constexpr const char* kRecordName = "MonthTopCategory";
  std::optional<std::int64_t> category_id;
  std::string category_name;
  double amount = 0;      // rolled-up spending in the month
  double avg_amount = 0;  // mean of the same over the prior months that exist
  double delta = 0;       // amount - avg_amount
  std::int64_t txn_count = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("amount", amount);
    v.required("avgAmount", avg_amount);
    v.required("delta", delta);
    v.required("txnCount", txn_count);
  }
};

struct MonthTopTransaction {
  static constexpr const char* kRecordName = "MonthTopTransaction";
  std::int64_t id = 0;
  std::string date;
  std::string payee;
  std::string account_name;
  std::optional<std::string> category_name;  // "--SPLIT--" for a split row
  double amount = 0;                         // signed
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("accountName", account_name);
    v.required("categoryName", category_name);
    v.required("amount", amount);
  }
};

struct MonthInReview {
  static constexpr const char* kRecordName = "MonthInReview";
  std::string period;        // as given
  std::string period_label;  // "March 2025"
  std::string date_from;
  std::string date_to;
  double income = 0;
  double expense = 0;
  double net = 0;
  double prior_net = 0;
  double savings_rate = 0;  // net / income, 0 without income
  std::vector<MonthTopCategory> top_categories;
  std::vector<MonthTopTransaction> top_transactions;
  double recurring_total = 0;
  double discretionary_total = 0;  // max(expense - recurring_total, 0)
  std::int64_t txn_count = 0;      // register rows with a leaf in the month
  template <class V> void fields(V& v) {
    v.required("period", period);
    v.required("periodLabel", period_label);
    v.required("dateFrom", date_from);
    v.required("dateTo", date_to);
    v.required("income", income);
    v.required("expense", expense);
    v.required("net", net);
    v.required("priorNet", prior_net);
    v.required("savingsRate", savings_rate);
    v.required("topCategories", top_categories);
    v.required("topTransactions", top_transactions);
    v.required("recurringTotal", recurring_total);
    v.required("discretionaryTotal", discretionary_total);
    v.required("txnCount", txn_count);
  }
};

// The first and last day ("%Y-%m-%d") of a period "year-month": exactly two
// pieces around "-", each digits with an optional leading "+" (no blanks),
// a 32-bit year and a month 1..12. None otherwise.
std::optional<std::pair<std::string, std::string>> period_bounds(std::string_view period);

// The period `delta` months away, as "YYYY-MM" (the year padded to at least
// four digits). The month piece is not range-checked; none when a piece does
// not parse or the year leaves the 32-bit range.
std::optional<std::string> shift_period(std::string_view period, std::int32_t delta);

// The month's leaf totals: income, expense and the count of register rows.
std::string month_leaf_totals_sql();

// The month's statements after its spending: leaf totals, the previous
// month's net, the recurring total and the top rows.
Result<MonthInReview> query_month_totals(db::Connection& conn, const std::string& first_day,
                                         const std::string& last_day, const std::string& period);

// The command. An unusable period: "Validation error: Invalid period: {period}",
// after the ledger check.
Result<MonthInReview> month_in_review(const db::Database& db, const std::string& period);

}  // namespace quillora::services::reports
