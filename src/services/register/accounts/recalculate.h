// Balance recalculation as the account operations use it, and the sweep over
// the unlock's sweep over every account.
//
// Why the sweep: balance_through_today counts rows dated up to the day of
// the account's last recalculation, so a future-dated row whose day has come
// stays out of it until something recalculates the account (as does a
// recalculation lost to a crash after its change committed). The unlock
// finds the stale accounts with one read of every row and recalculates those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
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

// The accounts whose stored balances differ from what a recalculation as of
// today would write, judged by one read of every row on `conn` (any role):
// at unlock, the reader whose cache the integrity check has just filled, so
// an unchanged ledger is read once more from memory and written not at all.
Result<std::vector<int64_t>> stale_accounts(db::Connection& conn);

// Recalculates the given accounts in order, each in its own transaction; a
// failure is logged and the rest go on, as in recalculate_all_accounts.
RecalculationSweep recalculate_accounts(const db::Database& db, const std::vector<int64_t>& ids);

}  // namespace quillora::services::accounts
