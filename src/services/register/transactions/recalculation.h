// Balance recalculation after a register write, in the one order every write
// uses: the row's own account, then its transfer peer's, then the accounts of
// split-leg mirrors ascending without repeats. Runs after the write committed
// and with no connection held (the calculator takes the writer itself). The
// first failure is returned and the accounts after it are left as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transactions {

// Sorts `ids` ascending and drops repeats.
std::vector<int64_t> sorted_unique(std::vector<int64_t> ids);

// Recalculates each of `ids` in the order given.
Result<void> recalculate_each(const db::Database& db, const std::vector<int64_t>& ids);

// own, then peer (when any), then sorted_unique(legs).
Result<void> recalculate_touched(const db::Database& db, int64_t own_account, std::optional<int64_t> peer_account,
                                 std::vector<int64_t> leg_accounts);

}  // namespace quillora::services::transactions
