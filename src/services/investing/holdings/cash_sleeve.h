// The uninvested-cash row of an investment account (the cash sleeve) and the
// account check shared by every holding and trade write.
//
// An account that a bank reports (one holding with a remote id, or of source
// 'simplefin') keeps its reported value: a change in a position's market
// value moves through its cash row instead of changing the total. An account
// kept by hand has no cash row unless one exists already; its value follows
// its positions.
//
// Both operations work on the connection handed in, inside the caller's
// transaction; neither begins, commits nor rolls back, and neither
// recalculates balances.
#pragma once

#include <cstdint>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::holdings {

// Takes `amount` out of the account's cash row: positive when a position's
// market value grew, negative when it shrank. |amount| <= 1e-9 does nothing.
// A cash row left below half a cent is deleted; a bank-fed account without a
// cash row gets one holding -amount (from half a cent on); otherwise nothing.
// Fails only in the Database form.
[[nodiscard]] Result<void> adjust_cash_sleeve(db::Connection& conn, std::int64_t account_id, double amount);

// A change of price (not a trade) moved the account's positions by `delta`:
// only an account a bank reports keeps its total by moving it through the
// cash row. In any other account the value follows its positions, also when
// it holds a cash row (from an import or a transfer file), which stays as it is.
[[nodiscard]] Result<void> absorb_price_change(db::Connection& conn, std::int64_t account_id, double delta);

// Ok when the account exists and is of type "investment"; else
// "Validation error: Account {id} does not exist" or "Validation error:
// Holdings can only be added to investment accounts".
[[nodiscard]] Result<void> ensure_investment_account(db::Connection& conn, std::int64_t account_id);

}  // namespace quillora::services::holdings
