/*
 * Applies a partial edit to one register row and carries it over to the rows linked with it: the
 * other side of a transfer pair, or the leg mirrors of a split. The checks and writes run in one
 * transaction, with the row's own UPDATE first, then its split lines, then the linked rows. The
 * row's facts are read once before any write, and the later steps rely on that earlier state.
 * Accounts written along the way are gathered in UpdatedSides, so that balances can be
 * recalculated after the transaction and before the row is read back.
 */
#include "services/register/transactions/update.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/transaction.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::transactions {
namespace {

// The row as it stood before the edit; it is not refreshed after the UPDATE.
struct RowFacts {
  int64_t account_id = 0;
  std::optional<int64_t> transfer_transaction_id;
  bool has_splits = false;
  std::optional<std::string> transfer_account_name;
  std::string status;
  std::string source;
  std::optional<std::string> bank_transaction_id;
  std::optional<int64_t> category_id;

  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("transferTransactionId", transfer_transaction_id);
    v.required("hasSplits", has_splits);
    v.required("transferAccountName", transfer_account_name);
    v.required("status", status);
    v.required("source", source);
    v.required("bankTransactionId", bank_transaction_id);
    v.required("categoryId", category_id);
  }

  // Either field is enough: a linked row has the id, a named-only transfer just the name. A split
  // parent has neither, so it does not count as a transfer even when its lines do.
  bool is_transfer() const { return transfer_transaction_id || transfer_account_name; }
  bool is_pending() const { return is_pending_import(source, status, bank_transaction_id); }
};

// Accounts written besides the row's own.
struct UpdatedSides {
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;  // when the pair's other side was written
  // Filled by replace_lines when split lines are given, otherwise by sync_leg_headers.
  std::vector<int64_t> leg_accounts;
};

Result<std::optional<RowFacts>> read_facts(db::Connection& conn, int64_t id) {
  return conn.query_optional(
      "SELECT account_id, transfer_transaction_id, has_splits, transfer_account_name, "
      "status, source, bank_transaction_id, category_id "
      "FROM transactions WHERE id = ?1",
      {id}, db::RecordReader<RowFacts>());
}

// A SET list built per call from the fields given.
struct SetList {
  // Items and values grow together, so the nth "?" binds the nth value. Parameters of the WHERE
  // clause must be appended after them.
  std::vector<std::string> items;
  db::Params values;

  void add(std::string_view column, db::Value value) {
    // The column name becomes part of the SQL text, so pass only literals here; the value is
    // bound.
    items.push_back(fmt::format("{} = ?", column));
    values.push_back(std::move(value));
  }
  bool empty() const { return items.empty(); }
  // "UPDATE transactions SET ..., updated_at = datetime('now') WHERE {where}"
  std::string statement(std::string_view where) const {
    std::string sql = "UPDATE transactions SET ";
    // Each item ends in a comma because updated_at always follows: date and payee give "date = ?,
    // payee = ?, updated_at = ...".
    for (const std::string& item : items) sql += item + ", ";
    sql += "updated_at = datetime('now') ";
    sql += where;
    return sql;
  }
};

Result<void> check_guards(const UpdateTransaction& in, const RowFacts& row) {
  const bool splits_given = in.splits.has_value();
  // An empty list means removing the split, which is allowed on any row; only new lines are
  // checked against transfers and pending imports.
  if (splits_given && !in.splits->empty()) {
    if (row.is_transfer()) return AppError::validation("This transaction is part of a transfer and cannot be split.");
    if (row.is_pending()) return AppError::validation("Accept this transaction into the register first, then split it.");
  }
  if (in.category_id.has_value()) {
    const int64_t wanted = *in.category_id.value;
    // Sending back the category the row already has passes, so a form may return all its fields
    // unchanged. A transfer with no category refuses any value, since none differs from every id.
    if (row.is_transfer() && row.category_id != wanted) {
      return AppError::validation("This transaction is part of a transfer, which carries no category.");
    }
    // A split parent's categories live on its lines; with new lines given
    // the parent's category is cleared anyway.
    if (row.has_splits && !splits_given) {
      return AppError::validation("This transaction has splits. Set categories on its split lines");
    }
  }
  // With lines in the same call the amount may change, because replace_lines checks the lines
  // against the new amount.
  if (!splits_given && in.amount && row.has_splits) {
    return AppError::validation("This transaction has splits. Change the amount by editing its splits");
  }
  return {};
}

