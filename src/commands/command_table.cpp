/*
 * Holds the commands the page can call as one table, built on first use and kept for the life of
 * the process. Rows are written grouped by subject, then sorted by name, and that order is what
 * lets a lookup by name use binary search. The same sorted table feeds the JSON command list, so
 * the text comes out in name order however the rows are arranged in the source. The text helpers
 * in the binding namespace stand apart from the table: they work on their arguments alone and
 * share no state with it.
 */
#include "commands/command_table.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/app/ledger.h"
#include "commands/app/recovery.h"
#include "commands/app/state_commands.h"
#include "commands/app/status.h"
#include "commands/export_file/export_file.h"
#include "commands/file_io/file_io.h"
#include "commands/transactions/transactions.h"
#include "commands/transfer_file/transfer_file.h"
#include "commands/command_binding.h"
#include "services/register/accounts/account.h"
#include "services/register/accounts/account_create.h"
#include "services/register/accounts/account_lifecycle.h"
#include "services/register/accounts/account_update.h"
#include "services/app/app_config/app_config.h"
#include "services/app/backup/backup.h"
#include "services/export/export_file/qif_export.h"
#include "services/app/feedback/feedback.h"
#include "services/import/file_import/file_preview.h"
#include "services/session/ledger_open/recovery_key.h"
#include "services/session/ledger_open/session.h"
#include "services/register/account_groups/account_groups.h"
#include "services/register/categories/category.h"
#include "services/register/categories/category_edit.h"
#include "services/register/check_refs/check_refs.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/create.h"
#include "services/register/transactions/delete.h"
#include "services/register/transactions/register_query.h"
#include "services/register/transactions/status.h"
#include "services/register/transactions/transaction.h"
#include "services/register/transactions/update.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/bank/bank_sync/debug_dump.h"
#include "services/bank/bank_sync/sync.h"
#include "services/planning/budgets/budgets.h"
#include "services/investing/holdings/holding_prices.h"
#include "services/investing/holdings/holdings.h"
#include "services/import/file_import/import_categories.h"
#include "services/import/file_import/import_qif.h"
#include "services/import/file_import/import_writer.h"
#include "services/import/file_import/qif_preview.h"
#include "services/investing/investments/investments.h"
#include "services/planning/loans/loans.h"
#include "services/bank/matching/accept.h"
#include "services/bank/matching/edit.h"
#include "services/bank/matching/matching.h"
#include "services/bank/payee_rules/rule_commands.h"
#include "services/investing/quotes/quote_refresh.h"
#include "services/investing/quotes/quotes.h"
#include "services/planning/recurring/bills.h"
#include "services/planning/recurring/entering.h"
#include "services/planning/recurring/overrides.h"
#include "services/planning/recurring/recurring.h"
#include "services/planning/projections/projections.h"
#include "services/planning/recurring_detector/recurring_detector.h"
#include "services/reports/reports/cash_flow.h"
#include "services/reports/reports/income_expense.h"
#include "services/reports/reports/investment_report.h"
#include "services/reports/reports/month_in_review.h"
#include "services/reports/reports/net_worth.h"
#include "services/reports/reports/report_dates.h"
#include "services/reports/reports/spending.h"
#include "services/reports/reports/transaction_lists.h"
#include "services/planning/savings_goals/savings_goals.h"
#include "services/bank/simplefin/linking.h"
#include "services/bank/simplefin/simplefin.h"
#include "services/export/transfer_file/transfer_import.h"
#include "services/register/transfers/transfers.h"

