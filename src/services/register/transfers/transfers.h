// Turning an ordinary row into one side of a linked transfer pair, and
// undoing a transfer on a row. Split legs are not handled here: they change
// only through their parent's split lines. The row named always survives;
// unconverting a pair deletes the other side, unless that side came from a
// bank download or records a scheduled bill payment.
#pragma once

#include <cstdint>
#include <string_view>

#include "error/result.h"
#include "services/register/transactions/transaction.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transfers {

// The log target of the transfer commands.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::transfers";

// The command convert_to_transfer: creates the other side in
// `target_account_id` (same date, payee, memo and status, the amount negated,
// 'manual'), links both ways, clears the row's category, in one transaction;
// then the row's and the target's accounts are recalculated. Answers the
// converted row (not the new other side).
Result<transactions::Transaction> convert_to_transfer(const db::Database& db, int64_t transaction_id,
                                                      int64_t target_account_id);

// The command unconvert_transfer, in one transaction; only when the peer was
// deleted are the row's account and (when it differs) the peer's
// recalculated. Answers the row as it now stands.
Result<transactions::Transaction> unconvert_transfer(const db::Database& db, int64_t transaction_id);

}  // namespace quillora::services::transfers
