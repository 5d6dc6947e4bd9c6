/*
 * Checks a new transaction, writes its rows in one write transaction and recalculates balances
 * once that has committed. The insert either hands over to the transfer-pair path or writes one
 * row and, when there are lines, its split rows and leg mirrors. Both paths report what they wrote
 * through a CreatedSides that outlives the write transaction; the log line, the recalculation and
 * the final read take their values from it.
 */
#include "services/register/transactions/create.h"

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::transactions {
namespace {

// Accounts written by insert_transaction_in besides the row's own.
struct CreatedSides {
  int64_t id = 0;
  // Set only for a transfer pair; plain and split rows leave it empty.
  std::optional<int64_t> peer_account;
  std::optional<int64_t> mirror_id;  // the transfer pair's other row
  // Two legs to one account put it here twice; recalculate_touched drops the repeat.
  std::vector<int64_t> leg_accounts;  // one per mirror inserted
};

// Has static lifetime so that split_lines can return a reference even when the input has no list.
const std::vector<splits::NewSplit> kNoSplits;

const std::vector<splits::NewSplit>& split_lines(const NewTransaction& in) {
  return in.splits ? *in.splits : kNoSplits;
}

// The two rows point at each other, so the first goes in unlinked, the second is inserted with the
// first's id, and an update then closes the loop.
Result<void> insert_transfer_pair(db::Connection& conn, const NewTransaction& in, const std::string& status,
                                  CreatedSides& sides) {
  const int64_t target = *in.transfer_to_account_id;
  if (target == in.account_id) return AppError::validation("Cannot transfer to the same account");
  QTRY(conn.execute(
      "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'manual')",
      {in.account_id, in.date, in.payee, in.memo, in.amount, in.check_number, status}));
  const int64_t row_id = conn.last_insert_rowid();
  // An entry of -50 puts +50 in the target account. The check number stays on the entered row
  // only.
  QTRY(conn.execute(
      "INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, transfer_transaction_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'manual', ?7)",
      {target, in.date, in.payee, in.memo, -in.amount, status, row_id}));
  const int64_t mirror_id = conn.last_insert_rowid();
  QTRY(conn.execute("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {mirror_id, row_id}));
  sides.id = row_id;
  sides.mirror_id = mirror_id;
  sides.peer_account = target;
  return {};
}

Result<void> insert_transaction_in(db::Connection& conn, const NewTransaction& in, CreatedSides& sides) {
  const std::string status = in.status.value_or("uncleared");
  if (in.transfer_to_account_id) {
    return insert_transfer_pair(conn, in, status, sides);
  }
  const std::vector<splits::NewSplit>& lines = split_lines(in);
  const bool split = !lines.empty();
  QTRY(conn.execute(
      "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, "
      "source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'manual')",
      {in.account_id, in.date, in.payee, split ? std::nullopt : in.category_id, in.memo, in.amount,
       in.check_number, status}));
  sides.id = conn.last_insert_rowid();
  if (!split) return {};
  // The parent row is already inserted here, so a refusal relies on the caller's transaction being
  // rolled back. Lines of 60.00 and 39.99 against 100.00 are refused: they are 0.01 off, above the
  // 0.005 tolerance.
  QTRY(splits::check_split_sum(lines, in.amount));
  const std::vector<splits::Leg> legs = QTRY(splits::validate_split_lines(conn, in.account_id, lines));
  QTRY(splits::insert_split_rows(conn, sides.id, lines));
  QTRY(splits::write_orphan_leg_names(conn, sides.id, lines));
  const splits::ParentHeader header = QTRY(splits::read_parent_header(conn, sides.id));
  for (const splits::Leg& leg : legs) {
    // `legs` holds linked legs only, so a leg is matched to its line by position: with a category
    // line first and a leg second, the single leg has position 1.
    const splits::NewSplit& line = lines[leg.position];
    QTRY(splits::insert_split_leg_mirror(conn, sides.id, leg, header, line.amount, line.memo));
    sides.leg_accounts.push_back(leg.target_account_id);
  }
  QTRY(conn.execute("UPDATE transactions SET has_splits = 1 WHERE id = ?1", {sides.id}));
  return {};
}

}  // namespace

Result<void> validate_new_transaction(const NewTransaction& in) {
  if (platform::is_blank(in.payee)) return AppError::validation("Payee cannot be empty");
  if (in.date.empty()) return AppError::validation("Date is required");
  QTRY(validate_calendar_date(in.date));
  if (in.status) QTRY(validate_status(*in.status));
  // insert_transaction_in tests the transfer target first and would drop the lines silently if
  // both got through.
  if (in.transfer_to_account_id && !split_lines(in).empty()) {
    return AppError::validation(
        "A transfer cannot also have splits. Make one of its split lines a transfer instead.");
  }
  return {};
}

Result<Transaction> create_transaction(const db::Database& db, const NewTransaction& input) {
  QTRY(validate_new_transaction(input));
  CreatedSides sides;
  {
    logging::Span span("sql_insert");
    QTRY(db::with_transaction(db, [&](db::Connection& conn) { return insert_transaction_in(conn, input, sides); }));
    if (sides.mirror_id) {
      logging::info(kLogTarget, "Created transfer pair this_id={} other_id={}", sides.id, *sides.mirror_id);
    } else {
      logging::info(kLogTarget, "Created transaction transaction_id={}", sides.id);
    }
  }
  QTRY(recalculate_touched(db, input.account_id, sides.peer_account, sides.leg_accounts));
  logging::Span span("fetch_result", kLogTarget);
  return get_transaction(db, sides.id);
}

}  // namespace quillora::services::transactions
