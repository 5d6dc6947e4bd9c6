// The cash-flow grid: money in and out per top-level category and calendar
// month of a range, with per-month, net and grand totals.
//
// Amounts are magnitudes (an expense row shows 120.5 for 120.50 spent) and
// plain double sums, never rounded. Sub-categories add into the row of their
// top-level category (services/reports/reports/spending.h: top_level_category).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/result.h"
#include "services/reports/reports/spending.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct CashFlowRow {
  static constexpr const char* kRecordName = "CashFlowRow";
  std::optional<std::int64_t> category_id;  // none: uncategorized money
  std::string category_name;  // "(Uncategorized)", or "(Unknown #{id})" for an id without a row
  std::string kind;           // "income" or "expense"
  std::vector<double> amounts;  // one per period, never negative
  double total = 0;
  double avg = 0;  // total over every period of the range, active or not
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("kind", kind);
    v.required("amounts", amounts);
    v.required("total", total);
    v.required("avg", avg);
  }
};

struct CashFlowGrid {
  static constexpr const char* kRecordName = "CashFlowGrid";
  std::vector<std::string> periods;  // "%Y-%m", oldest first
  std::vector<CashFlowRow> income_rows;   // largest total first
  std::vector<CashFlowRow> expense_rows;  // largest total first
  std::vector<double> income_totals;
  std::vector<double> expense_totals;
  std::vector<double> net_per_period;
  double income_grand_total = 0;
  double expense_grand_total = 0;
  double net_grand_total = 0;
  template <class V> void fields(V& v) {
    v.required("periods", periods);
    v.required("incomeRows", income_rows);
    v.required("expenseRows", expense_rows);
    v.required("incomeTotals", income_totals);
    v.required("expenseTotals", expense_totals);
    v.required("netPerPeriod", net_per_period);
    v.required("incomeGrandTotal", income_grand_total);
    v.required("expenseGrandTotal", expense_grand_total);
    v.required("netGrandTotal", net_grand_total);
  }
};

// A grid lists at most this many months; leaves of later months count nowhere.
inline constexpr std::size_t kMaxCashFlowMonths = 241;

// The months from date_from's to date_to's as "%Y-%m"; empty when either is
// no calendar date or date_to is before date_from.
std::vector<std::string> cash_flow_months(const std::string& date_from, const std::string& date_to);

// The grid's statement; with the account filter it has a third parameter.
std::string cash_flow_sql(bool filter_by_account);

// Runs the statement and assembles the grid over `periods`.
Result<CashFlowGrid> query_cash_flow_rows(db::Connection& conn, const std::string& date_from,
                                          const std::string& date_to, std::optional<std::int64_t> account_id,
                                          const std::vector<std::string>& periods,
                                          const CategoryParents& parents);

// The command: bounds checked after the ledger, then the categories and the
// grid, each on its own reader.
Result<CashFlowGrid> cash_flow_grid(const db::Database& db, const std::string& date_from, const std::string& date_to,
                                    std::optional<std::int64_t> account_id);

}  // namespace quillora::services::reports
