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

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::transactions {

// Ids per UPDATE of bulk_set_status, well under the engine's parameter limit.
inline constexpr size_t kBulkStatusChunk = 500;

// The command set_transaction_status: checks the status before it needs the
// ledger, writes it, answers the row; "Not found: Transaction {} not found"
// when no row has `id`.
Result<Transaction> set_transaction_status(db::LazyDatabase ledger, int64_t id, const std::string& status);

// The command bulk_set_status: checks the status and answers an empty list
// with 0, both before it needs the ledger; then one transaction over the
// distinct ids, in chunks; returns the rows changed (missing ids and pending
// imports not counted).
Result<int64_t> bulk_set_status(db::LazyDatabase ledger, const std::vector<int64_t>& ids, const std::string& status);

}  // namespace quillora::services::transactions