namespace quillora::commands {

namespace binding {

// The name is pasted into the text without a table lookup, so any string gives a message,
// including one that names no command. For `get_account` the text reads: state `state` for command
// `get_account` was never registered with the host.
std::string state_missing_message(std::string_view command) {
  // The first `state` in backticks is literal text; the braces are the one placeholder, filled by
  // the command name.
  return fmt::format("state `state` for command `{}` was never registered with the host", command);
}

// Turns a camelCase key into lower case with underscores by treating each ASCII capital as the
// start of a word: "accountId" becomes "account_id" and "asOf" becomes "as_of". Runs of capitals
// are split letter by letter, so "accountID" would give "account_i_d", and a leading capital gives
// a leading underscore. Digits, underscores and non-ASCII bytes pass through unchanged, and an
// empty key gives an empty string.
std::string snake_case(std::string_view key) {
  std::string out;
  // Each capital adds one character to the output, so the spare four cover keys with up to four
  // capitals without growing the buffer. "includeDescendants" needs one extra and
  // "recurringBillId" two. A key with more capitals still works, at the cost of a possible
  // reallocation.
  out.reserve(key.size() + 4);
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out += '_';
      // Shifts the letter by its distance from 'A', so 'I' (8 places on) becomes 'i'. Doing this
      // by arithmetic rather than with tolower keeps the result independent of the process locale.
      // The cast is needed because the sum is an int, and appending should add a char.
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Decides by the key's name alone, without looking at the value. The match is exact and
// case-sensitive: "dateFrom" is found, while "datefrom" and "date_from" are not, so a key has to
// be tested before snake_case has changed it.
bool is_date_key(std::string_view key) {
  // The list covers whole dates, months and periods alike. A table row that introduces a new name
  // for a date argument, say "dueDate", is not recognised until that name is added here. The order
  // of the entries has no effect, since the search below is linear.
  static constexpr std::string_view kKeys[] = {
      "asOf",   "date",        "dateFrom",    "dateTo",       "from",      "month",      "occurrenceDate",
      "period", "sourceMonth", "targetMonth", "throughMonth", "to",        "windowEnd",  "windowStart",
  };
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// Passes text through if it could be a date by its characters and length, and otherwise replaces
// it with the fixed word "invalid". Whatever the input, the result is therefore at most ten
// characters long, made of digits and hyphens, or that one word.
std::string date_field(std::string_view text) {
  // Ten characters is the length of a full date such as "2024-03-15"; the shorter "2024-03" passes
  // too. "2024-03-15T08:00" fails on length and "03/15/2024" on its slashes. The calendar is not
  // consulted, so "2024-99-99" passes, and so does empty text, because all_of is true for an empty
  // range.
  const bool shaped = text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) {
                        return (c >= '0' && c <= '9') || c == '-';
                      });
  // The view is copied into a new string, so the result stays valid after the caller's text is
  // gone.
  return shaped ? std::string(text) : std::string("invalid");
}

}  // namespace binding

namespace {

using binding::async;
using binding::Group;
using binding::sync;

namespace svc = services;

// The command groups whose rows bind service functions directly; each row
// opens the command's span under the group's log target.
constexpr Group kAccounts{svc::accounts::kLogTarget};
// Every application command that opened a span used this target.
constexpr Group kApp{svc::ledger_open::kLogTarget};
// These groups are constexpr, so each log target must itself be a compile-time constant, and the
// groups are ready before any code runs. A target belongs to the group and not to the row: moving
// a row to another group changes the target its span is logged under, even if the function it
// binds stays the same.
constexpr Group kAccountGroups{svc::account_groups::kLogTarget};
constexpr Group kCategories{svc::categories::kLogTarget};
constexpr Group kTransactions{svc::transactions::kLogTarget};
constexpr Group kSplits{svc::splits::kLogTarget};
// Unlike its neighbours, this target comes from the file_io code under commands, where the
// functions of its rows live as well, and not from a service.
constexpr Group kFileIo{file_io::kLogTarget};
// The target is the service's, while the rows of this group bind functions from export_file under
// commands. The group's target and the bound function need not share a namespace.
constexpr Group kExportFile{svc::export_file::kLogTarget};
// Covers rows from both layers: export_transfer is bound from commands and import_transfer from
// the service, and both log under this one target.
constexpr Group kTransferFile{svc::transfer_file::kLogTarget};
constexpr Group kHoldings{svc::holdings::kLogTarget};
constexpr Group kInvestments{svc::investments::kLogTarget};
constexpr Group kQuotes{svc::quotes::kLogTarget};
constexpr Group kBankConnections{svc::bank_connections::kLogTarget};
constexpr Group kMatching{svc::matching::kLogTarget};
constexpr Group kPayeeRules{svc::payee_rules::kLogTarget};
constexpr Group kTransfers{svc::transfers::kLogTarget};
constexpr Group kCheckRefs{svc::check_refs::kLogTarget};
// This group and the next take their targets from the same file_import namespace. They are
// separate because that namespace has two targets: the CSV and OFX parsers log under this one,
// while the QIF parser and the import and category commands log under the other.
constexpr Group kImportFile{svc::file_import::kFileLogTarget};
constexpr Group kImportQif{svc::file_import::kQifLogTarget};
constexpr Group kReports{svc::reports::kLogTarget};
constexpr Group kRecurring{svc::recurring::kLogTarget};
constexpr Group kLoans{svc::loans::kLogTarget};
constexpr Group kSavingsGoals{svc::savings_goals::kLogTarget};
constexpr Group kBudgets{svc::budgets::kLogTarget};
constexpr Group kProjections{svc::projections::kLogTarget};
constexpr Group kDetectRecurring{svc::recurring_detector::kLogTarget};

// Builds the whole table by value and sorts it before handing it over. It is meant to run once,
// from command_table(); calling it elsewhere would create a second table whose row addresses
// differ from those find_command returns. Names must be unique: nothing here checks for
// duplicates, the sort does not keep equal names in source order, and a lookup reaches just one of
// them.
std::vector<CommandSpec> build_table() {
  // Each row fixes the function at compile time as a template argument, then gives the command
  // name and its argument keys. Keys are plain strings that the compiler cannot compare with
  // parameter names, so their order has to be checked by eye: in set_account_balance, "accountId"
  // must stand for the first decoded parameter and "newBalance" for the second. Names and keys are
  // kept as string_view, so they need literals or other storage that outlives the table. Rows
  // using sync<> or async<> without a group take no log target from one, as the quotes section
  // shows with both forms side by side.
  std::vector<CommandSpec> t = {
      // ---- app: application, ledger and diagnostics ----
      sync<&app::get_app_status>("get_app_status"),
      sync<&app::initialize_database>("initialize_database", "password", "path"),
      sync<&app::unlock_database>("unlock_database", "password"),
      sync<&app::unlock_with_recovery_key>("unlock_with_recovery_key", "recoveryKey"),
      sync<&svc::ledger_open::reset_password_after_recovery>("reset_password_after_recovery", "newPassword"),
      sync<&app::lock_database>("lock_database"),
      kApp.sync<&svc::feedback::log_frontend_error>("log_frontend_error", "level", "message", "context"),
      sync<&app::set_db_path>("set_db_path", "newPath"),
      kApp.sync<&app::set_backup_dir>("set_backup_dir", "dir"),
      kApp.sync<&svc::backup::create_backup>("create_backup"),
      kApp.sync<&svc::backup::auto_backup_on_unlock>("auto_backup_on_unlock"),
      kApp.sync<&svc::backup::list_backups>("list_backups"),
      kApp.sync<&svc::app_config::update_auto_backup_settings>("update_auto_backup_settings", "enabled", "retention"),
      kApp.sync<&svc::app_config::update_auto_sync_settings>("update_auto_sync_settings", "enabled"),
      sync<&app::open_db_file>("open_db_file", "path"),
      kApp.sync<&svc::app_config::list_recent_files>("list_recent_files"),
      kApp.sync<&svc::app_config::remove_recent_file>("remove_recent_file", "path"),
      sync<&app::generate_recovery_key>("generate_recovery_key", "password"),
      sync<&svc::ledger_open::acknowledge_recovery_key>("acknowledge_recovery_key"),
      sync<&svc::ledger_open::dismiss_recovery_key_nudge>("dismiss_recovery_key_nudge"),
      kApp.sync<&svc::feedback::get_issue_report_data>("get_issue_report_data"),
      kApp.async<&svc::feedback::submit_feedback>("submit_feedback", "kind", "message", "email"),
      sync<&app::take_auto_enter_result>("take_auto_enter_result"),
      sync<&app::take_forward_skew_warning>("take_forward_skew_warning"),

      // ---- accounts ----
      kAccounts.sync<&svc::accounts::list_accounts>("list_accounts"),
      kAccounts.sync<&svc::accounts::get_account>("get_account", "id"),
      kAccounts.sync<&svc::accounts::create_account>("create_account", "input"),
      kAccounts.sync<&svc::accounts::update_account>("update_account", "input"),
      kAccounts.sync<&svc::accounts::delete_account>("delete_account", "id"),
      kAccounts.sync<&svc::accounts::set_account_balance>("set_account_balance", "accountId", "newBalance"),
      kAccounts.sync<&svc::accounts::get_account_type_lock>("get_account_type_lock", "id"),
      kAccounts.sync<&svc::accounts::reorder_accounts>("reorder_accounts", "accountIds"),
      // ---- account_groups ----
      kAccountGroups.sync<&svc::account_groups::list_account_groups>("list_account_groups"),
      kAccountGroups.sync<&svc::account_groups::create_account_group>("create_account_group", "name"),
      kAccountGroups.sync<&svc::account_groups::rename_account_group>("rename_account_group", "id", "name"),
      kAccountGroups.sync<&svc::account_groups::delete_account_group>("delete_account_group", "id"),
      kAccountGroups.sync<&svc::account_groups::set_account_group>("set_account_group", "accountId", "groupId"),
      kAccountGroups.sync<&svc::account_groups::move_account_to_group>("move_account_to_group", "accountId",
                                                                        "groupId", "accountIds"),
      kAccountGroups.sync<&svc::account_groups::reorder_account_groups>("reorder_account_groups", "groupIds"),
      // ---- categories ----
      kCategories.sync<&svc::categories::list_categories>("list_categories"),
      kCategories.sync<&svc::categories::get_category>("get_category", "id"),
      kCategories.sync<&svc::categories::create_category>("create_category", "input"),
      kCategories.sync<&svc::categories::update_category>("update_category", "id", "name"),
      kCategories.sync<&svc::categories::set_category_tax_relevant>("set_category_tax_relevant", "id", "taxRelevant"),
      kCategories.sync<&svc::categories::delete_category>("delete_category", "id"),
      kCategories.sync<&svc::categories::delete_category_with_reassign>("delete_category_with_reassign", "id",
                                                                        "reassignTo"),
      kCategories.sync<&svc::categories::category_usage>("category_usage", "id"),

      // ---- transactions ----
      kTransactions.sync<&commands::transactions::list_transactions>("list_transactions", "filter", "cursor"),
      kTransactions.sync<&svc::transactions::get_transaction>("get_transaction", "id"),
      kTransactions.sync<&svc::transactions::get_cleared_balance>("get_cleared_balance", "accountId"),
      kTransactions.sync<&svc::transactions::create_transaction>("create_transaction", "input"),
      kTransactions.sync<&svc::transactions::update_transaction>("update_transaction", "input"),
      kTransactions.sync<&svc::transactions::delete_transaction>("delete_transaction", "id"),
      kTransactions.sync<&svc::transactions::set_transaction_status>("set_transaction_status", "id", "status"),
      kTransactions.sync<&svc::transactions::bulk_set_status>("bulk_set_status", "ids", "status"),
      kTransactions.sync<&svc::transactions::get_transaction_splits>("get_transaction_splits", "transactionId"),
      kTransactions.sync<&svc::transactions::search_payees>("search_payees", "query", "limit"),
      // ---- splits ----
      kSplits.sync<&svc::splits::set_transaction_splits>("set_transaction_splits", "transactionId", "splits"),
      // ---- transfers ----
      kTransfers.sync<&svc::transfers::convert_to_transfer>("convert_to_transfer", "transactionId",
                                                            "targetAccountId"),
      kTransfers.sync<&svc::transfers::unconvert_transfer>("unconvert_transfer", "transactionId"),
      // ---- check_refs ----
      kCheckRefs.sync<&svc::check_refs::list_check_ref_types>("list_check_ref_types", "accountId"),
      kCheckRefs.sync<&svc::check_refs::add_check_ref_type>("add_check_ref_type", "accountId", "label"),
      kCheckRefs.sync<&svc::check_refs::delete_check_ref_type>("delete_check_ref_type", "id"),
      kCheckRefs.sync<&svc::check_refs::next_check_number>("next_check_number", "accountId"),

      // ---- import_qif ----
      kImportQif.sync<&svc::file_import::parse_qif_bytes>("parse_qif_bytes", "fileName", "bytes"),
      kImportQif.sync<&svc::file_import::import_qif>("import_qif", "opts"),
      kImportQif.sync<&svc::file_import::create_import_categories>("create_import_categories", "paths", "categories"),
      kImportQif.sync<&svc::file_import::create_import_category_list>("create_import_category_list", "categories"),
      kImportQif.sync<&svc::file_import::apply_import_category_tax_flags>("apply_import_category_tax_flags", "paths"),
      // ---- import_file ----
      kImportFile.sync<&svc::file_import::parse_csv_bytes>("parse_csv_bytes", "fileName", "bytes"),
      kImportFile.sync<&svc::file_import::parse_ofx_file_bytes>("parse_ofx_file_bytes", "fileName", "bytes"),
      // ---- file_io ----
      kFileIo.sync<&file_io::read_file_bytes>("read_file_bytes", "path"),
      kFileIo.sync<&file_io::write_export_file>("write_export_file", "path", "content"),
      // ---- export_file ----
      kExportFile.sync<&export_file::export_qif>("export_qif", "path"),
      kExportFile.sync<&export_file::export_txf>("export_txf", "from", "to", "path"),
      // ---- transfer_file ----
      kTransferFile.sync<&transfer_file::export_transfer>("export_transfer", "path"),
      kTransferFile.sync<&svc::transfer_file::import_transfer>("import_transfer", "bytes"),

      // ---- recurring ----
      kRecurring.sync<&svc::recurring::list_recurring_bills>("list_recurring_bills", "accountId"),
      kRecurring.sync<&svc::recurring::get_recurring_bill>("get_recurring_bill", "id"),
      kRecurring.sync<&svc::recurring::create_recurring_bill>("create_recurring_bill", "input"),
      kRecurring.sync<&svc::recurring::update_recurring_bill>("update_recurring_bill", "input"),
      kRecurring.sync<&svc::recurring::delete_recurring_bill>("delete_recurring_bill", "id"),
      kRecurring.sync<&svc::recurring::skip_occurrence>("skip_occurrence", "recurringBillId", "occurrenceDate"),
      kRecurring.sync<&svc::recurring::dismiss_occurrence>("dismiss_occurrence", "recurringBillId", "occurrenceDate"),
      kRecurring.sync<&svc::recurring::undo_occurrence_override>("undo_occurrence_override", "recurringBillId",
                                                                  "occurrenceDate"),
      kRecurring.sync<&svc::recurring::edit_occurrence_override>("edit_occurrence_override", "input"),
      kRecurring.sync<&svc::recurring::enter_occurrence>("enter_occurrence", "input"),
      kRecurring.sync<&svc::recurring::enter_occurrences_batch>("enter_occurrences_batch", "items"),
      kRecurring.sync<&svc::recurring::unenter_occurrence>("unenter_occurrence", "recurringBillId",
                                                            "occurrenceDate"),
      // ---- detect_recurring ----
      kDetectRecurring.sync<&svc::recurring_detector::detect_recurring_charges>("detect_recurring_charges"),
      kDetectRecurring.sync<&svc::recurring_detector::dismiss_recurring_suggestion>("dismiss_recurring_suggestion",
                                                                                  "accountId", "payee"),
      // ---- projections ----
      kProjections.sync<&svc::projections::project_balance>("project_balance", "accountId", "daysAhead"),
      kProjections.sync<&svc::projections::whats_left>("whats_left", "accountId", "daysAhead"),
      kProjections.sync<&svc::projections::list_upcoming_occurrences>("list_upcoming_occurrences", "accountId",
                                                                       "windowStart", "windowEnd"),

      // ---- budgets ----
      kBudgets.sync<&svc::budgets::set_budget>("set_budget", "input"),
      kBudgets.sync<&svc::budgets::delete_budget>("delete_budget", "categoryId", "month"),
      kBudgets.sync<&svc::budgets::clear_all_budgets>("clear_all_budgets"),
      kBudgets.sync<&svc::budgets::copy_budget_forward>("copy_budget_forward", "sourceMonth", "throughMonth"),
      kBudgets.sync<&svc::budgets::auto_fill_budgets>("auto_fill_budgets", "targetMonth", "lookbackMonths"),
      kBudgets.sync<&svc::budgets::budget_vs_actuals>("budget_vs_actuals", "dateFrom", "dateTo"),
      kBudgets.sync<&svc::budgets::category_spending_averages>("category_spending_averages", "lookbackMonths"),
      kBudgets.sync<&svc::budgets::get_budget_forecast_prefs>("get_budget_forecast_prefs"),
      kBudgets.sync<&svc::budgets::set_budget_forecast_prefs>("set_budget_forecast_prefs", "enabled", "promptSeen"),
      // ---- savings_goals ----
      kSavingsGoals.sync<&svc::savings_goals::list_savings_goals>("list_savings_goals"),
      kSavingsGoals.sync<&svc::savings_goals::create_savings_goal>("create_savings_goal", "input"),
      kSavingsGoals.sync<&svc::savings_goals::update_savings_goal>("update_savings_goal", "input"),
      kSavingsGoals.sync<&svc::savings_goals::delete_savings_goal>("delete_savings_goal", "id"),
      // ---- loans ----
      kLoans.sync<&svc::loans::get_loan_terms>("get_loan_terms", "accountId"),
      kLoans.sync<&svc::loans::set_loan_terms>("set_loan_terms", "input"),
      kLoans.sync<&svc::loans::delete_loan_terms>("delete_loan_terms", "accountId"),
      kLoans.sync<&svc::loans::get_loan_schedule>("get_loan_schedule", "accountId"),

      // ---- reports ----
      kReports.sync<&svc::reports::spending_by_category>("spending_by_category", "dateFrom", "dateTo", "accountId"),
      kReports.sync<&svc::reports::spending_by_category_grouped>("spending_by_category_grouped", "dateFrom", "dateTo",
                                                                  "accountId"),
      kReports.sync<&svc::reports::cash_flow_grid>("cash_flow_grid", "dateFrom", "dateTo", "accountId"),
      kReports.sync<&svc::reports::income_vs_expense>("income_vs_expense", "dateFrom", "dateTo", "accountId"),
      kReports.sync<&svc::reports::tax_report>("tax_report", "dateFrom", "dateTo"),
      kReports.sync<&svc::reports::net_worth_summary>("net_worth_summary", "dateFrom", "dateTo"),
      kReports.sync<&svc::reports::net_worth_over_time>("net_worth_over_time", "dateFrom", "dateTo"),
      kReports.sync<&svc::reports::investment_report>("investment_report", "from", "to"),
      kReports.sync<&svc::reports::month_in_review>("month_in_review", "period"),
      kReports.sync<&svc::reports::recent_transactions>("recent_transactions", "limit"),
      kReports.sync<&svc::reports::list_transactions_by_category>("list_transactions_by_category", "categoryId",
                                                                   "includeDescendants", "dateFrom", "dateTo",
                                                                   "accountId"),
      kReports.sync<&svc::reports::global_search>("global_search", "query", "limit"),

      // ---- holdings ----
      kHoldings.sync<&svc::holdings::list_holdings>("list_holdings", "accountId"),
      kHoldings.sync<&svc::holdings::create_holding>("create_holding", "accountId", "symbol", "description", "shares",
                                                     "price"),
      kHoldings.sync<&svc::holdings::update_holding>("update_holding", "input"),
      kHoldings.sync<&svc::holdings::delete_holding>("delete_holding", "id"),
      kHoldings.sync<&svc::holdings::set_holding_price>("set_holding_price", "accountId", "symbol", "price", "asOf"),
      kHoldings.sync<&svc::holdings::import_holding_prices>("import_holding_prices", "accountId", "rows"),
      // ---- investments ----
      kInvestments.sync<&svc::investments::record_investment_transaction>("record_investment_transaction", "input"),
      kInvestments.sync<&svc::investments::update_investment_transaction>("update_investment_transaction", "input"),
      kInvestments.sync<&svc::investments::delete_investment_transaction>("delete_investment_transaction", "id"),
      kInvestments.sync<&svc::investments::list_investment_transactions>("list_investment_transactions", "accountId",
                                                                          "symbol"),
      kInvestments.sync<&svc::investments::list_linked_cash_transactions>("list_linked_cash_transactions", "accountId"),
      kInvestments.sync<&svc::investments::get_cost_basis_method>("get_cost_basis_method", "accountId"),
      kInvestments.sync<&svc::investments::set_cost_basis_method>("set_cost_basis_method", "accountId", "method"),
      kInvestments.sync<&svc::investments::get_position_detail>("get_position_detail", "accountId", "symbol"),
      // ---- quotes ----
      kQuotes.sync<&svc::quotes::get_quote_settings>("get_quote_settings"),
      kQuotes.sync<&svc::quotes::set_quote_provider>("set_quote_provider", "provider"),
      kQuotes.sync<&svc::quotes::set_quote_api_key>("set_quote_api_key", "provider", "key"),
      kQuotes.sync<&svc::quotes::set_quote_auto_refresh>("set_quote_auto_refresh", "enabled"),
      async<&svc::quotes::refresh_holding_prices>("refresh_holding_prices", "accountId"),
      async<&svc::quotes::refresh_all_holding_prices>("refresh_all_holding_prices"),
      async<&svc::quotes::auto_refresh_quotes_on_unlock>("auto_refresh_quotes_on_unlock"),

      // ---- bank_connections ----
      kBankConnections.sync<&svc::bank_connections::list_bank_connections>("list_bank_connections", "accountId"),
      kBankConnections.sync<&svc::bank_connections::get_bank_connection>("get_bank_connection", "id"),
      kBankConnections.sync<&svc::bank_connections::create_bank_connection>("create_bank_connection", "payload"),
      kBankConnections.sync<&svc::bank_connections::update_bank_connection>("update_bank_connection", "payload"),
      kBankConnections.sync<&svc::bank_connections::delete_bank_connection>("delete_bank_connection", "id"),
      // ---- bank_sync ----
      async<&svc::bank_sync::auto_sync_on_unlock>("auto_sync_on_unlock"),
      async<&svc::bank_sync::sync_bank_connection>("sync_bank_connection", "connectionId", "daysBack"),
      async<&svc::bank_sync::debug_dump_simplefin>("debug_dump_simplefin", "connectionId", "daysBack"),
      // ---- simplefin ----
      async<&svc::simplefin::claim_simplefin_token>("claim_simplefin_token", "setupToken"),
      sync<&svc::simplefin::save_simplefin_connections>("save_simplefin_connections", "sessionId", "mappings"),
      sync<&svc::simplefin::cancel_simplefin_session>("cancel_simplefin_session", "sessionId"),
      async<&svc::simplefin::relink_simplefin_connections>("relink_simplefin_connections", "connectionIds", "setupToken"),

      // ---- matching ----
      kMatching.sync<&svc::matching::list_pending_imports>("list_pending_imports", "accountId"),
      kMatching.sync<&svc::matching::list_pending_import_counts>("list_pending_import_counts"),
      kMatching.sync<&svc::matching::list_manual_match_candidates>("list_manual_match_candidates", "importedId"),
      kMatching.sync<&svc::matching::accept_match>("accept_match", "importedId", "localId"),
      kMatching.sync<&svc::matching::accept_as_new>("accept_as_new", "importedId"),
      kMatching.sync<&svc::matching::accept_all_matches>("accept_all_matches", "accountId"),
      kMatching.sync<&svc::matching::accept_all_new>("accept_all_new", "accountId"),
      kMatching.sync<&svc::matching::delete_imported>("delete_imported", "importedId"),
      kMatching.sync<&svc::matching::update_imported_payee>("update_imported_payee", "importedId", "newPayee",
                                                            "newMemo"),
      kMatching.sync<&svc::matching::update_imported_category>("update_imported_category", "importedId", "categoryId"),
      kMatching.sync<&svc::matching::update_imported_date>("update_imported_date", "importedId", "date"),
      // ---- payee_rules ----
      kPayeeRules.sync<&svc::payee_rules::list_payee_rules>("list_payee_rules"),
      kPayeeRules.sync<&svc::payee_rules::create_payee_rule>("create_payee_rule", "pattern", "canonical", "priority"),
      kPayeeRules.sync<&svc::payee_rules::update_payee_rule>("update_payee_rule", "id", "pattern", "canonical",
                                                             "priority"),
      kPayeeRules.sync<&svc::payee_rules::delete_payee_rule>("delete_payee_rule", "id"),
      kPayeeRules.sync<&svc::payee_rules::cleanup_payee_rules>("cleanup_payee_rules"),
  };
  // find_command depends on this order and on this same comparison, so the two must change
  // together. Names compare byte by byte, with a shorter name before a longer one it begins:
  // "spending_by_category" comes before "spending_by_category_grouped". An underscore sorts before
  // lower-case letters.
  std::sort(t.begin(), t.end(), [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
  return t;
}

}  // namespace

// The table is a function-local static, so the first call builds it and C++ guarantees that
// concurrent first calls build it only once. Being created on demand, it can also be used from
// other static initialisers without depending on their order. The vector is const and does not
// grow afterwards, which keeps references and pointers to its rows valid until static objects are
// destroyed at exit.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

// Finds a row by binary search, so it relies on build_table having sorted by name. The pointer
// refers to the shared table: callers do not own it and must not free it, and they may keep it as
// long as the program runs.
const CommandSpec* find_command(std::string_view name) {
  const auto& t = command_table();
  // lower_bound gives the first row whose name is not less than the one asked for, which may be a
  // different command. Asking for "get_accounts" lands on "get_app_status", because "get_account"
  // and "get_account_type_lock" both sort before it.
  auto it = std::lower_bound(t.begin(), t.end(), name,
                             [](const CommandSpec& s, std::string_view n) { return s.name < n; });
  // The end test has to come first, because reading a name through the end iterator is undefined.
  // A name such as "zzz" sorts after every row and stops there. The second test rejects a near
  // neighbour, as with "get_accounts"; an empty name lands on the first row and is rejected in the
  // same way.
  if (it == t.end() || it->name != name) return nullptr;
  return &*it;
}

// Writes the outer braces and array brackets by hand and lets the JSON library produce the
// entries. Dumping the whole document through the library would give either one long line or every
// field on its own line; this way each command and each record takes exactly one line, so a change
// to one command shows up as a change to one line.
std::string command_list_json() {
  std::string out = "{\n  \"commands\": [\n";
  const auto& t = command_table();
  for (std::size_t i = 0; i < t.size(); ++i) {
    const CommandSpec& c = t[i];
    // ordered_json keeps keys in the order they are assigned, where the plain json type would sort
    // them alphabetically. The order of the statements below is therefore part of the output:
    // moving one changes every line of the list.
    nlohmann::ordered_json j;
    j["name"] = c.name;
    // Mode is reduced to a boolean: kAsync writes true and kSync false. A third mode would be
    // written as false here unless this line were changed.
    j["async"] = c.mode == Mode::kAsync;
    j["needsState"] = c.needs_state;
    // The array is created before the loop so that a command without arguments, such as
    // lock_database, still writes "args":[] instead of leaving the key out.
    j["args"] = nlohmann::ordered_json::array();
    // Arguments are written in the order the spec holds them, which is not sorted; for a reader of
    // the list, position carries meaning as well as the key.
    for (const ArgInfo& a : c.args) {
      nlohmann::ordered_json arg;
      arg["key"] = a.key;
      arg["kind"] = a.kind;
      // The key is left out for plain kinds instead of being written as an empty string, so its
      // presence alone marks a record argument. When present, it falls between "kind" and "type".
      if (!a.record.empty()) arg["record"] = a.record;
      arg["type"] = a.type;
      j["args"].push_back(std::move(arg));
    }
    j["result"] = c.result;
    // dump() without an indent gives compact text on one line. JSON allows no comma after the last
    // element, so with three rows the indexes 0 and 1 end in a comma and index 2 in a bare
    // newline. Comparing i + 1 with the size avoids size() - 1, which would wrap round for an
    // empty vector.
    out += "    " + j.dump() + (i + 1 < t.size() ? ",\n" : "\n");
  }
  // Closes the commands array and opens the records array in the same object; the comma between
  // them is part of this literal.
  out += "  ],\n  \"records\": [\n";
  // The records arrive as a separate list by value, so this local copy has to stay alive while the
  // loop reads from it. They are gathered across commands, which lets a record used by several
  // commands be described once here and referred to by name above.
  const std::vector<RecordType> records = described_records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    nlohmann::ordered_json r;
    r["name"] = records[i].name;
    // As with the arguments above, creating the array first makes a record without fields write
    // "fields":[]. The in_args and in_result flags of a record are not written to this list.
    r["fields"] = nlohmann::ordered_json::array();
    for (const FieldType& f : records[i].fields) {
      // Every inner pair has two elements and starts with a string, so the library reads the outer
      // braces as one object with three keys and not as an array of arrays. Adding an element that
      // is not such a pair would turn the entry into an array.
      r["fields"].push_back({{"key", f.key}, {"type", f.type}, {"presence", f.presence}});
    }
    out += "    " + r.dump() + (i + 1 < records.size() ? ",\n" : "\n");
  }
  // Closes the array and the object and ends the text with a newline. If either list were empty,
  // its brackets would enclose just whitespace, which is still valid JSON.
  out += "  ]\n}\n";
  return out;
}

}  // namespace quillora::commands
