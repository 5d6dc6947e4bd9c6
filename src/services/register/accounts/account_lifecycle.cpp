/*
 * Removes accounts, rewrites their list order and books balance corrections as register rows.
 * Deletion and reordering each run in one transaction, so an error returned from inside undoes the
 * steps before it, and success is logged only after that transaction has ended. An adjustment
 * reads the stored balance and inserts its row while holding one writer connection. The
 * recalculation that follows must wait until that connection is released, because it takes the
 * writer itself.
 */
#include "services/register/accounts/account_lifecycle.h"

#include <fmt/format.h>

#include <cmath>
#include <unordered_set>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "services/register/accounts/account_create.h"
#include "services/register/accounts/local_date.h"
#include "services/register/accounts/recalculate.h"

namespace quillora::services::accounts {
namespace {

// ?1 is the name of the account being deleted and ?2 its id. The subselect finds the linked rows
// through the account's own transactions, so it matches nothing once those are gone.
constexpr std::string_view kUnlinkPeerRows = R"sql(
UPDATE transactions
SET transfer_account_name = ?1, transfer_transaction_id = NULL, updated_at = datetime('now')
WHERE transfer_transaction_id IN (SELECT id FROM transactions WHERE account_id = ?2)
)sql";

// A split leg carries its own link apart from its parent row, so it needs its own update;
// unlinking the rows alone would leave legs pointing at deleted transactions.
constexpr std::string_view kUnlinkPeerLegs = R"sql(
UPDATE transaction_splits
SET transfer_account_name = ?1, transfer_transaction_id = NULL
WHERE transfer_transaction_id IN (SELECT id FROM transactions WHERE account_id = ?2)
)sql";

// A recurring transfer loses its destination with the account, so the bill is switched off but
// kept. Bills that are not transfers are left as they are.
constexpr std::string_view kStopTransfersInto = R"sql(
UPDATE recurring_bills
SET is_active = 0, transfer_to_account_id = NULL, updated_at = datetime('now')
WHERE is_transfer = 1 AND transfer_to_account_id = ?1
)sql";

// A 'manual' and 'cleared' row is not a pending import, so the balance calculation counts it. The
// insert leaves balance_after out; the recalculation fills it in.
constexpr std::string_view kInsertAdjustment = R"sql(
INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, transfer_account_name)
VALUES (?1, ?2, 'Balance Adjustment', 'Market value update', ?3, 'cleared', 'manual', 'Balance Adjustment')
)sql";

AppError account_not_found(int64_t id) { return AppError::not_found(fmt::format("Account {} not found", id)); }

// Needs an open transaction on `tx`. The name is read first because it both proves that the
// account exists and replaces the links that are about to be cut.
Result<void> delete_in(db::Connection& tx, int64_t id) {
  auto name = QTRY(tx.query_optional("SELECT name FROM accounts WHERE id = ?1", {id},
                                     [](const db::Row& r) { return r.get<std::string>(0); }));
  if (!name) return account_not_found(id);
  // The links must be turned into names before the cascade drops the rows
  // they point at.
  QTRY(tx.execute(kUnlinkPeerRows, {*name, id}));
  QTRY(tx.execute(kUnlinkPeerLegs, {*name, id}));
  QTRY(tx.execute(kStopTransfersInto, {id}));
  int64_t removed = QTRY(tx.execute("DELETE FROM accounts WHERE id = ?1", {id}));
  // Returning an error here also discards the three updates above, since the caller's transaction
  // is all or nothing.
  if (removed == 0) return account_not_found(id);
  return {};
}

struct AdjustmentTarget {
  std::string account_type;
  std::optional<double> balance_through_today;  // NULL counts as 0
  template <class V> void fields(V& v) {
    v.required("accountType", account_type);
    v.required("balanceThroughToday", balance_through_today);
  }
};

