/*
 * Turns one date of a bill's schedule into ledger rows and back again. On the way in, the bill and
 * its override are read, their values are merged with the caller's, one row (two for a transfer)
 * is inserted, and the override is stamped with the new row's id. On the way back, the stamp leads
 * to the rows to delete. Both directions finish their writes by refreshing the bill's next due
 * date inside the same transaction. The touched accounts are carried out of that transaction,
 * because balances are recalculated only once it has ended.
 */
#include "services/planning/recurring/entering.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "services/register/accounts/recalculate.h"
#include "services/planning/recurring/schedule.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::recurring {
namespace {

// The part of a bill that entering needs. The fields are listed in the column order of kBillEntry,
// so change the two together.
struct BillEntryRow {
  std::int64_t account_id = 0;
  std::string payee;
  double amount = 0;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> memo;
  bool is_transfer = false;
  std::optional<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("payee", payee);
    v.required("amount", amount);
    v.required("categoryId", category_id);
    v.required("memo", memo);
    v.required("isTransfer", is_transfer);
    v.required("transferToAccountId", transfer_to_account_id);
  }
};

// The override columns that decide an entry, in the order kOverride selects them. is_unentered is
// not among them, so an occurrence the user took back can still be entered by hand.
struct OccurrenceOverrideRow {
  std::optional<double> amount;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  std::int64_t is_skipped = 0;
  std::int64_t is_dismissed = 0;
  std::optional<std::int64_t> entered_transaction_id;
  template <class V> void fields(V& v) {
    v.required("amount", amount);
    v.required("payee", payee);
    v.required("memo", memo);
    v.required("isSkipped", is_skipped);
    v.required("isDismissed", is_dismissed);
    v.required("enteredTransactionId", entered_transaction_id);
  }
};

constexpr std::string_view kBillEntry =
    "SELECT account_id, payee, amount, category_id, memo, is_transfer, transfer_to_account_id\n"
    "             FROM recurring_bills WHERE id = ?1";

constexpr std::string_view kOverride =
    "SELECT amount, payee, memo, is_skipped, is_dismissed, entered_transaction_id\n"
    "             FROM recurring_bill_overrides\n"
    "             WHERE recurring_bill_id = ?1 AND occurrence_date = ?2";

// Has no transfer link: a transfer's mirror does not exist yet when this row goes in, so the link
// is set by a later UPDATE.
constexpr std::string_view kInsertRow = R"sql(
INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, source,
                          recurring_bill_id)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'uncleared', 'recurring', ?8)
)sql";

// The receiving side of a transfer. It can name its partner at once, since the bill-account row is
// inserted first; it gets neither a category nor a check number.
constexpr std::string_view kInsertMirror = R"sql(
INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, recurring_bill_id,
                          transfer_transaction_id)
VALUES (?1, ?2, ?3, ?4, ?5, 'uncleared', 'recurring', ?6, ?7)
)sql";

// The conflict branch leaves the override's own amount, payee and memo alone, so they survive the
// entry and apply again if it is taken back. It also clears is_unentered, which ends the mark left
// by unenter_in.
constexpr std::string_view kStamp = R"sql(
INSERT INTO recurring_bill_overrides (recurring_bill_id, occurrence_date, entered_transaction_id)
VALUES (?1, ?2, ?3)
ON CONFLICT(recurring_bill_id, occurrence_date)
DO UPDATE SET entered_transaction_id = excluded.entered_transaction_id, is_skipped = 0, is_dismissed = 0,
              is_unentered = 0
)sql";

// insert_occurrence_transaction does not check dates itself, so whoever calls it must do so first,
// as this does for a single entry and the loop in enter_occurrences_batch does for a batch.
Result<void> check_entry_dates(const EnterOccurrenceInput& input) {
  QTRY(transactions::validate_calendar_date(input.occurrence_date));
  if (input.txn_date) QTRY(transactions::validate_calendar_date(*input.txn_date));
  return {};
}

// Stays empty when nothing was entered, and then no balance is recalculated.
struct Unentered {
  std::vector<std::int64_t> accounts;  // the deleted row's, then its mirror's
};

