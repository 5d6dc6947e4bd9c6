// Turning an ordinary row into one side of a linked transfer pair, and
// undoing a transfer on a row. Split legs are not handled here: they change
// only through their parent's split lines. The row named always survives;
// unconverting a pair deletes the other side, unless that side came from a
// bank download or records a scheduled bill payment.
#pragma once

#include <cstdint>
#include <optional>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::transfers {

struct Converted {
  int64_t account_id = 0;
  int64_t mirror_id = 0;
};

// Creates the other side in `target_account_id` (same date, payee, memo and
// status, the amount negated, 'manual'), links both ways, clears the row's
// category. One transaction.
Result<Converted> convert_to_transfer_tx(const db::Database& db, int64_t transaction_id, int64_t target_account_id);

// convert_to_transfer_tx, then the row's and the target's accounts are recalculated.
Result<void> run_convert_to_transfer(const db::Database& db, int64_t transaction_id, int64_t target_account_id);

struct Unconverted {
  enum class Case { kPeerDeleted, kNameCleared, kDanglingCleared };
  Case what = Case::kNameCleared;
  int64_t account_id = 0;
  std::optional<int64_t> peer_account;  // kPeerDeleted only
};

Result<Unconverted> unconvert_transfer_tx(const db::Database& db, int64_t transaction_id);

// unconvert_transfer_tx; only when the peer was deleted are the row's account
// and (when it differs) the peer's recalculated.
Result<void> run_unconvert_transfer(const db::Database& db, int64_t transaction_id);

}  // namespace quillora::services::transfers