// Returns the signed amount booked. With 1000.00 stored, a new balance of 1250.50 books and
// returns 250.50, while 1000.004 differs by about 0.004 and returns 0.0 without a row. The type
// and holdings checks come before the subtraction, so a refused account never gets a row.
Result<double> adjust_on(db::Connection& conn, int64_t account_id, double new_balance) {
  auto target = QTRY(conn.query_optional("SELECT account_type, balance_through_today FROM accounts WHERE id = ?1",
                                         {account_id}, db::RecordReader<AdjustmentTarget>()));
  if (!target) return account_not_found(account_id);
  if (target->account_type != "investment") {
    return AppError::validation("Balance updates are only for investment accounts");
  }
  // A holdings-valued account takes its balance from its holdings: a booked
  // row would change nothing the user sees, so it is refused.
  bool has_holdings = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM holdings WHERE account_id = ?1)",
                                          {account_id}, [](const db::Row& r) { return r.get<bool>(0); }));
  if (has_holdings) return AppError::validation("This account's balance comes from its holdings");
  // The base is the balance through today, not the current balance: the new row is dated today, so
  // future-dated rows must not enter the difference.
  double difference = new_balance - target->balance_through_today.value_or(0.0);
  if (std::fabs(difference) <= kMoneyTolerance) return 0.0;
  QTRY(conn.execute(kInsertAdjustment, {account_id, local_today(), difference}));
  return difference;
}

}  // namespace

Result<void> delete_account(const db::Database& db, int64_t id) {
  QTRY(db::with_transaction(db, [&](db::Connection& tx) { return delete_in(tx, id); }));
  logging::info(kLogTarget, "Deleted account account_id={}", id);
  return {};
}

Result<void> ensure_unique_account_ids(const std::vector<int64_t>& ids) {
  if (ids.empty()) return AppError::validation("No accounts to reorder");
  std::unordered_set<int64_t> seen;
  seen.reserve(ids.size());
  for (int64_t id : ids) {
    // insert gives false in `second` when the id is already in the set, so {3, 5, 3} fails at its
    // third element and names 3.
    if (!seen.insert(id).second) {
      return AppError::validation(fmt::format("Duplicate account id in reorder: {}", id));
    }
  }
  return {};
}

// For {7, 2, 9}, account 7 gets 0, account 2 gets 1 and account 9 gets 2. Accounts missing from
// the list keep the sort_order they had. A repeated id has to be refused first, because its later
// position would overwrite the earlier one and leave a gap.
Result<void> reorder_accounts(const db::Database& db, const std::vector<int64_t>& account_ids) {
  QTRY(ensure_unique_account_ids(account_ids));
  QTRY(db::with_transaction(db, [&](db::Connection& tx) -> Result<void> {
    db::Statement update =
        QTRY(tx.prepare("UPDATE accounts SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2"));
    for (size_t pos = 0; pos < account_ids.size(); ++pos) {
      int64_t changed = QTRY(update.execute({static_cast<int64_t>(pos), account_ids[pos]}));
      // SQLite counts matched rows, even when the value stays the same, so zero means that the id
      // has no account. The error undoes the positions already written.
      if (changed == 0) return AppError::validation(fmt::format("Account {} does not exist", account_ids[pos]));
    }
    return {};
  }));
  logging::info(kLogTarget, "Reordered accounts count={}", account_ids.size());
  return {};
}

// No explicit transaction is needed: the insert is the only write, and a single statement is
// atomic.
Result<double> record_balance_adjustment(const db::Database& db, int64_t account_id, double new_balance) {
  return db::with_conn_mut(db, [&](db::Connection& conn) { return adjust_on(conn, account_id, new_balance); });
}

Result<Account> set_account_balance(const db::Database& db, int64_t account_id, double new_balance) {
  double booked = QTRY(record_balance_adjustment(db, account_id, new_balance));
  // `booked` is either exactly 0.0 or beyond the tolerance, so this test means "a row was
  // inserted". The writer is free again by now, as recalculate requires.
  if (std::fabs(booked) > kMoneyTolerance) QTRY(recalculate(db, account_id));
  return get_account(db, account_id);
}

}  // namespace quillora::services::accounts