// Must run inside a transaction: the row, its mirror and the override change in several statements
// that belong together.
Result<Unentered> unenter_in(db::Connection& conn, std::int64_t bill_id, const std::string& date) {
  Unentered out;
  const auto stamp = QTRY(conn.query_optional(
      "SELECT entered_transaction_id FROM recurring_bill_overrides\n"
      "                     WHERE recurring_bill_id = ?1 AND occurrence_date = ?2",
      {bill_id, date}, [](const db::Row& r) { return r.get<std::optional<std::int64_t>>(0); }));
  // Two levels of optional: the outer is empty when there is no override row, the inner when the
  // row exists but carries no stamp. Only a stamp with an id leads to a deletion.
  if (stamp && *stamp) {
    const std::int64_t row = **stamp;
    const std::int64_t account = QTRY(conn.query_row("SELECT account_id FROM transactions WHERE id = ?1", {row},
                                                     [](const db::Row& r) { return r.get<std::int64_t>(0); }));
    // The account and the mirror link are read before any deletion, since both are stored on the
    // row that is about to go.
    const auto mirror = QTRY(conn.query_row("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {row},
                                            [](const db::Row& r) { return r.get<std::optional<std::int64_t>>(0); }));
    out.accounts.push_back(account);
    if (mirror) {
      const auto mirror_account = QTRY(conn.query_optional("SELECT account_id FROM transactions WHERE id = ?1",
                                                           {*mirror},
                                                           [](const db::Row& r) { return r.get<std::int64_t>(0); }));
      // A link to a row already gone has no mirror left to delete.
      if (mirror_account) {
        QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {*mirror}));
        out.accounts.push_back(*mirror_account);
      }
    }
    QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {row}));
  }
  // What an auto-entry bill entered and the user took back keeps its override
  // with a mark, so the next unlock does not enter it again; it stays due, and
  // entering it by hand clears the mark.
  const bool mark =
      stamp && *stamp &&
      QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM recurring_bills WHERE id = ?1 AND auto_enter = 1)", {bill_id},
                          [](const db::Row& r) { return r.get<bool>(0); }));
  // Only an override that held nothing but the stamp is removed; one with a changed amount, say,
  // stays. The is_unentered test matters on a repeated call: the stamp is then already gone, so
  // `mark` is false, and without the test the earlier mark would be deleted.
  if (!mark) {
    QTRY(conn.execute(
        "DELETE FROM recurring_bill_overrides WHERE recurring_bill_id = ?1 AND occurrence_date = ?2 "
        "AND is_skipped = 0 AND is_dismissed = 0 AND amount IS NULL AND payee IS NULL AND memo IS NULL "
        "AND is_unentered = 0",
        {bill_id, date}));
  }
  // Clears the stamp of an override that was kept; if the row was deleted just above, this matches
  // nothing.
  QTRY(conn.execute(
      "UPDATE recurring_bill_overrides SET entered_transaction_id = NULL "
      "WHERE recurring_bill_id = ?1 AND occurrence_date = ?2",
      {bill_id, date}));
  if (mark) {
    QTRY(conn.execute(
        "UPDATE recurring_bill_overrides SET is_unentered = 1 WHERE recurring_bill_id = ?1 AND occurrence_date = ?2",
        {bill_id, date}));
  }
  // Comes last so that the date is worked out from the override as it now stands.
  QTRY(refresh_next_due_date(conn, bill_id));
  return out;
}

}  // namespace

