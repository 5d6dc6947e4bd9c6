/*
 * Links a transaction to a newly inserted mirror row in another account, and takes such links
 * apart again. Each direction has a function that makes its checks and writes inside one database
 * transaction, and a wrapper that recalculates the affected accounts once that has succeeded.
 * Refusals come before the first write, so a refused request changes nothing. The two rows of a
 * pair point at each other through transfer_transaction_id, while a row may also carry just a
 * transfer_account_name with no linked row behind it.
 */
#include "services/transfers/transfers.h"

#include <string>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "services/splits/split_lines.h"
#include "services/transactions/recalculation.h"
#include "services/transactions/transaction.h"

namespace quillora::services::transfers {
namespace {

using transactions::is_pending_import;

}  // namespace

Result<Converted> convert_to_transfer_tx(const db::Database& db, int64_t transaction_id, int64_t target_account_id) {
  struct Row {
    int64_t account_id;
    std::string date, payee;
    std::optional<std::string> memo;
    double amount;
    std::optional<std::string> check_number;
    std::string status;
    std::optional<int64_t> transfer_transaction_id;
    bool has_splits;
    std::string source;
    std::optional<std::string> bank_transaction_id, transfer_account_name;
  };
  return db::with_transaction(db, [&](db::Connection& conn) -> Result<Converted> {
    // The reader below picks columns by position, so the SELECT list, the get indexes and the
    // members of Row must keep the same order.
    auto row = QTRY(conn.query_optional(
        "SELECT account_id, date, payee, memo, amount, check_number, status, transfer_transaction_id, "
        "has_splits, source, bank_transaction_id, transfer_account_name FROM transactions WHERE id = ?1",
        {transaction_id}, [](const db::Row& r) {
          return Row{r.get<int64_t>(0),
                     r.get<std::string>(1),
                     r.get<std::string>(2),
                     r.get<std::optional<std::string>>(3),
                     r.get<double>(4),
                     r.get<std::optional<std::string>>(5),
                     r.get<std::string>(6),
                     r.get<std::optional<int64_t>>(7),
                     r.get<int64_t>(8) != 0,
                     r.get<std::string>(9),
                     r.get<std::optional<std::string>>(10),
                     r.get<std::optional<std::string>>(11)};
        }));
    if (!row) return AppError::not_found(fmt::format("Transaction {} not found", transaction_id));
    // Either mark is enough: a linked row, or only the name of the other account.
    if (row->transfer_transaction_id || row->transfer_account_name) {
      return AppError::validation("Transaction is already part of a transfer");
    }
    if (target_account_id == row->account_id) return AppError::validation("Cannot transfer to the same account");
    if (row->has_splits) {
      return AppError::validation("This transaction has splits. Make one of its split lines a transfer instead.");
    }
    // The mirror is inserted as 'manual' and without a bank id, so a row still pending has to be
    // settled before it gets one.
    if (is_pending_import(row->source, row->status, row->bank_transaction_id)) {
      return AppError::validation("Accept this transaction into the register first, then convert it.");
    }
    // Asking first lets an unknown target be answered as not found, with its id, before anything
    // is inserted.
    const bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)",
                                            {target_account_id}, [](const db::Row& r) { return r.get<bool>(0); }));
    if (!exists) return AppError::not_found(fmt::format("Account {} not found", target_account_id));
    // The mirror can point back at once because the original's id is known. A row of -50.00 gets a
    // mirror of 50.00, so the pair sums to zero. The check number stays with the original alone.
    QTRY(conn.execute(
        "INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, transfer_transaction_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manual', ?7)",
        {target_account_id, row->date, row->payee, row->memo, -row->amount, row->status, transaction_id}));
    // Read this directly after the INSERT: another insert on the same connection would replace the
    // value.
    const int64_t mirror_id = conn.last_insert_rowid();
    // This completes the link in the other direction, which had to wait for the mirror's id.
    QTRY(conn.execute("UPDATE transactions SET transfer_transaction_id = ?1, category_id = NULL WHERE id = ?2",
                      {mirror_id, transaction_id}));
    return Converted{row->account_id, mirror_id};
  });
}

// Recalculation starts after the conversion has finished, so an error from it does not undo the
// new pair. The two accounts always differ, since a transfer to the row's own account is refused.
Result<void> run_convert_to_transfer(const db::Database& db, int64_t transaction_id, int64_t target_account_id) {
  const Converted done = QTRY(convert_to_transfer_tx(db, transaction_id, target_account_id));
  return transactions::recalculate_each(db, {done.account_id, target_account_id});
}

