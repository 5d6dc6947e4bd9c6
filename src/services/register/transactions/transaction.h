// The register's records and the reads that return them by id.
//
// Shapes of a transfer (every writer keeps them):
//  (1) linked pair: two rows in two accounts whose transfer_transaction_id
//      point at each other, opposite amounts, no category;
//  (2) named-only transfer: one row with only transfer_account_name set;
//  (3) split transfer leg: a split line whose transfer_transaction_id names a
//      leg mirror in the other account; the mirror's transfer_transaction_id
//      names the split parent, which itself points at nothing.
// A pending import (source 'imported', status 'uncleared', a bank id) is
// derived from those three columns every time; the reads here return it like
// any other row, the register list and balances leave it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/row_record.h"
#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::transactions {

// The log target of the register commands' spans and records.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::transactions";

// One register row. A stored 'reconciled' is reported as "cleared".
struct Transaction {
  static constexpr const char* kRecordName = "Transaction";
  int64_t id = 0;
  int64_t account_id = 0;
  std::string date;
  std::string payee;
  std::optional<int64_t> category_id;
  std::optional<std::string> category_name;  // the category's own name
  std::optional<std::string> memo;
  double amount = 0;  // negative = money out
  std::optional<double> balance_after;
  std::optional<std::string> check_number;
  std::string status;
  std::string source;
  std::optional<std::string> bank_transaction_id;
  std::optional<int64_t> matched_to_id;
  std::optional<int64_t> recurring_bill_id;
  std::optional<int64_t> transfer_transaction_id;
  std::optional<std::string> transfer_account_name;  // the linked row's account, else the stored name
  bool has_splits = false;
  std::string created_at;
  std::string updated_at;

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("balanceAfter", balance_after);
    v.required("checkNumber", check_number);
    v.required("status", status);
    v.required("source", source);
    v.required("bankTransactionId", bank_transaction_id);
    v.required("matchedToId", matched_to_id);
    v.required("recurringBillId", recurring_bill_id);
    v.required("transferTransactionId", transfer_transaction_id);
    v.required("transferAccountName", transfer_account_name);
    v.required("hasSplits", has_splits);
    v.required("createdAt", created_at);
    v.required("updatedAt", updated_at);
  }
};

// One line of a split transaction.
struct TransactionSplit {
  static constexpr const char* kRecordName = "TransactionSplit";
  int64_t id = 0;
  int64_t transaction_id = 0;
  std::optional<int64_t> category_id;
  std::optional<std::string> category_name;
  double amount = 0;
  std::optional<std::string> memo;
  int32_t sort_order = 0;
  std::optional<int64_t> transfer_transaction_id;  // the leg mirror of a linked leg
  std::optional<std::string> transfer_account_name;
  std::optional<int64_t> transfer_account_id;  // the leg mirror's account

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("transactionId", transaction_id);
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("amount", amount);
    v.required("memo", memo);
    v.required("sortOrder", sort_order);
    v.required("transferTransactionId", transfer_transaction_id);
    v.required("transferAccountName", transfer_account_name);
    v.required("transferAccountId", transfer_account_id);
  }
};

// The select list of every read that yields Transaction records, over
// "transactions t" with kTransactionJoins.
inline constexpr std::string_view kTransactionColumns =
    "t.id, t.account_id, t.date, t.payee, t.category_id, c.name AS category_name, "
    "t.memo, t.amount, t.balance_after, t.check_number, t.status, t.source, "
    "t.bank_transaction_id, t.matched_to_id, t.recurring_bill_id, t.transfer_transaction_id, "
    "COALESCE(other_acct.name, t.transfer_account_name) AS transfer_account_name, "
    "t.has_splits, "
    "t.created_at, t.updated_at";

inline constexpr std::string_view kTransactionJoins =
    "LEFT JOIN categories c ON t.category_id = c.id "
    "LEFT JOIN transactions other ON t.transfer_transaction_id = other.id "
    "LEFT JOIN accounts other_acct ON other.account_id = other_acct.id";

// The pending-import predicate over the bare table, as the review, the
// accept paths and the bank landing test it: a row waits in review exactly
// when this holds.
inline constexpr std::string_view kPendingImportPredicate =
    "source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL";

// The pending-import predicate negated, as the register writes it.
inline constexpr std::string_view kNotPendingClause =
    "NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL)";

// True for a row that waits in the pending-import review.
bool is_pending_import(std::string_view source, std::string_view status,
                       const std::optional<std::string>& bank_transaction_id);

// Reads Transaction records from the rows of one statement that selects
// kTransactionColumns, by column name. category_name and
// transfer_account_name are lenient (NULL, non-text or absent read as none);
// every other column is strict.
class TransactionReader {
 public:
  TransactionReader();
  Transaction operator()(const db::Row& row) const;
  // Reads the row into `t`, every field assigned, so one record can serve a
  // long walk's rows.
  void fill(const db::Row& row, Transaction& t) const;

 private:
  db::RecordReader<Transaction> read_;
  mutable bool names_found_ = false;
  mutable int category_name_ = -1;
  mutable int transfer_account_name_ = -1;
};

// The row with `id`; "Not found: Transaction {id} not found" when none.
Result<Transaction> query_transaction(db::Connection& conn, int64_t id);

// The split lines of `transaction_id` by sort_order; empty when none.
Result<std::vector<TransactionSplit>> query_transaction_splits(db::Connection& conn, int64_t transaction_id);

// The commands get_transaction and get_transaction_splits, through a reader
// connection of `db`.
Result<Transaction> get_transaction(const db::Database& db, int64_t id);
Result<std::vector<TransactionSplit>> get_transaction_splits(const db::Database& db, int64_t transaction_id);

}  // namespace quillora::services::transactions
