// Body of set_transaction_splits.
#pragma once

#include <cstdint>
#include <vector>

#include "commands/args.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::splits {

// Replaces every split line of the transaction (an empty list removes them)
// and recalculates the accounts of the leg mirrors written or removed.
Result<void> set_transaction_splits(std::int64_t transaction_id, const std::vector<NewSplit>& splits,
                                    state::AppState& state);

}  // namespace quillora::commands::splits
