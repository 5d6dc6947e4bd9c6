// Keeps an account's derived money values in step with its register:
//  (1) every counted row's `balance_after` is the running sum of the counted
//      rows up to it in register order (date, inflows and zero amounts
//      before outflows, then id);
//  (2) `current_balance` is the sum over all counted rows, and
//      `balance_through_today` the sum over those dated on or before today;
//  (3) an investment account with holdings is valued by them instead: both
//      balances are the sum of its holdings' market_value, while the rows'
//      `balance_after` stay transaction sums.
// Counted rows are all rows but pending imports (source 'imported', status
// 'uncleared', with a bank transaction id); a pending row's `balance_after`
// is left as it is.
//
// Every call is one transaction on the writer: all of its changes commit, or
// none. It locks the writer itself, so a caller must hold no connection lock
// (the writer mutex is not re-entrant): call it after your own write commits.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}

namespace quillora::services::balance_calculator {

// Recalculates `account_id` as of today's local date. Idempotent: a second
// call with nothing changed rewrites no `balance_after` and only refreshes
// the account's `updated_at`. An id with no account fails with the Database
// error "Query returned no rows" and changes nothing.
Result<void> recalculate_account(const db::Database& db, int64_t account_id);

// The same recalculation with `today` ("%Y-%m-%d") given.
Result<void> update_balances(const db::Database& db, int64_t account_id, std::string_view today);

// The accounts for which update_balances(id, today) would change a value: a
// counted row's `balance_after` or either account balance differs from what
// it computes, compared exactly. Reads every row once in table order and
// orders them here, far cheaper than one register-order query per account.
// Only reads, on a connection the caller holds (any role).
Result<std::vector<int64_t>> stale_accounts(db::Connection& conn, std::string_view today);

}  // namespace quillora::services::balance_calculator
