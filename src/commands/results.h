// Result records the command layer writes itself, shared by several command
// groups. Each has a writer with its keys in the fixed order; absent values
// are written as null and lists as arrays, never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"

namespace quillora::commands {

struct AppStatus {
  bool db_exists = false;
  std::string db_path;
  bool is_unlocked = false;
  std::optional<std::string> backup_dir;
  bool auto_backup_enabled = true;
  std::int64_t backup_retention = 14;
  bool auto_sync_enabled = true;
  std::string suggested_new_db_path;
  bool recovery_available = false;
  std::optional<std::string> recovery_key_state;  // "unset", "dismissed" or "generated"
  std::optional<std::string> migration_recovery_error;
  bool migration_active = false;
};
void write_json(JsonWriter& w, const AppStatus& r);

struct IssueReportData {
  std::string app_version;
  std::string os_info;
  std::string log_tail;
};
void write_json(JsonWriter& w, const IssueReportData& r);

struct BackupInfo {
  std::string file_name;
  std::string full_path;
  std::int64_t size_bytes = 0;
  std::string modified;  // local time, "%Y-%m-%d %H:%M:%S"
};
void write_json(JsonWriter& w, const BackupInfo& r);

struct AutoEnteredItem {
  std::int64_t bill_id = 0;
  std::int64_t transaction_id = 0;
  std::string date;
  std::string payee;
  double amount = 0;
};
void write_json(JsonWriter& w, const AutoEnteredItem& r);

struct AutoEnterHeldItem {
  std::int64_t bill_id = 0;
  std::string payee;
  std::string reason;
};
void write_json(JsonWriter& w, const AutoEnterHeldItem& r);

struct AutoEnterReport {
  std::vector<AutoEnteredItem> entered;
  std::vector<AutoEnterHeldItem> held;
};
void write_json(JsonWriter& w, const AutoEnterReport& r);

struct RecoveryKeyResult {
  std::string recovery_key;
};
void write_json(JsonWriter& w, const RecoveryKeyResult& r);

struct AutoMatchSummary {
  std::int64_t matched = 0;
  std::int64_t added_new = 0;
  std::int64_t left_for_review = 0;
};
void write_json(JsonWriter& w, const AutoMatchSummary& r);

struct PriceImportSummary {
  std::int64_t updated = 0;
  std::int64_t skipped_not_held = 0;
};
void write_json(JsonWriter& w, const PriceImportSummary& r);

struct PayeeRuleCleanupSummary {
  std::int64_t rewritten = 0;
  std::int64_t deleted = 0;
};
void write_json(JsonWriter& w, const PayeeRuleCleanupSummary& r);

struct WhatsLeft {
  std::int64_t account_id = 0;
  double current_balance = 0;
  double upcoming_bills_total = 0;
  double budget_spend_before_income = 0;
  std::optional<std::string> next_income_date;
  double amount_left = 0;
};
void write_json(JsonWriter& w, const WhatsLeft& r);

struct BudgetForecastPrefs {
  bool enabled = false;
  bool prompt_seen = false;
  bool has_budgets = false;
  std::optional<std::int64_t> designated_account_id;
  std::optional<std::string> designated_account_name;
  std::int64_t budget_cents = 0;
  std::int64_t spent_cents = 0;
  std::int64_t committed_cents = 0;
  std::int64_t remaining_cents = 0;
};
void write_json(JsonWriter& w, const BudgetForecastPrefs& r);

struct BudgetRow {
  std::int64_t category_id = 0;
  std::string category_name;
  std::optional<std::int64_t> parent_id;
  bool is_parent = false;
  bool all_children_budgeted = false;
  bool has_any_child_budget = false;
  std::vector<double> budgeted;
  std::vector<double> actual;
  std::vector<double> remaining;
};
void write_json(JsonWriter& w, const BudgetRow& r);

struct BudgetGrid {
  std::vector<std::string> periods;
  std::vector<BudgetRow> income_rows;
  std::vector<BudgetRow> expense_rows;
  std::vector<double> income_totals_budgeted;
  std::vector<double> income_totals_actual;
  std::vector<double> expense_totals_budgeted;
  std::vector<double> expense_totals_actual;
};
void write_json(JsonWriter& w, const BudgetGrid& r);

struct CategoryUsage {
  std::int64_t transactions = 0;
  std::int64_t splits = 0;
  std::int64_t recurring_bills = 0;
  std::int64_t payee_rules = 0;
  std::int64_t budgets = 0;
  std::int64_t loans = 0;
};
void write_json(JsonWriter& w, const CategoryUsage& r);

struct QifExportSummary {
  std::int64_t accounts = 0;
  std::int64_t transactions = 0;
  std::int64_t investment_transactions = 0;
  std::int64_t categories = 0;
};
void write_json(JsonWriter& w, const QifExportSummary& r);

struct TxfExportSummary {
  std::int64_t records = 0;
};
void write_json(JsonWriter& w, const TxfExportSummary& r);

struct BatchEnterResult {
  std::vector<std::int64_t> entered;
  std::int64_t skipped = 0;
};
void write_json(JsonWriter& w, const BatchEnterResult& r);

}  // namespace quillora::commands
