// Entering a transaction by hand, in one of three shapes: a plain row, a
// transfer pair (the row and its mirror in the target account, linked both
// ways, neither with a category), or a split transaction whose lines may
// carry transfer legs. Created rows are 'manual' with no bank id, so they are
// never pending imports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"
#include "services/splits/split_lines.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

struct NewTransactionInput {
  int64_t account_id = 0;
  std::string date;   // a calendar date "%Y-%m-%d"
  std::string payee;  // tested trimmed, stored as received
  std::optional<int64_t> category_id;  // plain rows only
  std::optional<std::string> memo;
  double amount = 0;
  std::optional<std::string> check_number;
  std::optional<std::string> status;  // none = "uncleared"
  std::vector<splits::SplitLine> splits;
  std::optional<int64_t> transfer_to_account_id;
};

// The checks made before the ledger is touched, in order: payee, date
// (required, then a calendar date), status, transfer with split lines.
Result<void> validate_new_transaction(const NewTransactionInput& input);

// Accounts written by insert_transaction_tx besides the row's own.
struct CreatedSides {
  int64_t id = 0;
  std::optional<int64_t> peer_account;
  std::optional<int64_t> mirror_id;  // the transfer pair's other row
  std::vector<int64_t> leg_accounts;  // one per mirror inserted
};

// The write, in one transaction; nothing stays on any failure.
Result<CreatedSides> insert_transaction_tx(const db::Database& db, const NewTransactionInput& input);

// Validates, writes, recalculates the touched accounts. Returns the new id
// (the row in account_id for a transfer). A failing recalculation is
// returned although the row stays created.
Result<int64_t> run_create_transaction(const db::Database& db, const NewTransactionInput& input);

}  // namespace quillora::services::transactions
