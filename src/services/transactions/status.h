// Setting a row's status, one by one or in bulk. Only the status and
// updated_at change; nothing else is touched, not even the other side of a
// transfer.
//
// Pending imports are left to the import review: setting a status on one is
// refused (bulk: skipped). A change that makes an accepted-as-is imported row
// pending again (back to 'uncleared' with a bank id) takes it out of the
// balances, so its account is recalculated; no other status change moves
// money.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

// Ids per UPDATE of bulk_set_status, well under the engine's parameter limit.
inline constexpr size_t kBulkStatusChunk = 500;

// Checks the status, writes it; "Not found: Transaction {} not found" when
// no row has `id`.
Result<void> write_transaction_status(const db::Database& db, std::string_view status, int64_t id);

// Checks the status; then one transaction over the distinct ids, in chunks;
// returns the rows changed (missing ids and pending imports not counted).
// The caller answers an empty list with 0 before it needs the ledger.
Result<int64_t> bulk_set_status_tx(const db::Database& db, const std::vector<int64_t>& ids, std::string_view status);

}  // namespace quillora::services::transactions
