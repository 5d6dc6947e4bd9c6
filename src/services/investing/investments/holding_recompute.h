// Keeps a symbol's holdings row in step with its recorded history.
//
// The investment transactions are the only history; a holdings row caches
// what the cost-basis engine makes of them (shares, price, market value,
// price date, cost basis). A row is one of three kinds, tested in order:
//  (1) the cash row (source 'cash'): never written here; trades against it fail;
//  (2) bank-owned (a remote holding id): only its cost basis is written, its
//      shares, price and value belong to the bank sync;
//  (3) user-owned (every other row): rewritten from the history, deleted
//      when the history becomes empty, created (source 'manual') when trades
//      arrive for a symbol the account does not hold.
// A cost basis of NULL means not tracked (no share-moving row), which is not
// the same as a tracked basis of 0.
//
// Every operation works on the connection handed in, inside the caller's
// write transaction; none begins, commits or rolls back, and none
// recalculates balances: the caller rolls back on an error, commits
// otherwise, then recalculates the account.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/investing/cost_basis/cost_basis.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::investments {

// Rewrites the symbol's holdings row from its whole history under `method`,
// moving the change in market value through the cash sleeve. `symbol` is
// normalized already and compared exactly. `fallback_price` prices the
// position when neither a trade nor the stored row gives a price (recording
// a trade passes its price; every other caller 0). A price observed before
// a later split is divided by that split's ratio and dated on it.
// `lost_share_moving` tells that the change took a share-moving row away
// from the symbol: a user-owned row then left with dividends only drops to
// 0 shares and value, where a position that never had trades keeps its own.
// Fails with "Validation error: Cannot record trades against the cash
// sleeve." for the cash row's symbol, writing nothing; else only in the
// Database form.
[[nodiscard]] Result<void> recompute_and_sync(db::Connection& conn, std::int64_t account_id, std::string_view symbol,
                                              cost_basis::CostBasisMethod method, double fallback_price,
                                              bool lost_share_moving = false);

// Before `split` (a stored row of the symbol) is deleted or changed: when
// the row's price is one a recompute divided by it (dated on a split, and
// no priced trade after it), the price is multiplied back and dated before
// the split, so the recompute that follows gives the position its value
// back instead of the old share count at the divided price.
[[nodiscard]] Result<void> restore_price_before_split(db::Connection& conn, std::int64_t account_id,
                                                      std::string_view symbol, const cost_basis::LotTxn& split);

// The account's method (exact text: "specific", "average", else Fifo). An id
// without an account fails with the Database error "Query returned no rows".
[[nodiscard]] Result<cost_basis::CostBasisMethod> read_cost_basis_method(db::Connection& conn,
                                                                         std::int64_t account_id);

// The symbol's rows, by date (as text) then id: the order the engine applies them.
[[nodiscard]] Result<std::vector<cost_basis::LotTxn>> load_lot_txns(db::Connection& conn, std::int64_t account_id,
                                                                    std::string_view symbol);

// Sets the row's cost basis to NULL; a row whose basis is NULL already keeps
// its updated_at.
[[nodiscard]] Result<void> clear_cached_cost_basis(db::Connection& conn, std::int64_t account_id,
                                                   std::string_view symbol);

// For a transaction of `txn_type` just taken from the symbol: when that type
// moves no shares and no history is left, clears the cached basis and
// answers true, telling the caller not to recompute the symbol (which would
// delete a user-owned row): a position whose last dividend goes stays, untracked.
[[nodiscard]] Result<bool> clear_basis_if_no_history(db::Connection& conn, std::int64_t account_id,
                                                     std::string_view symbol, std::string_view txn_type);

}  // namespace quillora::services::investments
