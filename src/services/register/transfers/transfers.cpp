/*
 * Links a register row to a newly made opposite row in another account, and takes such links apart
 * again. Each command does its reads, checks and writes inside one db::with_transaction callback,
 * with every refusal placed before the first write. The callback hands back the account ids
 * involved; balances are recalculated from those once the transaction is over, and the row is then
 * read afresh for the answer.
 */
#include "services/register/transfers/transfers.h"

#include <string>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::transfers {
namespace {

using transactions::is_pending_import;

// What the transfer commands read of the row named.
struct RowFacts {
  int64_t account_id = 0;
  std::string date;
  std::string payee;
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> check_number;
  std::string status;
  std::optional<int64_t> transfer_transaction_id;
  bool has_splits = false;
  std::string source;
  std::optional<std::string> bank_transaction_id;
  // Can be set while transfer_transaction_id is absent: a transfer known by name only, with no
  // linked row behind it.
  std::optional<std::string> transfer_account_name;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("checkNumber", check_number);
    v.required("status", status);
    v.required("transferTransactionId", transfer_transaction_id);
    v.required("hasSplits", has_splits);
    v.required("source", source);
    v.required("bankTransactionId", bank_transaction_id);
    v.required("transferAccountName", transfer_account_name);
  }
};

// Selects one column for each field RowFacts declares, in the same order; keep the two in step.
// Both commands read their row through it.
constexpr std::string_view kRowFactsSql =
    "SELECT account_id, date, payee, memo, amount, check_number, status, transfer_transaction_id, "
    "has_splits, source, bank_transaction_id, transfer_account_name FROM transactions WHERE id = ?1";

// The other side of a pair as unconvert_transfer reads it.
struct Peer {
  int64_t account_id = 0;
  std::optional<std::string> bank_transaction_id;
  std::string status;
  std::string source;
  std::string account_name;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("bankTransactionId", bank_transaction_id);
    v.required("status", status);
    v.required("source", source);
    v.required("accountName", account_name);
  }
};

struct Converted {
  int64_t account_id = 0;
  int64_t mirror_id = 0;
};

// The write of convert_to_transfer inside its transaction.
Result<Converted> convert_to_transfer_in(db::Connection& conn, int64_t transaction_id, int64_t target_account_id) {
  auto row = QTRY(conn.query_optional(kRowFactsSql, {transaction_id}, db::RecordReader<RowFacts>()));
  if (!row) return AppError::not_found(fmt::format("Transaction {} not found", transaction_id));
  // Either mark alone makes the row a transfer, so a row carrying only an account name is refused
  // too.
  if (row->transfer_transaction_id || row->transfer_account_name) {
    return AppError::validation("Transaction is already part of a transfer");
  }
  // Tested before the account lookup. It also guarantees that the two accounts recalculated later
  // are different ones.
  if (target_account_id == row->account_id) return AppError::validation("Cannot transfer to the same account");
  if (row->has_splits) {
    return AppError::validation("This transaction has splits. Make one of its split lines a transfer instead.");
  }
  if (is_pending_import(row->source, row->status, row->bank_transaction_id)) {
    return AppError::validation("Accept this transaction into the register first, then convert it.");
  }
  // Asking first gives the caller a not-found error naming the account, before anything is
  // inserted.
  const bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)",
                                          {target_account_id}, [](const db::Row& r) { return r.get<bool>(0); }));
  if (!exists) return AppError::not_found(fmt::format("Account {} not found", target_account_id));
  // The new side can point back at once because the row's id is already known; the row's own link
  // has to wait for the id this insert creates. A row of -42.50 gets a mirror of 42.50. The check
  // number and bank id are not carried over.
  QTRY(conn.execute(
      "INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, transfer_transaction_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manual', ?7)",
      {target_account_id, row->date, row->payee, row->memo, -row->amount, row->status, transaction_id}));
  // Must be read before any other insert on this connection, which would replace the value.
  const int64_t mirror_id = conn.last_insert_rowid();
  QTRY(conn.execute("UPDATE transactions SET transfer_transaction_id = ?1, category_id = NULL WHERE id = ?2",
                    {mirror_id, transaction_id}));
  return Converted{row->account_id, mirror_id};
}

struct Unconverted {
  // Tells the caller what was written. Only kPeerDeleted removes an amount from the register; the
  // other two cases clear marks on the row and leave the amounts as they were, so they need no
  // recalculation.
  enum class Case { kPeerDeleted, kNameCleared, kDanglingCleared };
  Case what = Case::kNameCleared;
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;  // kPeerDeleted only
};

// Clears both marks together, since either one left behind would still make convert_to_transfer
// refuse the row. The category is not touched, so one emptied by an earlier conversion stays
// empty.
constexpr std::string_view kClearLink =
    "UPDATE transactions SET transfer_transaction_id = NULL, transfer_account_name = NULL, "
    "updated_at = datetime('now') WHERE id = ?1";

