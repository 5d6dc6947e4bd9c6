// Result records the command layer writes itself, shared by several command
// groups. Each describes its keys in the fixed order (db/record.h) and is
// written by the generic writer: absent values as null and lists as arrays,
// never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::commands {

// Plain records that carry command answers to the page as JSON. A command fills the members, and
// fields() then hands a visitor the keys with their members, so one list serves both the JSON
// writer and the TypeScript lister in ts_type.h. The lister visits a value-initialized instance,
// so a record must stay default constructible and its keys must not depend on its values. The page
// sees the key strings, not the member names. Records are listed by kRecordName, so two sharing a
// name would share the first one's field list.
struct AutoMatchSummary {
  static constexpr const char* kRecordName = "AutoMatchSummary";
  std::int64_t matched = 0;
  std::int64_t added_new = 0;
  std::int64_t left_for_review = 0;
  template <class V> void fields(V& v) {
    v.required("matched", matched);
    v.required("addedNew", added_new);
    v.required("leftForReview", left_for_review);
  }
};

struct PriceImportSummary {
  static constexpr const char* kRecordName = "PriceImportSummary";
  std::int64_t updated = 0;
  std::int64_t skipped_not_held = 0;
  // Not const, and the members go out by reference: a visitor needs a mutable record, and what it
  // receives is the member itself, not a copy.
  template <class V> void fields(V& v) {
    v.required("updated", updated);
    v.required("skippedNotHeld", skipped_not_held);
  }
};

struct PayeeRuleCleanupSummary {
  static constexpr const char* kRecordName = "PayeeRuleCleanupSummary";
  std::int64_t rewritten = 0;
  std::int64_t deleted = 0;
  template <class V> void fields(V& v) {
    v.required("rewritten", rewritten);
    v.required("deleted", deleted);
  }
};

// The amounts here are doubles, while BudgetForecastPrefs holds integer cents. Both are listed as
// "number" in TypeScript, so only the "Cents" ending of the keys tells the page which it has.
struct WhatsLeft {
  static constexpr const char* kRecordName = "WhatsLeft";
  // Listed as "number", which JavaScript holds exactly only up to 9007199254740991 (2^53 - 1), a
  // smaller range than int64.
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
    // required() on an optional keeps the key and types it "string | null". Using optional()
    // instead would list the field as plain "string" with presence "optional", changing what the
    // page is told.
    v.required("nextIncomeDate", next_income_date);
    v.required("amountLeft", amount_left);
  }
};

struct BudgetForecastPrefs {
  static constexpr const char* kRecordName = "BudgetForecastPrefs";
  bool enabled = false;
  bool prompt_seen = false;
  bool has_budgets = false;
  // The id and the name are separate optionals and the record does not tie them together, so
  // either can be null on its own.
  std::optional<std::int64_t> designated_account_id;
  std::optional<std::string> designated_account_name;
  // Whole cents, so 12.34 is held as 1234 and sums stay exact.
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
  // Empty is written as null, which stays distinct from an id of 0.
  std::optional<std::int64_t> parent_id;
  bool is_parent = false;
  bool all_children_budgeted = false;
  bool has_any_child_budget = false;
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

// Listing this record also lists BudgetRow: the grid enters the sink first, then its row fields
// resolve to "BudgetRow[]" and add BudgetRow behind it. The second row field finds that entry by
// name and reuses it.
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

struct QifExportSummary {
  static constexpr const char* kRecordName = "QifExportSummary";
  std::int64_t accounts = 0;
  std::int64_t transactions = 0;
  std::int64_t investment_transactions = 0;
  std::int64_t categories = 0;
  template <class V> void fields(V& v) {
    v.required("accounts", accounts);
    v.required("transactions", transactions);
    v.required("investmentTransactions", investment_transactions);
    v.required("categories", categories);
  }
};

struct TxfExportSummary {
  static constexpr const char* kRecordName = "TxfExportSummary";
  std::int64_t records = 0;
  template <class V> void fields(V& v) {
    v.required("records", records);
  }
};

struct BatchEnterResult {
  static constexpr const char* kRecordName = "BatchEnterResult";
  // Carries the values themselves, and is written as [] when nothing was entered. The skipped ones
  // are given only as a count, so the page cannot tell from this record which they were.
  std::vector<std::int64_t> entered;
  std::int64_t skipped = 0;
  template <class V> void fields(V& v) {
    v.required("entered", entered);
    v.required("skipped", skipped);
  }
};

}  // namespace quillora::commands