// Only collects assignments and writes nothing, so a refused field stops the call before the row
// is touched. Fields tested with "given" can be cleared: given without a value, they are still
// added to the list.
Result<SetList> build_row_set(const UpdateTransaction& in, const RowFacts& row) {
  SetList set;
  if (in.date) {
    if (platform::is_blank(*in.date)) return AppError::validation("Date is required");
    QTRY(validate_calendar_date(*in.date));
    set.add("date", *in.date);
  }
  if (in.payee) {
    if (platform::is_blank(*in.payee)) return AppError::validation("Payee cannot be empty");
    set.add("payee", *in.payee);
  }
  if (in.category_id.given) set.add("category_id", in.category_id.value);
  if (in.memo.given) set.add("memo", in.memo.value);
  if (in.amount) set.add("amount", *in.amount);
  if (in.check_number.given) set.add("check_number", in.check_number.value);
  if (in.status) {
    QTRY(validate_status(*in.status));
    // A pending import changes status only by being accepted in the review.
    if (row.is_pending()) {
      return AppError::validation("Accept this transaction into the register first, then change its status.");
    }
    set.add("status", *in.status);
  }
  return set;
}

Result<void> replace_lines(db::Connection& conn, const UpdateTransaction& in, const RowFacts& row,
                           UpdatedSides& sides) {
  const std::vector<splits::NewSplit>& lines = *in.splits;
  // The new lines are validated and the old legs listed before the delete, because
  // sync_split_leg_mirrors later needs the old legs next to the new ones.
  const std::vector<splits::Leg> legs = QTRY(splits::validate_split_lines(conn, row.account_id, lines));
  const std::vector<splits::OldLeg> old_legs = QTRY(splits::list_split_legs(conn, in.id));
  QTRY(conn.execute("DELETE FROM transaction_splits WHERE transaction_id = ?1", {in.id}));
  if (!lines.empty()) {
    // Read from the table because the row's own UPDATE has already run. If the call moves the
    // amount from -50 to -80, the lines are checked against -80; if it gives no amount, against
    // the stored one.
    const double amount = QTRY(conn.query_row("SELECT amount FROM transactions WHERE id = ?1", {in.id},
                                              [](const db::Row& r) { return r.get<double>(0); }));
    QTRY(splits::check_split_sum(lines, amount));
    // Also overrides a category given in the same call, which the row's UPDATE has just written.
    QTRY(conn.execute("UPDATE transactions SET category_id = NULL WHERE id = ?1", {in.id}));
    QTRY(splits::insert_split_rows(conn, in.id, lines));
    QTRY(splits::write_orphan_leg_names(conn, in.id, lines));
  }
  // Runs for an empty list too, so that the mirrors of removed legs are handled.
  std::vector<int64_t> touched = QTRY(splits::sync_split_leg_mirrors(conn, in.id, lines, legs, old_legs));
  sides.leg_accounts.insert(sides.leg_accounts.end(), touched.begin(), touched.end());
  // Counted from the lines actually stored, so an empty list turns the flag off.
  QTRY(conn.execute(
      "UPDATE transactions SET has_splits = (SELECT COUNT(*) > 0 FROM transaction_splits WHERE "
      "transaction_id = ?1) WHERE id = ?1",
      {in.id}));
  return {};
}

// Only a row whose peer points back at it is one side of a pair; a leg
// mirror points at its split parent, which points at nothing.
Result<void> sync_pair_peer(db::Connection& conn, const UpdateTransaction& in, const RowFacts& row,
                            UpdatedSides& sides) {
  if (!row.transfer_transaction_id) return {};
  const int64_t peer_id = *row.transfer_transaction_id;
  auto back = QTRY(conn.query_optional("SELECT transfer_transaction_id FROM transactions WHERE id = ?1", {peer_id},
                                       [](const db::Row& r) { return r.get<std::optional<int64_t>>(0); }));
  // Two cases end here: no row has the peer's id, or it points elsewhere or at nothing. With a
  // pair 10 and 11, editing 10 finds 11 pointing at 10 and goes on; a leg mirror finds its parent
  // pointing at nothing and stops.
  if (!back || *back != in.id) return {};
  // Category and status are not carried over, so each side of a pair keeps its own status.
  SetList set;
  if (in.date) set.add("date", *in.date);
  if (in.payee) set.add("payee", *in.payee);
  if (in.memo.given) set.add("memo", in.memo.value);
  if (in.check_number.given) set.add("check_number", in.check_number.value);
  // The sides of a pair hold opposite amounts: -40 here becomes 40 there.
  if (in.amount) set.add("amount", -*in.amount);
  if (set.empty()) return {};
  db::Params values = set.values;
  values.emplace_back(peer_id);
  QTRY(conn.execute(set.statement("WHERE id = ?"), values));
  sides.peer_account = QTRY(conn.query_row("SELECT account_id FROM transactions WHERE id = ?1", {peer_id},
                                           [](const db::Row& r) { return r.get<int64_t>(0); }));
  return {};
}

