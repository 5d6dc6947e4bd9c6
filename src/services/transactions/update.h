// Editing one register row in place. Only the fields given are written; the
// same transaction keeps the other side of a linked pair and the mirrors of
// split legs in step. A row's account never changes here.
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

// A field that may be left as is (outer none), cleared (inner none) or set.
template <class T>
using Clearable = std::optional<std::optional<T>>;

struct UpdateTransactionInput {
  int64_t id = 0;
  std::optional<std::string> date;  // none = leave
  std::optional<std::string> payee;
  Clearable<int64_t> category_id;
  Clearable<std::string> memo;
  std::optional<double> amount;
  Clearable<std::string> check_number;
  std::optional<std::string> status;
  std::optional<std::vector<splits::SplitLine>> splits;  // given = replace (empty removes)
};

struct UpdatedSides {
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;  // when the pair's other side was written
  std::vector<int64_t> leg_accounts;
};

// The checks and writes, in one transaction; nothing stays on any failure.
Result<UpdatedSides> update_transaction_tx(const db::Database& db, const UpdateTransactionInput& input);

// update_transaction_tx, then the row's account (always), the peer's and the
// legs' accounts are recalculated.
Result<void> run_update_transaction(const db::Database& db, const UpdateTransactionInput& input);

}  // namespace quillora::services::transactions
