// The budget forecast: what is left of each expense category's monthly
// budget, after what was spent and what is already committed (rows dated
// ahead, bill occurrences still due), spread in whole cents over the days
// that remain in the month. Money here is int64 cents.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/result.h"
#include "services/planning/projections/projection_engine.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::projections {

// Most months one forecast lists.
inline constexpr int kMaxForecastMonths = 240;

struct ForecastMonth {
  std::string month;  // "%Y-%m"
  date::sys_days first;
  date::sys_days last;
};

using MonthCategory = std::pair<std::string, std::int64_t>;

struct BudgetForecast {
  std::vector<ForecastMonth> months;
  // category id -> month text -> budget cents
  std::unordered_map<std::int64_t, std::map<std::string, std::int64_t>> budgets;
  std::map<MonthCategory, std::int64_t> spent;
  std::map<MonthCategory, std::int64_t> committed_entered;
  std::map<MonthCategory, std::int64_t> committed_bills;
};

// One budgeted category in one month, in cents.
struct CategoryMonthForecast {
  std::int64_t budget = 0;
  std::int64_t spent = 0;
  std::int64_t committed_entered = 0;
  std::int64_t committed_bills = 0;
};

struct BudgetForecastTotals {
  std::int64_t budget_cents = 0;
  std::int64_t spent_cents = 0;
  std::int64_t committed_cents = 0;
  std::int64_t remaining_cents = 0;
};

// One row of the actuals: a month and category's net up to today and its
// spending dated after today (positive = money out).
struct ForecastSpendRow {
  std::string period;
  std::int64_t category_id = 0;
  double past_net = 0;
  double future_out = 0;
};

struct ForecastBudgetRow {
  std::int64_t category_id = 0;
  std::string month;
  double amount = 0;
};

struct DesignatedAccount {
  std::int64_t id = 0;
  std::string name;
};

// x * 100 rounded half away from zero; saturates, and NaN is 0.
std::int64_t to_cents(double x);

// True only when the setting budget_forecast_enabled is exactly "1"; no row
// or a NULL value is off; any other database error is returned.
Result<bool> read_budget_forecast_enabled(db::Connection& conn);

// The first checking account by sort order, then name (inactive ones
// included); absent when the ledger has none.
Result<std::optional<DesignatedAccount>> query_designated_account(db::Connection& conn);

// The statement of query_forecast_spending (?1 first day, ?2 last day, ?3 today).
const std::string& forecast_spending_sql();

// Spending of every non-investment account, transfers and pending imports
// left out, by month and category over [first_day, last_day], split at today.
Result<std::vector<ForecastSpendRow>> query_forecast_spending(db::Connection& conn, const std::string& first_day,
                                                              const std::string& last_day, const std::string& today);

// Budgets of categories other than income and transfer, months first..last.
Result<std::vector<ForecastBudgetRow>> query_forecast_budgets(db::Connection& conn, const std::string& last_month,
                                                              const std::string& first_month);

// The forecast over the months from `from`'s through `to`'s (at most 240);
// `from` is the forecast's today.
Result<BudgetForecast> forecast_budget_spend(const db::Database& db, date::year_month_day from,
                                             date::year_month_day to);

// The budgeted categories of `month`: each budget carries forward from the
// latest budget row of the forecast's months not after `month`; budgets of 0
// or less are left out.
std::vector<CategoryMonthForecast> month_category_forecast(const BudgetForecast& forecast, const std::string& month);

// Day totals in cents, one slot a day from `first`, as dated amounts in
// currency units, ascending; days with nothing are left out.
DatedAmounts collect_day_amounts(date::sys_days first, const std::vector<std::int64_t>& cents_by_day);

// The expected spending per day over [today, end], ascending, positive
// amounts in currency units; a month's whole-cent rest lands on its last
// day, and is dropped when that day is after `end`.
DatedAmounts budget_spend_by_day(const BudgetForecast& forecast, date::year_month_day today,
                                 date::year_month_day end);

// The current month's four totals of the forecast.
Result<BudgetForecastTotals> budget_forecast_summary(const db::Database& db, date::year_month_day today);

}  // namespace quillora::services::projections
