/*
 * Loads register rows and split lines by id and turns them into records. The functions that take a
 * Database borrow a connection and pass it to their query counterparts, which code already holding
 * a connection can call directly. Rows go through TransactionReader, which reads the strict
 * columns first, then adjusts the status and fills the two lenient names.
 */
#include "services/register/transactions/transaction.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row.h"
#include "db/row_record.h"

namespace quillora::services::transactions {
namespace {

// The position of the column `name`, or -1 when the statement has none.
int column_or_none(const db::Row& row, std::string_view name) {
  // index_of reports a missing column by throwing, which is turned into -1 here so that the lookup
  // result can be cached as a plain number.
  try {
    return row.index_of(name);
  } catch (const db::ConversionError&) {
    return -1;
  }
}

// A text column that may be missing (-1), NULL or of another kind: all read
// as none. Assigned in place, keeping the member's buffer.
void read_lenient_text(const db::Row& row, int index, std::optional<std::string>& out) {
  if (index < 0) {
    out.reset();
    return;
  }
  try {
    db::read_text_into(row, index, out);
  } catch (const db::ConversionError&) {
    out.reset();
  }
}

// The left joins keep lines that have no category or no linked transfer. For a linked leg the
// current name of the mirror's account wins over the name stored on the line.
const std::string kSplitsSql = fmt::format(
    "SELECT s.id, s.transaction_id, s.category_id, c.name AS category_name, "
    "s.amount, s.memo, s.sort_order, s.transfer_transaction_id, "
    "COALESCE(a2.name, s.transfer_account_name) AS transfer_account_name, "
    "mirror.account_id AS transfer_account_id "
    "FROM transaction_splits s "
    "LEFT JOIN categories c ON s.category_id = c.id "
    "LEFT JOIN transactions mirror ON mirror.id = s.transfer_transaction_id "
    "LEFT JOIN accounts a2 ON a2.id = mirror.account_id "
    "WHERE s.transaction_id = ?1 "
    "ORDER BY s.sort_order ASC");

const std::string kTransactionByIdSql =
    fmt::format("SELECT {} FROM transactions t {} WHERE t.id = ?1", kTransactionColumns, kTransactionJoins);

}  // namespace

// Must stay in step with kPendingImportPredicate and kNotPendingClause, which state the same rule
// in SQL. Only the presence of a bank id counts, so an empty string still qualifies.
bool is_pending_import(std::string_view source, std::string_view status,
                       const std::optional<std::string>& bank_transaction_id) {
  return source == "imported" && status == "uncleared" && bank_transaction_id.has_value();
}

// Takes the two names out of the strict record read; fill() reads them itself.
TransactionReader::TransactionReader()
    : read_{{"categoryName", db::kNotAColumn}, {"transferAccountName", db::kNotAColumn}} {}

Transaction TransactionReader::operator()(const db::Row& row) const {
  Transaction t;
  fill(row, t);
  return t;
}

void TransactionReader::fill(const db::Row& row, Transaction& t) const {
  read_.fill(row, t);
  // The stored value is lost here, so code that must tell 'reconciled' from 'cleared' has to read
  // the column itself.
  if (t.status == "reconciled") t.status = "cleared";
  // Found by name at the first row, as the record's own columns are.
  if (!names_found_) {
    // The positions, including -1 for absent, are kept for every later row, so a reader must not
    // be reused on a statement with other columns.
    category_name_ = column_or_none(row, "category_name");
    transfer_account_name_ = column_or_none(row, "transfer_account_name");
    names_found_ = true;
  }
  read_lenient_text(row, category_name_, t.category_name);
  read_lenient_text(row, transfer_account_name_, t.transfer_account_name);
}

Result<Transaction> query_transaction(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kTransactionByIdSql, {id}, TransactionReader()));
  if (!found) return AppError::not_found(fmt::format("Transaction {} not found", id));
  return std::move(*found);
}

Result<std::vector<TransactionSplit>> query_transaction_splits(db::Connection& conn, int64_t transaction_id) {
  // An id that names no transaction also gives an empty list, not the error query_transaction
  // returns.
  return conn.query_map(kSplitsSql, {transaction_id}, db::RecordReader<TransactionSplit>());
}

Result<Transaction> get_transaction(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_transaction(conn, id); });
}

Result<std::vector<TransactionSplit>> get_transaction_splits(const db::Database& db, int64_t transaction_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_transaction_splits(conn, transaction_id); });
}

}  // namespace quillora::services::transactions
