/*
 * Removes a row, its linked peer and its split-leg mirrors in one write transaction, then
 * recalculates the accounts they were in. Each account is read before its row is deleted and
 * carried out in DeletedSides, because the recalculation runs after the commit, when the rows can
 * no longer be asked.
 */
#include "services/register/transactions/delete.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "services/register/splits/split_lines.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::transactions {
namespace {

struct DeletedSides {
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;
  std::vector<int64_t> leg_accounts;  // in the order found, repeats possible
};

struct RowFacts {
  int64_t account_id = 0;
  std::optional<int64_t> peer_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("peerId", peer_id);
  }
};

// The deletion inside its transaction.
Result<DeletedSides> delete_transaction_in(db::Connection& conn, int64_t id) {
  // This has to come first: a leg mirror's own link names the split parent, so the peer step below
  // would otherwise delete the parent as if it were the other half of a transfer.
  if (auto parent_account = QTRY(splits::split_leg_parent_account(conn, id))) {
    return AppError::validation(
        fmt::format("This is one side of a split transaction in '{}'. Edit it there.", *parent_account));
  }
  auto row = QTRY(conn.query_optional(
      "SELECT account_id, transfer_transaction_id AS peer_id FROM transactions WHERE id = ?1", {id},
      db::RecordReader<RowFacts>()));
  if (!row) return AppError::not_found(fmt::format("Transaction {} not found", id));
  // Without a peer the second value is NULL, which equals nothing, so only overrides that entered
  // `id` itself match.
  QTRY(conn.execute(
      "UPDATE recurring_bill_overrides SET is_skipped = 1 "
      "WHERE entered_transaction_id = ?1 OR entered_transaction_id = ?2",
      {id, row->peer_id}));
  DeletedSides out;
  out.account_id = row->account_id;
  if (row->peer_id) {
    auto peer_account = QTRY(conn.query_optional("SELECT account_id FROM transactions WHERE id = ?1",
                                                 {*row->peer_id},
                                                 [](const db::Row& r) { return r.get<int64_t>(0); }));
    // A dangling link has no peer left to delete.
    if (peer_account) {
      QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {*row->peer_id}));
      out.peer_account = peer_account;
    }
  }
  // The mirrors are found through the split rows of `id`, so they are collected before that row
  // goes. The inner join leaves out category lines, orphan legs and links to rows that are gone;
  // for a row without splits the list is empty.
  auto legs = QTRY(conn.query_map(
      "SELECT s.transfer_transaction_id AS mirror_id, m.account_id FROM transaction_splits s "
      "JOIN transactions m ON m.id = s.transfer_transaction_id WHERE s.transaction_id = ?1",
      {id}, db::RecordReader<splits::OldLeg>()));
  for (const splits::OldLeg& leg : legs) {
    QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {leg.mirror_id}));
    out.leg_accounts.push_back(leg.account_id);
  }
  QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {id}));
  return out;
}

}  // namespace

Result<void> delete_transaction(const db::Database& db, int64_t id) {
  DeletedSides sides;
  {
    logging::Span span("sql_delete");
    // A failure returns here, before the log line and any recalculation.
    sides = QTRY(db::with_transaction(db, [&](db::Connection& conn) { return delete_transaction_in(conn, id); }));
    logging::info(kLogTarget, "Deleted transaction transaction_id={}", id);
  }
  return recalculate_touched(db, sides.account_id, sides.peer_account, std::move(sides.leg_accounts));
}

}  // namespace quillora::services::transactions
