/*
 * Replaces the split lines of one transaction and keeps a mirror transaction in the target account
 * for each line that is a transfer. Inside one database transaction, replace_splits_in makes its
 * checks, notes the old mirrors, rewrites the split rows, then has the mirrors reused, added or
 * deleted. A line's index is stored as sort_order and is how later steps find its row, so rows
 * must be inserted before names or mirrors are attached. Accounts whose mirrors changed are
 * recalculated after the commit, since recalculation takes the writer itself.
 */
#include "services/register/splits/split_lines.h"

#include <cmath>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::splits {

// Sums of doubles are rarely exact (0.1 + 0.2 is not quite 0.3), hence a tolerance instead of
// equality. Signs count: for an amount of -50.00, lines of -30.00 and -20.00 pass, while 30.00 and
// 20.00 sum to 50.00 and fail.
Result<void> check_split_sum(const std::vector<NewSplit>& lines, double amount) {
  double sum = 0;
  for (const NewSplit& line : lines) sum += line.amount;
  if (std::fabs(sum - amount) > kSplitTolerance) {
    return AppError::validation(
        fmt::format("Split amounts ({:.2f}) must sum to transaction amount ({:.2f})", sum, amount));
  }
  return {};
}

// Only reads, and stops at the first bad line. Each leg keeps its index in `lines`: a category
// line, a transfer to 8, a category line and another transfer to 8 give {1, 8} and {3, 8}, so one
// target may appear twice.
Result<std::vector<Leg>> validate_split_lines(db::Connection& conn, int64_t owner_account_id,
                                              const std::vector<NewSplit>& lines) {
  std::vector<Leg> legs;
  for (size_t i = 0; i < lines.size(); ++i) {
    const NewSplit& line = lines[i];
    // A line with only a transfer_account_name is skipped here as well: it gets no mirror, and
    // write_orphan_leg_names stores its name.
    if (!line.transfer_to_account_id) continue;
    const int64_t target = *line.transfer_to_account_id;
    if (line.category_id) return AppError::validation("A split line can be a category or a transfer, not both");
    if (target == owner_account_id) return AppError::validation("Cannot transfer to the same account");
    const int64_t count = QTRY(conn.query_row("SELECT COUNT(*) FROM accounts WHERE id = ?1", {target},
                                              [](const db::Row& r) { return r.get<int64_t>(0); }));
    if (count == 0) return AppError::not_found(fmt::format("Account {} not found", target));
    legs.push_back(Leg{i, target});
  }
  return legs;
}

// The index becomes sort_order, starting at 0. The parent's old rows must be gone by now, or two
// rows could share a position and later updates would hit both.
Result<void> insert_split_rows(db::Connection& conn, int64_t parent_id, const std::vector<NewSplit>& lines) {
  db::Statement insert = QTRY(conn.prepare(
      "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (size_t i = 0; i < lines.size(); ++i) {
    const NewSplit& line = lines[i];
    QTRY(insert.execute({parent_id, line.category_id, line.amount, line.memo, static_cast<int64_t>(i)}));
  }
  return {};
}

// Handles lines that name a transfer account without giving its id. insert_split_rows must have
// run first: the UPDATE would otherwise match no row and raise no error.
Result<void> write_orphan_leg_names(db::Connection& conn, int64_t parent_id, const std::vector<NewSplit>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const NewSplit& line = lines[i];
    if (line.transfer_to_account_id || !line.transfer_account_name) continue;
    QTRY(conn.execute(
        "UPDATE transaction_splits SET transfer_account_name = ?1 WHERE transaction_id = ?2 AND sort_order = ?3",
        {*line.transfer_account_name, parent_id, static_cast<int64_t>(i)}));
  }
  return {};
}

// The parent must exist, as query_row fails when there is no row.
Result<ParentHeader> read_parent_header(db::Connection& conn, int64_t parent_id) {
  return conn.query_row("SELECT date, payee, check_number FROM transactions WHERE id = ?1", {parent_id},
                        db::RecordReader<ParentHeader>());
}

namespace {

// Points the split row at its mirror. The mirror's own transfer_transaction_id points the other
// way, at the parent, and split_leg_parent_account needs both links.
Result<void> link_split_row(db::Connection& conn, int64_t mirror_id, int64_t parent_id, size_t position) {
  QTRY(conn.execute(
      "UPDATE transaction_splits SET transfer_transaction_id = ?1 WHERE transaction_id = ?2 AND sort_order = ?3",
      {mirror_id, parent_id, static_cast<int64_t>(position)}));
  return {};
}

}  // namespace

