// Deleting a register row with everything that exists only because of it:
// the other side of a linked pair and the mirrors of its split legs. An
// occurrence override that entered the row or its peer is marked skipped.
// A leg mirror is never deleted on its own (only with its parent).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

struct DeletedSides {
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;
  std::vector<int64_t> leg_accounts;  // in the order found, repeats possible
};

// The deletion, in one transaction; nothing changes on any failure.
Result<DeletedSides> delete_transaction_tx(const db::Database& db, int64_t id);

// delete_transaction_tx, then the row's, the peer's and the mirrors' accounts
// are recalculated.
Result<void> run_delete_transaction(const db::Database& db, int64_t id);

}  // namespace quillora::services::transactions
