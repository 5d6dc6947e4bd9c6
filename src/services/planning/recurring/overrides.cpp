/*
 * Writes the override rows that entering later reads, one row per bill and occurrence date. Skip
 * and dismiss share one path that checks the date, requires the bill, upserts a flag and refreshes
 * the next due date. An edit makes sure the row exists and then updates just the given columns;
 * undo deletes the row unless it still stands for a ledger entry. The next due date is refreshed
 * wherever the handled state can change, so an edit of amount, payee or memo leaves it alone.
 */
#include "services/planning/recurring/overrides.h"

#include <fmt/format.h>

#include <string_view>

#include "db/access.h"
#include "services/planning/recurring/schedule.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::recurring {
namespace {

// Called before the upserts, so an unknown bill gets a "not found" answer and no override row.
Result<void> require_bill(db::Connection& conn, std::int64_t bill_id) {
  if (QTRY(row_exists(conn, Table::kRecurringBills, bill_id))) return {};
  return AppError::not_found(fmt::format("Recurring bill {} not found", bill_id));
}

// Sets one flag by an upsert; `sql` names the flag in its text.
Result<void> mark(const db::Database& db, std::int64_t bill_id, const std::string& date, std::string_view sql) {
  // Checked before a connection is taken, so a malformed date never becomes the key of an
  // override.
  QTRY(transactions::validate_calendar_date(date));
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    QTRY(require_bill(conn, bill_id));
    // Each `sql` passed in must take the bill id as ?1 and the date as ?2.
    QTRY(conn.execute(sql, {bill_id, date}));
    return refresh_next_due_date(conn, bill_id);
  });
}

}  // namespace

Result<void> skip_occurrence(const db::Database& db, std::int64_t recurring_bill_id,
                             const std::string& occurrence_date) {
  return mark(db, recurring_bill_id, occurrence_date,
              "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_skipped) VALUES (?1, ?2, 1)\n"
              "ON CONFLICT(recurring_bill_id, occurrence_date) DO UPDATE SET is_skipped = 1");
}

Result<void> dismiss_occurrence(const db::Database& db, std::int64_t recurring_bill_id,
                                const std::string& occurrence_date) {
  // Refreshes the next due date as skip does: a dismissed date is handled.
  return mark(db, recurring_bill_id, occurrence_date,
              "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, is_dismissed) VALUES (?1, ?2, 1)\n"
              "ON CONFLICT(recurring_bill_id, occurrence_date) DO UPDATE SET is_dismissed = 1");
}

Result<void> edit_occurrence_override(const db::Database& db, const EditOccurrenceInput& input) {
  std::string assignments;
  db::Params params;
  // The value is added first, so the size of `params` is already its placeholder number. With
  // amount and memo given, the text becomes "amount = ?1, memo = ?2". Column names are the
  // literals below; the values are only bound.
  auto assign = [&](std::string_view column, const auto& value) {
    params.emplace_back(value);
    assignments += fmt::format("{}{} = ?{}", assignments.empty() ? "" : ", ", column, params.size());
  };
  // A field given as null is written as NULL, and entering then falls back to the bill's own
  // value.
  if (input.amount.given) assign("amount", input.amount.value);
  if (input.payee.given) assign("payee", input.payee.value);
  if (input.memo.given) assign("memo", input.memo.value);
  if (assignments.empty()) return {};
  QTRY(transactions::validate_calendar_date(input.occurrence_date));
  // The key follows the values, so its numbers depend on how many there are: after two values, the
  // bill is ?3 and the date ?4.
  params.emplace_back(input.recurring_bill_id);
  params.emplace_back(input.occurrence_date);
  const std::string sql =
      fmt::format("UPDATE recurring_bill_overrides SET {} WHERE recurring_bill_id = ?{} AND occurrence_date = ?{}",
                  assignments, params.size() - 1, params.size());
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    QTRY(require_bill(conn, input.recurring_bill_id));
    // Makes sure there is a row for the UPDATE to hit; without it, the first edit of an occurrence
    // would change nothing. DO NOTHING keeps the flags and stamp of an existing row.
    QTRY(conn.execute(
        "INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date) VALUES (?1, ?2)\n"
        "ON CONFLICT(recurring_bill_id, occurrence_date) DO NOTHING",
        {input.recurring_bill_id, input.occurrence_date}));
    QTRY(conn.execute(sql, params));
    return {};
  });
}

Result<void> undo_occurrence_override(const db::Database& db, std::int64_t recurring_bill_id,
                                      const std::string& occurrence_date) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // Dropping the stamp of a row that stays would let the batch or the next
    // unlock enter the occurrence a second time.
    const bool entered = QTRY(conn.query_row(
        "SELECT EXISTS(SELECT 1 FROM recurring_bill_overrides o JOIN transactions t ON t.id = o.entered_transaction_id "
        "WHERE o.recurring_bill_id = ?1 AND o.occurrence_date = ?2)",
        {recurring_bill_id, occurrence_date}, [](const db::Row& r) { return r.get<bool>(0); }));
    // The join needs the ledger row to exist, so a stamp left behind by a deleted row does not
    // block the undo.
    if (entered) return AppError::validation("Cannot undo an entered occurrence. Un-enter it first");
    // Takes the whole row, including flags, changed values and any un-entered mark.
    QTRY(conn.execute("DELETE FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND occurrence_date = ?2",
                      {recurring_bill_id, occurrence_date}));
    return refresh_next_due_date(conn, recurring_bill_id);
  });
}

}  // namespace quillora::services::recurring
