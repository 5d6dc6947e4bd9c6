// Records of the budgets: a month's amount per category, the forecast
// settings and the budget-versus-actuals grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "db/money.h"
#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::budgets {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::budgets";

struct SetBudgetInput {
  static constexpr const char* kRecordName = "SetBudgetInput";
  std::int64_t category_id = 0;
  std::string month;
  db::Money amount = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("month", month);
    v.required("amount", amount);
  }
};

struct BudgetForecastPrefs {
  static constexpr const char* kRecordName = "BudgetForecastPrefs";
  bool enabled = false;
  bool prompt_seen = false;
  bool has_budgets = false;
  std::optional<std::int64_t> designated_account_id;
  std::optional<std::string> designated_account_name;
  std::int64_t budget_cents = 0;
  std::int64_t spent_cents = 0;
  std::int64_t committed_cents = 0;
  std::int64_t remaining_cents = 0;
  template <class V> void fields(V& v) {
    v.required("enabled", enabled);
    v.required("promptSeen", prompt_seen);
    v.required("hasBudgets", has_budgets);
    v.required("designatedAccountId", designated_account_id);
    v.required("designatedAccountName", designated_account_name);
    v.required("budgetCents", budget_cents);
    v.required("spentCents", spent_cents);
    v.required("committedCents", committed_cents);
    v.required("remainingCents", remaining_cents);
  }
};

struct BudgetRow {
  static constexpr const char* kRecordName = "BudgetRow";
  std::int64_t category_id = 0;
  std::string category_name;
  std::optional<std::int64_t> parent_id;
  bool is_parent = false;
  bool all_children_budgeted = false;
  bool has_any_child_budget = false;
  std::vector<double> budgeted;
  std::vector<double> actual;
  std::vector<double> remaining;
  // A parent row's own budget per period (the category's, not its
  // children's), also counted in its `budgeted`; zeros on other rows.
  std::vector<double> own_budgeted;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("parentId", parent_id);
    v.required("isParent", is_parent);
    v.required("allChildrenBudgeted", all_children_budgeted);
    v.required("hasAnyChildBudget", has_any_child_budget);
    v.required("budgeted", budgeted);
    v.required("actual", actual);
    v.required("remaining", remaining);
    v.required("ownBudgeted", own_budgeted);
  }
};

struct BudgetGrid {
  static constexpr const char* kRecordName = "BudgetGrid";
  std::vector<std::string> periods;
  std::vector<BudgetRow> income_rows;
  std::vector<BudgetRow> expense_rows;
  std::vector<double> income_totals_budgeted;
  std::vector<double> income_totals_actual;
  std::vector<double> expense_totals_budgeted;
  std::vector<double> expense_totals_actual;
  template <class V> void fields(V& v) {
    v.required("periods", periods);
    v.required("incomeRows", income_rows);
    v.required("expenseRows", expense_rows);
    v.required("incomeTotalsBudgeted", income_totals_budgeted);
    v.required("incomeTotalsActual", income_totals_actual);
    v.required("expenseTotalsBudgeted", expense_totals_budgeted);
    v.required("expenseTotalsActual", expense_totals_actual);
  }
};

// ---- monthly budgets ----

// Upserts one category's amount for one month; an existing row keeps its id
// and created_at. The month must be "YYYY-MM" (a stored "2025-3" would sort
// and match as text, never as the month it means); the category must exist.
Result<void> set_budget(const db::Database& db, const SetBudgetInput& input);

// Removes one budget (none is no error; any month text, so a stray row can
// go) and switches the forecast off when no budget of the current month or
// later is left, in one transaction.
Result<void> delete_budget(const db::Database& db, std::int64_t category_id, const std::string& month);

// Removes every budget and switches the forecast off; answers the count.
Result<std::int64_t> clear_all_budgets(const db::Database& db);

// Copies the source month's budgets into each later month through
// throughMonth (at most 119 of them), overwriting those categories' amounts
// there; answers the number of upserts. A range of one month answers 0
// before the ledger is needed. Each upsert stands on its own.
Result<std::int64_t> copy_budget_forward(db::LazyDatabase ledger, const std::string& source_month,
                                         const std::string& through_month);

// ---- auto-fill and averages ----

struct CategorySpendingAverage {
  static constexpr const char* kRecordName = "CategorySpendingAverage";
  std::int64_t category_id = 0;
  std::string category_name;
  double avg_amount = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("avgAmount", avg_amount);
  }
};

// Gives each category without a budget in targetMonth the average of its
// leaf magnitudes over the lookback months just before it (absent 3, below 2
// one, above 120 the 120 just before), rounded to cents; averages below 0.01
// are skipped. A month after the current one takes the current month's
// window, so every month ahead gets the averages category_spending_averages
// answers. Answers the number inserted; an existing budget, 0 included,
// stays. An unreadable month is refused before the ledger is needed.
Result<std::int64_t> auto_fill_budgets(db::LazyDatabase ledger, const std::string& target_month,
                                       std::optional<std::int32_t> lookback_months);

// The same averages over the lookback months before the current month,
// largest first.
Result<std::vector<CategorySpendingAverage>> category_spending_averages(const db::Database& db,
                                                                        std::optional<std::int32_t> lookback_months);

// ---- budget versus actuals ----

// Each month of dateFrom..dateTo (at most 120; texts that are no months give
// the single period dateFrom) with every active, non-transfer category's
// budget, actual (the magnitude of its net leaves) and remaining. Categories
// with children get a roll-up row above them; a child whose parent has no row
// in its section (the parent inactive, or of the other section) stands as a
// top-level row, so every amount reaches its section's totals.
// Both forecast flags, whether budgets exist from this month on, the
// designated account and this month's four forecast totals in cents.
Result<BudgetForecastPrefs> get_budget_forecast_prefs(const db::Database& db);
// Writes the flags given (none: nothing written or logged), then answers the
// record as get_budget_forecast_prefs does.
Result<BudgetForecastPrefs> set_budget_forecast_prefs(const db::Database& db, std::optional<bool> enabled,
                                                      std::optional<bool> prompt_seen);

Result<BudgetGrid> budget_vs_actuals(const db::Database& db, const std::string& date_from, const std::string& date_to);

}  // namespace quillora::services::budgets