// Reads the bill, then the override, refuses or returns early, and only then writes: bill-account
// row, mirror with both links, stamp, next due date. A later step needs the id made by an earlier
// one, so the order is fixed.
Result<std::int64_t> insert_occurrence_transaction(db::Connection& conn, const EnterOccurrenceInput& input) {
  const std::int64_t bill_id = input.recurring_bill_id;
  const auto bill = QTRY(conn.query_optional(kBillEntry, {bill_id}, db::RecordReader<BillEntryRow>()));
  if (!bill) return AppError::not_found(fmt::format("Recurring bill {} not found", bill_id));
  // Only "no row" means no override: entering past an unreadable skip would
  // pay what the user set aside.
  const auto over = QTRY(conn.query_optional(kOverride, {bill_id, input.occurrence_date},
                                             db::RecordReader<OccurrenceOverrideRow>()));
  if (over) {
    if (over->is_skipped == 1) return AppError::validation("Cannot enter a skipped occurrence. Undo the skip first");
    if (over->is_dismissed == 1) {
      return AppError::validation("Cannot enter a dismissed occurrence. Undo the dismissal first");
    }
    // A stamp whose row no longer exists does not count as entered: the code goes on, inserts a
    // new row, and kStamp replaces the old id.
    if (over->entered_transaction_id && QTRY(transaction_exists(conn, *over->entered_transaction_id))) {
      return *over->entered_transaction_id;
    }
  }
  const OccurrenceOverrideRow* o = over ? &*over : nullptr;
  // Presence decides, not the value, so an input amount of 0 is used as 0. With a bill at -50 and
  // an override at -62.5, no input gives -62.5 and an input of -40 gives -40.
  const double resolved = input.amount ? input.amount->value : (o && o->amount) ? *o->amount : bill->amount;
  const std::string payee = input.payee ? *input.payee : (o && o->payee) ? *o->payee : bill->payee;
  // All three branches are const lvalues of the same type, so the reference binds to a member of
  // the input, the override or the bill and nothing is copied. A branch that built a new value
  // would change that.
  const std::optional<std::string>& memo = input.memo ? input.memo : (o && o->memo) ? o->memo : bill->memo;
  std::int64_t category_id = 0;
  // A transfer gets no category even when the input names one. Otherwise the input's category wins
  // over the bill's; the override has none to offer.
  const bool has_category = !bill->is_transfer && (input.category_id || bill->category_id);
  if (has_category) category_id = input.category_id ? *input.category_id : *bill->category_id;
  // The sign a transfer's amount was given with does not matter: 62.5 and -62.5 both take 62.5 out
  // of the bill's account, and the mirror adds 62.5 to the target.
  const double amount = bill->is_transfer ? -std::fabs(resolved) : resolved;
  const std::string& date = input.txn_date ? *input.txn_date : input.occurrence_date;
  QTRY(conn.execute(kInsertRow,
                    {bill->account_id, date, payee, has_category ? db::Value(category_id) : db::Value(), memo, amount,
                     input.check_number, bill_id}));
  // Must be read before the mirror goes in, because last_insert_rowid then gives the mirror's id.
  const std::int64_t entered = conn.last_insert_rowid();
  if (bill->is_transfer) {
    // The bill-account row has already been written here, so the caller must abandon its
    // transaction on this error or half a transfer would remain.
    if (!bill->transfer_to_account_id) return AppError::validation("Transfer bill missing target account");
    QTRY(conn.execute(kInsertMirror,
                      {*bill->transfer_to_account_id, date, payee, memo, std::fabs(resolved), bill_id, entered}));
    const std::int64_t mirror = conn.last_insert_rowid();
    QTRY(conn.execute("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {mirror, entered}));
  }
  // Keyed by the occurrence date, not the transaction date: an occurrence due on the 1st and paid
  // on the 4th gives a row dated the 4th and a stamp on the 1st, so the 1st is what counts as
  // entered.
  QTRY(conn.execute(kStamp, {bill_id, input.occurrence_date, entered}));
  QTRY(refresh_next_due_date(conn, bill_id));
  logging::info(kLogTarget, "Entered recurring occurrence into ledger bill_id={} txn_id={}", bill_id, entered);
  return entered;
}

// Finds the mirror from its side of the link, by looking for the row that points back at this one.
// An ordinary entry has no such row, which leaves transfer_account_id empty.
Result<EnteredAccounts> entered_accounts(db::Connection& conn, std::int64_t transaction_id) {
  EnteredAccounts out;
  out.account_id = QTRY(conn.query_row("SELECT account_id FROM transactions WHERE id = ?1", {transaction_id},
                                       [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  out.transfer_account_id = QTRY(
      conn.query_optional("SELECT account_id FROM transactions WHERE transfer_transaction_id = ?1", {transaction_id},
                          [](const db::Row& r) { return r.get<std::int64_t>(0); }));
  return out;
}

void recalculate_touched(const db::Database& db, const std::vector<std::int64_t>& accounts) {
  for (const std::int64_t account : accounts) {
    auto done = accounts::recalculate(db, account);
    if (!done.ok()) {
      logging::warn(kLogTarget, "Balance recalculation failed after an entry; the next unlock repairs it "
                                "account_id={} error={}",
                    account, done.error());
    }
  }
}

// The id leaves the lambda through the captured `entered`, while the accounts are its return
// value. When the occurrence was already entered, the existing row's id is answered and its
// accounts are still recalculated.
Result<std::int64_t> enter_occurrence(const db::Database& db, const EnterOccurrenceInput& input) {
  QTRY(check_entry_dates(input));
  std::int64_t entered = 0;
  const EnteredAccounts touched = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<EnteredAccounts> {
    entered = QTRY(insert_occurrence_transaction(conn, input));
    return entered_accounts(conn, entered);
  }));
  std::vector<std::int64_t> accounts{touched.account_id};
  if (touched.transfer_account_id) accounts.push_back(*touched.transfer_account_id);
  recalculate_touched(db, accounts);
  return entered;
}

Result<BatchEnterResult> enter_occurrences_batch(const db::Database& db, const std::vector<BatchOccurrenceRef>& items) {
  // Exactly kMaxBatchItems items pass; one more is refused before a date is checked or a
  // transaction opened.
  if (items.size() > kMaxBatchItems) {
    return AppError::validation(fmt::format("Too many bills at once. Enter at most {} at a time.", kMaxBatchItems));
  }
  for (const BatchOccurrenceRef& item : items) QTRY(transactions::validate_calendar_date(item.occurrence_date));
  BatchEnterResult result;
  if (items.empty()) return result;
  // A set, so that an account shared by several bills is recalculated once: entries on account 3
  // and a transfer from 3 to 5 leave {3, 5}.
  std::set<std::int64_t> touched;
  QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
    for (const BatchOccurrenceRef& item : items) {
      // Asked anew for each item within the same transaction, so the stamp written for one item is
      // seen by a later duplicate of it, which is then counted as skipped.
      if (QTRY(occurrence_is_handled(conn, item.recurring_bill_id, item.occurrence_date))) {
        ++result.skipped;
        continue;
      }
      EnterOccurrenceInput input;
      input.recurring_bill_id = item.recurring_bill_id;
      input.occurrence_date = item.occurrence_date;
      // An error here, such as an unknown bill, leaves the lambda and fails the whole batch; the
      // partly filled result is then not returned.
      const std::int64_t entered = QTRY(insert_occurrence_transaction(conn, input));
      const EnteredAccounts accounts = QTRY(entered_accounts(conn, entered));
      touched.insert(accounts.account_id);
      if (accounts.transfer_account_id) touched.insert(*accounts.transfer_account_id);
      result.entered.push_back(entered);
    }
    return {};
  }));
  recalculate_touched(db, std::vector<std::int64_t>(touched.begin(), touched.end()));
  logging::info(kLogTarget, "Batch-entered recurring occurrences n_entered={} n_skipped={}", result.entered.size(),
                result.skipped);
  return result;
}

// The date is not checked for being a real one; it is only compared with the stored text, so a
// date without an override matches nothing.
Result<void> unenter_occurrence(const db::Database& db, std::int64_t recurring_bill_id,
                                const std::string& occurrence_date) {
  const Unentered done = QTRY(db::with_transaction(
      db, [&](db::Connection& conn) { return unenter_in(conn, recurring_bill_id, occurrence_date); }));
  logging::info(kLogTarget, "Unentered occurrence bill_id={}", recurring_bill_id);
  recalculate_touched(db, done.accounts);
  return {};
}

}  // namespace quillora::services::recurring
