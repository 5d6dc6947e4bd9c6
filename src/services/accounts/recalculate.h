// Balance recalculation as the account operations use it, and the sweep over
// every account that runs at each unlock.
//
// Why the sweep: balance_through_today counts rows dated up to the day of
// the account's last recalculation, so a future-dated row whose day has come
// stays out of it until something recalculates the account. Recalculating
// every account at unlock keeps it right; the calculator writes only rows
// whose running balance changed, so an unchanged ledger costs one read pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "error/result.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::accounts {

// recalculate_account for one account. Takes the writer itself: never call
// it while holding the writer connection.
Result<void> recalculate(const db::Database& db, int64_t account_id);

struct RecalculationSweep {
  size_t accounts = 0;  // accounts found
  size_t failed = 0;    // of them, accounts whose recalculation failed
};

// Recalculates every account in id order, each in its own transaction. An
// account that fails is logged as a warning and the sweep goes on; a failure
// to list the accounts is logged too. Never fails its caller: a background
// chore of the unlock (run it after the automatic entry of due bills, with
// no connection lock held).
RecalculationSweep recalculate_all_accounts(const db::Database& db);

}  // namespace quillora::services::accounts
