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

// The command delete_transaction: the deletion in one transaction (nothing
// changes on any failure), then the row's, the peer's and the mirrors'
// accounts are recalculated.
Result<void> delete_transaction(const db::Database& db, int64_t id);

}  // namespace quillora::services::transactions
