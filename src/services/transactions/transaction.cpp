/*
 * Loads transactions and their split lines into plain structs, and holds the test for a pending
 * import. A transaction's columns are read by name, so their order in the query is free, while
 * split lines are read by position and depend on the order of their SELECT. The Database variants
 * obtain a connection and pass the work to the query functions.
 */
#include "services/transactions/transaction.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row.h"

namespace quillora::services::transactions {
namespace {

// A text column that may be missing, NULL or of another kind: all read as none.
std::optional<std::string> lenient_text(const db::Row& row, std::string_view name) {
  // Only a ConversionError turns into none; any other exception still reaches the caller.
  try {
    return row.get<std::optional<std::string>>(name);
  } catch (const db::ConversionError&) {
    return std::nullopt;
  }
}

// The account name comes from the mirror's account when there is one, so a renamed account shows
// its present name; otherwise the name stored on the line is used. LEFT JOINs keep lines without a
// category or transfer. Reordering the columns means renumbering the reads in
// query_transaction_splits.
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

// All three conditions must hold: an imported row without a bank id is not pending, while an empty
// but present id counts as one. The queries in register_query.cpp and status.cpp spell out the
// same rule in SQL, so a change here must be made there too.
bool is_pending_import(std::string_view source, std::string_view status,
                       const std::optional<std::string>& bank_transaction_id) {
  return source == "imported" && status == "uncleared" && bank_transaction_id.has_value();
}

Transaction map_transaction_row(const db::Row& row) {
  Transaction t;
  t.status = row.get<std::string>("status");
  // Callers never see "reconciled" in a mapped row. Code that needs the difference must read the
  // column itself, as write_transaction_status does.
  if (t.status == "reconciled") t.status = "cleared";
  t.id = row.get<int64_t>("id");
  t.account_id = row.get<int64_t>("account_id");
  t.date = row.get<std::string>("date");
  t.payee = row.get<std::string>("payee");
  t.category_id = row.get<std::optional<int64_t>>("category_id");
  t.category_name = lenient_text(row, "category_name");
  t.memo = row.get<std::optional<std::string>>("memo");
  t.amount = row.get<double>("amount");
  t.balance_after = row.get<std::optional<double>>("balance_after");
  t.check_number = row.get<std::optional<std::string>>("check_number");
  t.source = row.get<std::string>("source");
  t.bank_transaction_id = row.get<std::optional<std::string>>("bank_transaction_id");
  t.matched_to_id = row.get<std::optional<int64_t>>("matched_to_id");
  t.recurring_bill_id = row.get<std::optional<int64_t>>("recurring_bill_id");
  t.transfer_transaction_id = row.get<std::optional<int64_t>>("transfer_transaction_id");
  t.transfer_account_name = lenient_text(row, "transfer_account_name");
  t.has_splits = row.get<int64_t>("has_splits") != 0;
  t.created_at = row.get<std::string>("created_at");
  t.updated_at = row.get<std::string>("updated_at");
  return t;
}

// An unknown id becomes a not-found error here, whereas query_transaction_splits returns an empty
// list for one.
Result<Transaction> query_transaction(db::Connection& conn, int64_t id) {
  auto found = QTRY(conn.query_optional(kTransactionByIdSql, {id}, map_transaction_row));
  if (!found) return AppError::not_found(fmt::format("Transaction {} not found", id));
  return std::move(*found);
}

Result<std::vector<TransactionSplit>> query_transaction_splits(db::Connection& conn, int64_t transaction_id) {
  return conn.query_map(kSplitsSql, {transaction_id}, [](const db::Row& r) {
    TransactionSplit s;
    s.id = r.get<int64_t>(0);
    s.transaction_id = r.get<int64_t>(1);
    s.category_id = r.get<std::optional<int64_t>>(2);
    s.category_name = r.get<std::optional<std::string>>(3);
    s.amount = r.get<double>(4);
    s.memo = r.get<std::optional<std::string>>(5);
    s.sort_order = r.get<int32_t>(6);
    s.transfer_transaction_id = r.get<std::optional<int64_t>>(7);
    s.transfer_account_name = r.get<std::optional<std::string>>(8);
    s.transfer_account_id = r.get<std::optional<int64_t>>(9);
    return s;
  });
}

Result<Transaction> get_transaction(const db::Database& db, int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_transaction(conn, id); });
}

Result<std::vector<TransactionSplit>> get_transaction_splits(const db::Database& db, int64_t transaction_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_transaction_splits(conn, transaction_id); });
}

}  // namespace quillora::services::transactions