// The mirror carries the negated amount: a line of -40.00 in the parent's account becomes 40.00 in
// the target's. The split row at leg.position must already be stored, as it receives the new
// mirror's id.
Result<int64_t> insert_split_leg_mirror(db::Connection& conn, int64_t parent_id, const Leg& leg,
                                        const ParentHeader& header, double line_amount,
                                        const std::optional<std::string>& line_memo) {
  QTRY(conn.execute(
      "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source, "
      "transfer_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'uncleared', 'manual', ?7)",
      {leg.target_account_id, header.date, header.payee, line_memo, -line_amount, header.check_number, parent_id}));
  const int64_t mirror_id = conn.last_insert_rowid();
  QTRY(link_split_row(conn, mirror_id, parent_id, leg.position));
  return mirror_id;
}

// Empty when the transaction is not a split leg. A set transfer_transaction_id alone does not
// prove one: the row it names must be flagged has_splits and own a split row that points back.
Result<std::optional<std::string>> split_leg_parent_account(db::Connection& conn, int64_t id) {
  return conn.query_optional(
      "SELECT a.name FROM transactions m "
      "JOIN transactions p ON p.id = m.transfer_transaction_id AND p.has_splits = 1 "
      "JOIN transaction_splits s ON s.transaction_id = p.id AND s.transfer_transaction_id = m.id "
      "JOIN accounts a ON a.id = p.account_id "
      "WHERE m.id = ?1 LIMIT 1",
      {id}, [](const db::Row& r) { return r.get<std::string>(0); });
}

// The inner join drops a split row whose mirror no longer exists, so each entry names a
// transaction that can be updated or deleted.
Result<std::vector<OldLeg>> list_split_legs(db::Connection& conn, int64_t parent_id) {
  return conn.query_map(
      "SELECT s.transfer_transaction_id AS mirror_id, m.account_id FROM transaction_splits s "
      "JOIN transactions m ON m.id = s.transfer_transaction_id "
      "WHERE s.transaction_id = ?1 AND s.transfer_transaction_id IS NOT NULL "
      "ORDER BY s.sort_order ASC",
      {parent_id}, db::RecordReader<OldLeg>());
}

// Pairs legs with old mirrors by account, taking the first free one, so a mirror keeps its id
// across edits. With old mirrors 21 in account 5 and 22 in account 6, and new legs to 5 and 7,
// mirror 21 is updated, one is created in 7, and 22 is deleted. The result is then 5, 7, 6; it may
// hold repeats.
Result<std::vector<int64_t>> sync_split_leg_mirrors(db::Connection& conn, int64_t parent_id,
                                                    const std::vector<NewSplit>& lines,
                                                    const std::vector<Leg>& legs,
                                                    const std::vector<OldLeg>& old_legs) {
  const ParentHeader header = QTRY(read_parent_header(conn, parent_id));
  // An old mirror serves one leg at most. Without these flags two lines to the same account would
  // both claim the first mirror.
  std::vector<bool> taken(old_legs.size(), false);
  std::vector<int64_t> touched;
  for (const Leg& leg : legs) {
    const NewSplit& line = lines[leg.position];
    // The size serves as "no match", being one past the last valid index.
    size_t reuse = old_legs.size();
    for (size_t j = 0; j < old_legs.size(); ++j) {
      if (!taken[j] && old_legs[j].account_id == leg.target_account_id) {
        reuse = j;
        break;
      }
    }
    if (reuse < old_legs.size()) {
      taken[reuse] = true;
      const int64_t mirror_id = old_legs[reuse].mirror_id;
      // Status is left out of the update, so a mirror already cleared in its own account stays
      // cleared.
      QTRY(conn.execute(
          "UPDATE transactions SET date = ?1, payee = ?2, memo = ?3, amount = ?4, check_number = ?5, "
          "updated_at = datetime('now') WHERE id = ?6",
          {header.date, header.payee, line.memo, -line.amount, header.check_number, mirror_id}));
      // The split rows were inserted anew without a link, so a reused mirror has to be attached
      // again.
      QTRY(link_split_row(conn, mirror_id, parent_id, leg.position));
    } else {
      QTRY(insert_split_leg_mirror(conn, parent_id, leg, header, line.amount, line.memo));
    }
    touched.push_back(leg.target_account_id);
  }
  // An unclaimed mirror has no line any more. Its account is reported too, because losing a row
  // changes its balance.
  for (size_t j = 0; j < old_legs.size(); ++j) {
    if (taken[j]) continue;
    QTRY(conn.execute("DELETE FROM transactions WHERE id = ?1", {old_legs[j].mirror_id}));
    touched.push_back(old_legs[j].account_id);
  }
  return touched;
}

