/*
 * Turns command results into JSON objects, with one write_json overload per type. write_value
 * calls an overload when a type has no description of its own, and field calls write_value for
 * each member, so nested results are written by their own type's writer. Keys are spelled by hand:
 * renaming a member leaves the JSON alone, while changing a key changes what its reader receives.
 * The JsonWriter passed in holds the text and the comma state.
 */
#include "commands/results.h"

namespace quillora::commands {

void write_json(JsonWriter& w, const AppStatus& r) {
  // Marks the object as empty, so dbExists gets no comma and each later key does. Without the
  // matching end_object, that mark would stay and upset the commas of whatever encloses this
  // object.
  w.begin_object();
  w.field("dbExists", r.db_exists);
  w.field("dbPath", r.db_path);
  w.field("isUnlocked", r.is_unlocked);
  w.field("backupDir", r.backup_dir);
  w.field("autoBackupEnabled", r.auto_backup_enabled);
  w.field("backupRetention", r.backup_retention);
  w.field("autoSyncEnabled", r.auto_sync_enabled);
  w.field("suggestedNewDbPath", r.suggested_new_db_path);
  w.field("recoveryAvailable", r.recovery_available);
  w.field("recoveryKeyState", r.recovery_key_state);
  w.field("migrationRecoveryError", r.migration_recovery_error);
  w.field("migrationActive", r.migration_active);
  w.end_object();
}

// Quotes and line breaks in the log text are escaped by the string writer, so they cannot end the
// JSON string early.
void write_json(JsonWriter& w, const IssueReportData& r) {
  w.begin_object();
  w.field("appVersion", r.app_version);
  w.field("osInfo", r.os_info);
  w.field("logTail", r.log_tail);
  w.end_object();
}

void write_json(JsonWriter& w, const BackupInfo& r) {
  w.begin_object();
  w.field("fileName", r.file_name);
  w.field("fullPath", r.full_path);
  w.field("sizeBytes", r.size_bytes);
  w.field("modified", r.modified);
  w.end_object();
}

void write_json(JsonWriter& w, const AutoEnteredItem& r) {
  w.begin_object();
  w.field("billId", r.bill_id);
  w.field("transactionId", r.transaction_id);
  w.field("date", r.date);
  w.field("payee", r.payee);
  w.field("amount", r.amount);
  w.end_object();
}

// A held item carries a reason where an entered one has its transactionId, date and amount.
void write_json(JsonWriter& w, const AutoEnterHeldItem& r) {
  w.begin_object();
  w.field("billId", r.bill_id);
  w.field("payee", r.payee);
  w.field("reason", r.reason);
  w.end_object();
}

// A list with no items is written as [], not null.
void write_json(JsonWriter& w, const AutoEnterReport& r) {
  w.begin_object();
  w.field("entered", r.entered);
  w.field("held", r.held);
  w.end_object();
}

// The key is written in full, so the finished text is as sensitive as the key itself.
void write_json(JsonWriter& w, const RecoveryKeyResult& r) {
  w.begin_object();
  w.field("recoveryKey", r.recovery_key);
  w.end_object();
}

void write_json(JsonWriter& w, const AutoMatchSummary& r) {
  w.begin_object();
  w.field("matched", r.matched);
  w.field("addedNew", r.added_new);
  w.field("leftForReview", r.left_for_review);
  w.end_object();
}

void write_json(JsonWriter& w, const PriceImportSummary& r) {
  w.begin_object();
  w.field("updated", r.updated);
  w.field("skippedNotHeld", r.skipped_not_held);
  w.end_object();
}

void write_json(JsonWriter& w, const PayeeRuleCleanupSummary& r) {
  w.begin_object();
  w.field("rewritten", r.rewritten);
  w.field("deleted", r.deleted);
  w.end_object();
}

// Nothing is calculated here: amountLeft is written as stored, so whoever fills the record must
// keep it in step with the other figures.
void write_json(JsonWriter& w, const WhatsLeft& r) {
  w.begin_object();
  w.field("accountId", r.account_id);
  w.field("currentBalance", r.current_balance);
  w.field("upcomingBillsTotal", r.upcoming_bills_total);
  w.field("budgetSpendBeforeIncome", r.budget_spend_before_income);
  w.field("nextIncomeDate", r.next_income_date);
  w.field("amountLeft", r.amount_left);
  w.end_object();
}

// The cent figures are not scaled: 12345 in budget_cents is written as 12345, not 123.45.
void write_json(JsonWriter& w, const BudgetForecastPrefs& r) {
  w.begin_object();
  w.field("enabled", r.enabled);
  w.field("promptSeen", r.prompt_seen);
  w.field("hasBudgets", r.has_budgets);
  w.field("designatedAccountId", r.designated_account_id);
  w.field("designatedAccountName", r.designated_account_name);
  w.field("budgetCents", r.budget_cents);
  w.field("spentCents", r.spent_cents);
  w.field("committedCents", r.committed_cents);
  w.field("remainingCents", r.remaining_cents);
  w.end_object();
}

// Rows are written flat: parentId and isParent carry the hierarchy, and no child rows are nested
// inside.
void write_json(JsonWriter& w, const BudgetRow& r) {
  w.begin_object();
  w.field("categoryId", r.category_id);
  w.field("categoryName", r.category_name);
  w.field("parentId", r.parent_id);
  w.field("isParent", r.is_parent);
  w.field("allChildrenBudgeted", r.all_children_budgeted);
  w.field("hasAnyChildBudget", r.has_any_child_budget);
  w.field("budgeted", r.budgeted);
  w.field("actual", r.actual);
  w.field("remaining", r.remaining);
  w.end_object();
}

// Lengths are not compared here; periods, rows and totals are written just as the grid holds them.
void write_json(JsonWriter& w, const BudgetGrid& r) {
  w.begin_object();
  w.field("periods", r.periods);
  w.field("incomeRows", r.income_rows);
  w.field("expenseRows", r.expense_rows);
  w.field("incomeTotalsBudgeted", r.income_totals_budgeted);
  w.field("incomeTotalsActual", r.income_totals_actual);
  w.field("expenseTotalsBudgeted", r.expense_totals_budgeted);
  w.field("expenseTotalsActual", r.expense_totals_actual);
  w.end_object();
}

void write_json(JsonWriter& w, const CategoryUsage& r) {
  w.begin_object();
  w.field("transactions", r.transactions);
  w.field("splits", r.splits);
  w.field("recurringBills", r.recurring_bills);
  w.field("payeeRules", r.payee_rules);
  w.field("budgets", r.budgets);
  w.field("loans", r.loans);
  w.end_object();
}

void write_json(JsonWriter& w, const QifExportSummary& r) {
  w.begin_object();
  w.field("accounts", r.accounts);
  w.field("transactions", r.transactions);
  w.field("investmentTransactions", r.investment_transactions);
  w.field("categories", r.categories);
  w.end_object();
}

// With records at 3 the result is {"records":3}, an object even for a single figure.
void write_json(JsonWriter& w, const TxfExportSummary& r) {
  w.begin_object();
  w.field("records", r.records);
  w.end_object();
}

void write_json(JsonWriter& w, const BatchEnterResult& r) {
  w.begin_object();
  w.field("entered", r.entered);
  w.field("skipped", r.skipped);
  w.end_object();
}

}  // namespace quillora::commands