// The write of unconvert_transfer inside its transaction.
Result<Unconverted> unconvert_transfer_in(db::Connection& conn, int64_t transaction_id) {
  auto row = QTRY(conn.query_optional(kRowFactsSql, {transaction_id}, db::RecordReader<RowFacts>()));
  if (!row) return AppError::not_found(fmt::format("Transaction {} not found", transaction_id));
  // A parent account here means the row mirrors a split line, whose link belongs to the parent.
  // Checked before the row's own link is looked at, so that a mirror is never unlinked on its own.
  if (auto parent_account = QTRY(splits::split_leg_parent_account(conn, transaction_id))) {
    return AppError::validation(
        fmt::format("This is one side of a split transaction in '{}'. Edit it there.", *parent_account));
  }
  if (row->has_splits) {
    return AppError::validation(
        "This transaction has splits. Transfers on split lines are removed in the splits editor.");
  }
  if (is_pending_import(row->source, row->status, row->bank_transaction_id)) {
    return AppError::validation("Accept this transaction into the register first.");
  }
  Unconverted out;
  out.account_id = row->account_id;
  // Without a linked id there is no other row to delete: a lone account name is simply cleared,
  // and a row with neither mark is refused as not being a transfer.
  if (!row->transfer_transaction_id) {
    if (!row->transfer_account_name) return AppError::validation("This transaction is not a transfer.");
    QTRY(conn.execute(
        "UPDATE transactions SET transfer_account_name = NULL, updated_at = datetime('now') WHERE id = ?1",
        {transaction_id}));
    out.what = Unconverted::Case::kNameCleared;
    return out;
  }
  const int64_t peer_id = *row->transfer_transaction_id;
  // The inner join means a peer is found only if its account exists too; otherwise it is handled
  // as missing below.
  auto peer = QTRY(conn.query_optional(
      "SELECT m.account_id, m.bank_transaction_id, m.status, m.source, a.name AS account_name "
      "FROM transactions m JOIN accounts a ON a.id = m.account_id WHERE m.id = ?1",
      {peer_id}, db::RecordReader<Peer>()));
  // The link leads nowhere, so dropping the marks is all that is left to do, and the command
  // succeeds.
  if (!peer) {
    QTRY(conn.execute(kClearLink, {transaction_id}));
    out.what = Unconverted::Case::kDanglingCleared;
    return out;
  }
  if (is_pending_import(peer->source, peer->status, peer->bank_transaction_id)) {
    return AppError::validation("Accept this transaction into the register first.");
  }
  // A peer with a bank id is never deleted from this side. If this row has no bank id, the message
  // sends the user to the peer, because unconverting from there makes this row the one to be
  // deleted. If both have one, neither side could be removed that way, hence the different advice.
  if (peer->bank_transaction_id) {
    if (row->bank_transaction_id) {
      return AppError::validation(fmt::format(
          "Both sides of this transfer came from downloaded bank transactions. Delete the one in '{}' instead "
          "of unlinking it.",
          peer->account_name));
    }
    return AppError::validation(fmt::format(
        "This transfer was created from a downloaded bank transaction in '{}'. Remove the transfer from that "
        "transaction instead.",
        peer->account_name));
  }
  // A peer entered for a scheduled bill is named by a recurring_bill_overrides row, so deleting it
  // would take away the payment that row records.
  const bool scheduled = QTRY(conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM recurring_bill_overrides WHERE entered_transaction_id = ?1)", {peer_id},
      [](const db::Row& r) { return r.get<bool>(0); }));
  if (scheduled) {
    return AppError::validation(fmt::format(
        "This transfer records a scheduled bill payment in '{}'. Remove the transfer link from that "
        "transaction instead.",
        peer->account_name));
  }
  // Only the peer goes. The row named keeps its amount, date and payee and becomes an ordinary
  // entry once its marks are cleared.
  QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {peer_id}));
  QTRY(conn.execute(kClearLink, {transaction_id}));
  out.what = Unconverted::Case::kPeerDeleted;
  // Taken from the earlier read, since the peer's row no longer exists at this point.
  out.peer_account = peer->account_id;
  return out;
}

}  // namespace

Result<transactions::Transaction> convert_to_transfer(const db::Database& db, int64_t transaction_id,
                                                      int64_t target_account_id) {
  const Converted done = QTRY(db::with_transaction(
      db, [&](db::Connection& conn) { return convert_to_transfer_in(conn, transaction_id, target_account_id); }));
  // Runs after the transaction has finished, so an error from here on does not undo the
  // conversion. Both accounts need it: one row turned into a transfer and the other account gained
  // a row.
  QTRY(transactions::recalculate_each(db, {done.account_id, target_account_id}));
  return transactions::get_transaction(db, transaction_id);
}

Result<transactions::Transaction> unconvert_transfer(const db::Database& db, int64_t transaction_id) {
  const Unconverted done = QTRY(
      db::with_transaction(db, [&](db::Connection& conn) { return unconvert_transfer_in(conn, transaction_id); }));
  logging::info(kLogTarget, "Removed transfer link transaction_id={}", transaction_id);
  if (done.what == Unconverted::Case::kPeerDeleted) {
    std::vector<int64_t> accounts{done.account_id};
    // Lists an account once when both sides sit in the same one.
    if (done.peer_account && *done.peer_account != done.account_id) accounts.push_back(*done.peer_account);
    QTRY(transactions::recalculate_each(db, accounts));
  }
  return transactions::get_transaction(db, transaction_id);
}

}  // namespace quillora::services::transfers
