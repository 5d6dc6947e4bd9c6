/*
 * Edits or discards a pending import, and keeps registered rows out of reach by testing in SQL
 * that the row is still pending. The category and date edits do this in the UPDATE itself and read
 * a changed count of 0 as not found. The payee edit first reads the row, then writes by id alone,
 * with rule learning and categorising in the same transaction. Deletion looks up the account
 * before the row goes, because the balance recalculation that follows needs it.
 */
#include "services/bank/matching/edit.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/category_suggestion/category_suggestion.h"
#include "services/bank/matching/matching.h"
#include "services/bank/payee_rules/payee_rules.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::matching {
namespace {

using transactions::kPendingImportPredicate;

constexpr std::string_view kPendingForPayee =
    "SELECT account_id, payee FROM transactions "
    "WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";
// Stops the build when the shared pending condition changes and this text does not. The statements
// below spell the condition out themselves and are not checked here, so they have to be changed
// along with it.
static_assert(kPendingForPayee.find(kPendingImportPredicate) != std::string_view::npos);

// A null memo keeps the stored one, while an empty string replaces it. There is no pending test
// here, so this may only run after kPendingForPayee has found the row in the same transaction.
constexpr std::string_view kSetPayee =
    "UPDATE transactions SET payee = ?1, memo = COALESCE(?2, memo), updated_at = datetime('now') WHERE id = ?3";

constexpr std::string_view kSetCategory =
    "UPDATE transactions SET category_id = ?1 "
    "WHERE id = ?2 "
    "AND source = 'imported' "
    "AND status = 'uncleared' "
    "AND bank_transaction_id IS NOT NULL";

constexpr std::string_view kSetDate =
    "UPDATE transactions SET date = ?1, updated_at = datetime('now') "
    "WHERE id = ?2 "
    "AND source = 'imported' "
    "AND status = 'uncleared' "
    "AND bank_transaction_id IS NOT NULL";

constexpr std::string_view kPendingAccount =
    "SELECT account_id FROM transactions "
    "WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' "
    "AND bank_transaction_id IS NOT NULL";

constexpr std::string_view kDeletePending =
    "DELETE FROM transactions "
    "WHERE id = ?1 AND source = 'imported' AND status = 'uncleared' "
    "AND bank_transaction_id IS NOT NULL";

AppError pending_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("Pending imported txn {} not found", id));
}
AppError imported_not_found(std::int64_t id) { return AppError::not_found(fmt::format("Imported txn {} not found", id)); }

}  // namespace

// Trimming comes first, so a payee of only spaces is refused before the ledger is opened.
Result<void> update_imported_payee(db::LazyDatabase ledger, std::int64_t imported_id, const std::string& new_payee,
                                   const std::optional<std::string>& new_memo) {
  const std::string payee(platform::trim_white_space(new_payee));
  if (payee.empty()) return AppError::validation("Payee cannot be empty");
  return ledger.use([&](const db::Database& db) -> Result<void> {
    QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
      struct Row {
        std::int64_t account_id;
        std::string payee;
      };
      // The old payee has to be read before the UPDATE overwrites it: the rule is learned from the
      // pair of old and new text.
      const auto row = QTRY(conn.query_optional(kPendingForPayee, {imported_id}, [](const db::Row& r) {
        return Row{r.get<std::int64_t>(0), r.get<std::string>(1)};
      }));
      if (!row) return pending_not_found(imported_id);
      QTRY(conn.execute(kSetPayee, {payee, new_memo, imported_id}));
      QTRY(payee_rules::learn_payee_rule(conn, row->payee, payee));
      // Runs after learning, so that a rule just learned can already reach the account's other
      // pending imports.
      QTRY(payee_rules::reapply_rules_to_account_pending(conn, row->account_id, imported_id));
      return category_suggestion::auto_categorize_import(conn, imported_id);
    }));
    logging::info(kLogTarget, "Updated imported txn payee imported_id={}", imported_id);
    return {};
  });
}

Result<void> update_imported_category(const db::Database& db, std::int64_t imported_id,
                                      std::optional<std::int64_t> category_id) {
  // The count is of rows that met the WHERE clause, so setting the category a row already has
  // still counts as 1. An unknown id and a row that is no longer pending both give 0 and the same
  // error.
  const std::int64_t changed = QTRY(db::with_conn_mut(
      db, [&](db::Connection& conn) { return conn.execute(kSetCategory, {category_id, imported_id}); }));
  if (changed == 0) return imported_not_found(imported_id);
  if (category_id) {
    logging::info(kLogTarget, "Updated imported txn category imported_id={} category_id={}", imported_id,
                  *category_id);
  } else {
    logging::info(kLogTarget, "Updated imported txn category imported_id={} category_id=none", imported_id);
  }
  return {};
}

Result<void> update_imported_date(const db::Database& db, std::int64_t imported_id, const std::string& date) {
  const std::string_view trimmed = platform::trim_white_space(date);
  const auto parsed = platform::parse_ymd(trimmed);
  if (!parsed) return AppError::validation(fmt::format("Invalid date: {} (expected YYYY-MM-DD)", trimmed));
  // Writing the parsed date back gives one stored form: "2024-3-7" becomes "2024-03-07". Dates
  // held as text sort in calendar order only when padded like this.
  const std::string stored = platform::format_ymd(*parsed);
  const std::int64_t changed = QTRY(db::with_conn_mut(
      db, [&](db::Connection& conn) { return conn.execute(kSetDate, {stored, imported_id}); }));
  if (changed == 0) return imported_not_found(imported_id);
  logging::info(kLogTarget, "Updated imported txn date imported_id={}", imported_id);
  return {};
}

Result<void> delete_imported(const db::Database& db, std::int64_t imported_id) {
  auto account = db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional(kPendingAccount, {imported_id}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
  });
  // A failed read gets the same answer as a missing row; its own error is not passed on.
  if (!account.ok() || !*account) return pending_not_found(imported_id);
  QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // The lookup above was a separate step, so the statement tests for pending again: a row
    // accepted in between is not deleted.
    QTRY(conn.execute(kDeletePending, {imported_id}));
    return {};
  }));
  QTRY(balance_calculator::recalculate_account(db, **account));
  logging::info(kLogTarget, "Deleted imported txn (without accepting) imported_id={}", imported_id);
  return {};
}

}  // namespace quillora::services::matching
