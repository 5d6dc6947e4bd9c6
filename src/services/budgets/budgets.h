// Records of the budgets: a month's amount per category, the forecast
// settings and the budget-versus-actuals grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::services::budgets {

// The record takes month and amount as they come: it checks neither the form of the text nor the
// sign or size of the number.
struct SetBudgetInput {
  static constexpr const char* kRecordName = "SetBudgetInput";
  std::int64_t category_id = 0;
  std::string month;
  double amount = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("month", month);
    v.required("amount", amount);
  }
};

// Money is held here as whole cents, while SetBudgetInput and the grid use double. Code that
// carries a value across has to round, not cut off: 1.15 * 100 is 114.99999999999999 in a double,
// which a cast to an integer turns into 114.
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
    // Visited with required although the member may be empty: the emptiness lies in the
    // std::optional, which the visitor has to handle. The name below works the same way.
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
  // These three vectors carry no period of their own, so an entry is known only by its index.
  // Whoever fills a row has to keep them equally long.
  std::vector<double> budgeted;
  std::vector<double> actual;
  std::vector<double> remaining;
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
  }
};

// The totals are stored, not worked out from the rows, so a changed row leaves them as they were
// until they are set again.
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
    // The elements are records with their own fields, so a visitor must be able to descend into a
    // vector of records.
    v.required("incomeRows", income_rows);
    v.required("expenseRows", expense_rows);
    v.required("incomeTotalsBudgeted", income_totals_budgeted);
    v.required("incomeTotalsActual", income_totals_actual);
    v.required("expenseTotalsBudgeted", expense_totals_budgeted);
    v.required("expenseTotalsActual", expense_totals_actual);
  }
};

}  // namespace quillora::services::budgets