Result<void> sync_leg_headers(db::Connection& conn, const UpdateTransaction& in, UpdatedSides& sides) {
  // With lines given, replace_lines has already synced the mirrors.
  if (in.splits) return {};
  // Memo and amount are left out. A split row's amount cannot change without new lines, as
  // check_guards refuses it.
  SetList set;
  if (in.date) set.add("date", *in.date);
  if (in.payee) set.add("payee", *in.payee);
  if (in.check_number.given) set.add("check_number", in.check_number.value);
  if (set.empty()) return {};
  db::Params values = set.values;
  values.emplace_back(in.id);
  // For a row without linked legs the subquery is empty and nothing is updated. The parent's id is
  // bound last, after the SET values.
  QTRY(conn.execute(set.statement("WHERE id IN (SELECT transfer_transaction_id FROM transaction_splits "
                                  "WHERE transaction_id = ? AND transfer_transaction_id IS NOT NULL)"),
                    values));
  auto accounts = QTRY(conn.query_map(
      "SELECT DISTINCT m.account_id FROM transaction_splits s "
      "JOIN transactions m ON m.id = s.transfer_transaction_id WHERE s.transaction_id = ?1",
      {in.id}, [](const db::Row& r) { return r.get<int64_t>(0); }));
  sides.leg_accounts.insert(sides.leg_accounts.end(), accounts.begin(), accounts.end());
  return {};
}

// The checks and writes of update_transaction inside its transaction.
Result<UpdatedSides> update_transaction_in(db::Connection& conn, const UpdateTransaction& in) {
  // Memo and status are not in this list, so a leg mirror may still have those two edited
  // directly.
  const bool edits_header =
      in.date || in.payee || in.category_id.given || in.amount || in.check_number.given || in.splits;
  if (edits_header) {
    if (auto parent_account = QTRY(splits::split_leg_parent_account(conn, in.id))) {
      return AppError::validation(
          fmt::format("This is one side of a split transaction in '{}'. Edit it there.", *parent_account));
    }
  }
  auto row = QTRY(read_facts(conn, in.id));
  if (!row) return AppError::not_found(fmt::format("Transaction {} not found", in.id));
  QTRY(check_guards(in, *row));
  SetList set = QTRY(build_row_set(in, *row));
  // A call that gives only split lines has nothing to set here and goes straight on to them.
  if (!set.empty()) {
    db::Params values = set.values;
    values.emplace_back(in.id);
    QTRY(conn.execute(set.statement("WHERE id = ?"), values));
  }
  UpdatedSides sides;
  sides.account_id = row->account_id;
  // Has to follow the UPDATE above, since the sum check reads the amount back from the row.
  if (in.splits) QTRY(replace_lines(conn, in, *row, sides));
  QTRY(sync_pair_peer(conn, in, *row, sides));
  QTRY(sync_leg_headers(conn, in, sides));
  return sides;
}

}  // namespace

Result<Transaction> update_transaction(const db::Database& db, const UpdateTransaction& input) {
  UpdatedSides sides;
  {
    // The block ends this span before the recalculation starts, which is why sides is declared
    // outside it.
    logging::Span span("sql_update");
    sides = QTRY(db::with_transaction(db, [&](db::Connection& conn) { return update_transaction_in(conn, input); }));
  }
  QTRY(recalculate_touched(db, sides.account_id, sides.peer_account, std::move(sides.leg_accounts)));
  logging::Span span("fetch_result", kLogTarget);
  // Fetched after the recalculation, so the answer shows the row as that left it.
  return get_transaction(db, input.id);
}

}  // namespace quillora::services::transactions