namespace {

// What replace_splits_in needs to know before it may write: the amount the lines must meet, the
// owning account, and the columns that mark a transfer or a pending import.
struct ParentFacts {
  double amount = 0;
  int64_t account_id = 0;
  std::optional<int64_t> transfer_transaction_id;
  std::optional<std::string> transfer_account_name;
  std::string status;
  std::string source;
  std::optional<std::string> bank_transaction_id;
  template <class V> void fields(V& v) {
    v.required("amount", amount);
    v.required("accountId", account_id);
    v.required("transferTransactionId", transfer_transaction_id);
    v.required("transferAccountName", transfer_account_name);
    v.required("status", status);
    v.required("source", source);
    v.required("bankTransactionId", bank_transaction_id);
  }
};

// The write of set_transaction_splits inside its transaction; returns the
// accounts of the mirrors written or removed, ascending without repeats.
Result<std::vector<int64_t>> replace_splits_in(db::Connection& conn, int64_t transaction_id,
                                              const std::vector<NewSplit>& lines) {
  auto facts = QTRY(conn.query_optional(
      "SELECT amount, account_id, transfer_transaction_id, transfer_account_name, status, source, "
      "bank_transaction_id FROM transactions WHERE id = ?1",
      {transaction_id}, db::RecordReader<ParentFacts>()));
  if (!facts) return AppError::not_found(fmt::format("Transaction {} not found", transaction_id));
  // Comes before the general transfer check: a leg has transfer_transaction_id set as well, and
  // would otherwise get the message that does not name the account to edit.
  if (auto parent_account = QTRY(split_leg_parent_account(conn, transaction_id))) {
    return AppError::validation(
        fmt::format("This is one side of a split transaction in '{}'. Edit it there.", *parent_account));
  }
  if (facts->transfer_transaction_id || facts->transfer_account_name) {
    return AppError::validation("This transaction is part of a transfer and cannot be split.");
  }
  if (transactions::is_pending_import(facts->source, facts->status, facts->bank_transaction_id)) {
    return AppError::validation("Accept this transaction into the register first, then split it.");
  }
  // An empty list removes the split, so there is no sum to meet.
  if (!lines.empty()) QTRY(check_split_sum(lines, facts->amount));
  const std::vector<Leg> legs = QTRY(validate_split_lines(conn, facts->account_id, lines));
  // Has to precede the DELETE below. The list is read through the split rows, and without it the
  // old mirrors would stay behind in their accounts.
  const std::vector<OldLeg> old_legs = QTRY(list_split_legs(conn, transaction_id));
  QTRY(conn.execute("DELETE FROM transaction_splits WHERE transaction_id = ?1", {transaction_id}));
  if (!lines.empty()) {
    // A split transaction carries its categories on its lines. Removing a split skips this step
    // and leaves category_id as it stands.
    QTRY(conn.execute("UPDATE transactions SET category_id = NULL, updated_at = datetime('now') WHERE id = ?1",
                      {transaction_id}));
    QTRY(insert_split_rows(conn, transaction_id, lines));
    QTRY(write_orphan_leg_names(conn, transaction_id, lines));
  }
  // Also runs for an empty list, where it deletes the old mirrors.
  std::vector<int64_t> touched = QTRY(sync_split_leg_mirrors(conn, transaction_id, lines, legs, old_legs));
  // Derived from the rows now stored, so it turns to 0 when the split was removed.
  // split_leg_parent_account depends on this flag.
  QTRY(conn.execute(
      "UPDATE transactions SET has_splits = (SELECT COUNT(*) > 0 FROM transaction_splits WHERE "
      "transaction_id = ?1) WHERE id = ?1",
      {transaction_id}));
  return transactions::sorted_unique(std::move(touched));
}

}  // namespace

Result<void> set_transaction_splits(const db::Database& db, int64_t transaction_id,
                                    const std::vector<NewSplit>& splits) {
  const std::vector<int64_t> touched = QTRY(db::with_transaction(
      db, [&](db::Connection& conn) { return replace_splits_in(conn, transaction_id, splits); }));
  logging::Span span("recalculate");
  // The owning account is not among these, since splitting leaves its amount unchanged. An error
  // from here arrives after the splits are committed and does not undo them.
  return transactions::recalculate_each(db, touched);
}

}  // namespace quillora::services::splits
