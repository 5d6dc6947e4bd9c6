// Deleting, reordering and adjusting whole accounts.
//
// Invariants kept by delete_account:
//  (1) No surviving row changes its amount or account, so no other account's
//      balances change and nothing is recalculated.
//  (2) A transfer whose other side was in the deleted account stays a
//      transfer: the surviving row or split leg loses its link and keeps the
//      deleted account's name (as it was at deletion) in transfer_account_name.
#pragma once

#include <cstdint>
#include <vector>

#include "error/result.h"
#include "services/register/accounts/account.h"

namespace quillora::services::accounts {

// The command delete_account: deletes the account with everything that
// belongs to it, in one transaction. "Account {} not found" when there is
// none; nothing changes then.
Result<void> delete_account(const db::Database& db, int64_t id);

// Refuses an empty list ("No accounts to reorder") and the first repeated id
// ("Duplicate account id in reorder: {id}"). Touches no database.
Result<void> ensure_unique_account_ids(const std::vector<int64_t>& ids);

// The command reorder_accounts: after ensure_unique_account_ids, gives each
// listed account its position (from 0) as sort_order, all or nothing: an id
// with no account fails with "Account {} does not exist".
Result<void> reorder_accounts(const db::Database& db, const std::vector<int64_t>& account_ids);

// Books the difference between `new_balance` and the account's balance
// through today as one cleared "Balance Adjustment" row dated today; returns
// it, or exactly 0 when it is within the 0.005 tolerance and nothing was
// booked. Only for investment accounts whose balance is not valued from
// holdings. Holds the writer across its read and insert.
Result<double> record_balance_adjustment(const db::Database& db, int64_t account_id, double new_balance);

// The command set_account_balance: record_balance_adjustment, then the
// recalculation after a booked adjustment (a failure is the command's error;
// the row stays), then the account.
Result<Account> set_account_balance(const db::Database& db, int64_t account_id, double new_balance);

}  // namespace quillora::services::accounts
