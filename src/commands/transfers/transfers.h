// Bodies of convert_to_transfer and unconvert_transfer.
#pragma once

#include <cstdint>

#include "error/result.h"
#include "services/transactions/transaction.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::transfers {

// Answers the converted row (not the new other side).
Result<services::transactions::Transaction> convert_to_transfer(std::int64_t transaction_id,
                                                                std::int64_t target_account_id,
                                                                state::AppState& state);
// Answers the row as it now stands.
Result<services::transactions::Transaction> unconvert_transfer(std::int64_t transaction_id, state::AppState& state);

}  // namespace quillora::commands::transfers