// Ends in one of three ways: a bare account name is cleared, a link whose other row cannot be
// found is cleared, or the other row is deleted and the link cleared. The result tells the caller
// which one happened, because only a deletion calls for recalculation. The category that
// conversion removed is not restored.
Result<Unconverted> unconvert_transfer_tx(const db::Database& db, int64_t transaction_id) {
  struct Row {
    int64_t account_id;
    std::string status;
    std::optional<int64_t> transfer_transaction_id;
    bool has_splits;
    std::string source;
    std::optional<std::string> bank_transaction_id, transfer_account_name;
  };
  struct Peer {
    int64_t account_id;
    std::optional<std::string> bank_transaction_id;
    std::string status, source, account_name;
  };
  // Both transfer columns are cleared together; a name left behind would still make the row count
  // as a transfer.
  constexpr std::string_view kClearLink =
      "UPDATE transactions SET transfer_transaction_id = NULL, transfer_account_name = NULL, "
      "updated_at = datetime('now') WHERE id = ?1";
  auto done = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<Unconverted> {
    auto row = QTRY(conn.query_optional(
        "SELECT account_id, status, transfer_transaction_id, has_splits, source, bank_transaction_id, "
        "transfer_account_name FROM transactions WHERE id = ?1",
        {transaction_id}, [](const db::Row& r) {
          return Row{r.get<int64_t>(0),
                     r.get<std::string>(1),
                     r.get<std::optional<int64_t>>(2),
                     r.get<int64_t>(3) != 0,
                     r.get<std::string>(4),
                     r.get<std::optional<std::string>>(5),
                     r.get<std::optional<std::string>>(6)};
        }));
    if (!row) return AppError::not_found(fmt::format("Transaction {} not found", transaction_id));
    // A split leg carries a link like any other transfer row, so it must be caught before the link
    // is followed. The value returned is the name of the parent's account, used in the message.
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
    // Without a linked row only the name can mark a transfer, and with neither there is nothing to
    // undo. Clearing the name touches no amount and no other row.
    if (!row->transfer_transaction_id) {
      if (!row->transfer_account_name) return AppError::validation("This transaction is not a transfer.");
      QTRY(conn.execute(
          "UPDATE transactions SET transfer_account_name = NULL, updated_at = datetime('now') WHERE id = ?1",
          {transaction_id}));
      out.what = Unconverted::Case::kNameCleared;
      return out;
    }
    const int64_t peer_id = *row->transfer_transaction_id;
    // The inner join also drops a peer whose account row is missing, so that case is treated as a
    // dangling link below.
    auto peer = QTRY(conn.query_optional(
        "SELECT m.account_id, m.bank_transaction_id, m.status, m.source, a.name FROM transactions m "
        "JOIN accounts a ON a.id = m.account_id WHERE m.id = ?1",
        {peer_id}, [](const db::Row& r) {
          return Peer{r.get<int64_t>(0), r.get<std::optional<std::string>>(1), r.get<std::string>(2),
                      r.get<std::string>(3), r.get<std::string>(4)};
        }));
    if (!peer) {
      QTRY(conn.execute(kClearLink, {transaction_id}));
      out.what = Unconverted::Case::kDanglingCleared;
      return out;
    }
    // The same rule as for the named row, now for the side that would be deleted.
    if (is_pending_import(peer->source, peer->status, peer->bank_transaction_id)) {
      return AppError::validation("Accept this transaction into the register first.");
    }
    // A peer with a bank id is never deleted here. If only the peer has one, the request works
    // from the other end: there the manual row is the peer and can go. If both have one, neither
    // direction is possible, hence the separate message.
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
    // An override names the peer as its entered payment and would lose that row if it were
    // deleted. Only the peer is tested, because the named row survives.
    const bool scheduled = QTRY(conn.query_row(
        "SELECT EXISTS(SELECT 1 FROM recurring_bill_overrides WHERE entered_transaction_id = ?1)", {peer_id},
        [](const db::Row& r) { return r.get<bool>(0); }));
    if (scheduled) {
      return AppError::validation(fmt::format(
          "This transfer records a scheduled bill payment in '{}'. Remove the transfer link from that "
          "transaction instead.",
          peer->account_name));
    }
    QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {peer_id}));
    QTRY(conn.execute(kClearLink, {transaction_id}));
    out.what = Unconverted::Case::kPeerDeleted;
    out.peer_account = peer->account_id;
    return out;
  }));
  // Reached only on success, since QTRY returns early on any error, refusals included.
  logging::info("quillora_lib::commands::transfers", "Removed transfer link transaction_id={}", transaction_id);
  return done;
}

Result<void> run_unconvert_transfer(const db::Database& db, int64_t transaction_id) {
  const Unconverted done = QTRY(unconvert_transfer_tx(db, transaction_id));
  // The other two outcomes only clear columns on the row itself, so no balance can have moved.
  if (done.what != Unconverted::Case::kPeerDeleted) return {};
  std::vector<int64_t> accounts{done.account_id};
  // A peer in the same account is not added again: accounts 3 and 3 give one recalculation,
  // accounts 3 and 5 give two.
  if (done.peer_account && *done.peer_account != done.account_id) accounts.push_back(*done.peer_account);
  return transactions::recalculate_each(db, accounts);
}

}  // namespace quillora::services::transfers
