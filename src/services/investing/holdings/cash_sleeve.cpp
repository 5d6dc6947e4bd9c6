/*
 * Keeps a bank-reported account's total steady by booking the opposite of a position's change on
 * its cash row. adjust_cash_sleeve does the writing: it alters or deletes a row that exists, and
 * creates one only if is_bank_fed says so. absorb_price_change puts that same bank test in front,
 * so a price move leaves the cash of other accounts alone. The account type check stands apart and
 * only reads.
 */
#include "services/investing/holdings/cash_sleeve.h"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/connection.h"
#include "platform/calendar.h"
#include "services/investing/cost_basis/cost_basis.h"
#include "services/investing/holdings/symbol.h"

namespace quillora::services::holdings {
namespace {

// Below half a cent a sleeve is gone: no row is kept or made for it.
constexpr double kHalfCent = 0.005;

struct CashRow {
  std::int64_t id = 0;
  double market_value = 0;
};

// EXISTS yields one row even for an account without holdings, so query_row has a row to read and
// the answer is then false.
Result<bool> is_bank_fed(db::Connection& conn, std::int64_t account_id) {
  return conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM holdings WHERE account_id = ?1 "
      "AND (remote_holding_id IS NOT NULL OR source = 'simplefin'))",
      {account_id}, [](const db::Row& r) { return r.get<bool>(0); });
}

}  // namespace

Result<void> adjust_cash_sleeve(db::Connection& conn, std::int64_t account_id, double amount) {
  if (std::abs(amount) <= cost_basis::kShareThreshold) return {};
  const auto cash = QTRY(conn.query_optional(
      "SELECT id, market_value FROM holdings WHERE account_id = ?1 AND source = 'cash'", {account_id},
      [](const db::Row& r) { return CashRow{r.get<std::int64_t>(0), r.get<double>(1)}; }));
  if (cash) {
    // Tests the size of what would remain, so only a balance near zero is removed. With 100.00 in
    // the row, taking 99.996 leaves 0.004 and deletes it; taking 150 leaves -50, which is kept.
    if (std::abs(cash->market_value - amount) < kHalfCent) {
      QTRY(conn.execute("DELETE FROM holdings WHERE id = ?1", {cash->id}));
    } else {
      // Shares and market value move by the same amount because cash is priced at 1.0 a share.
      QTRY(conn.execute(
          "UPDATE holdings SET shares = shares - ?1, market_value = market_value - ?1, "
          "updated_at = datetime('now') WHERE id = ?2",
          {amount, cash->id}));
    }
    return {};
  }
  // Only an account a bank reports gets a sleeve made for it.
  const bool bank_fed = QTRY(is_bank_fed(conn, account_id));
  if (bank_fed && std::abs(amount) >= kHalfCent) {
    // ?3 fills both shares and market value, again at price 1.0. A position that grew by 50 gives
    // a new row of -50, which cancels the growth in the total.
    QTRY(conn.execute(
        "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, price_as_of, source, "
        "remote_holding_id) VALUES (?1, ?2, 'Uninvested cash', ?3, 1.0, ?3, ?4, 'cash', NULL)",
        {account_id, kCashSymbol, -amount, platform::local_today()}));
  }
  return {};
}

Result<void> absorb_price_change(db::Connection& conn, std::int64_t account_id, double delta) {
  if (std::abs(delta) <= cost_basis::kShareThreshold) return {};
  // Checked here as well because adjust_cash_sleeve changes an existing cash row without asking
  // whether a bank feeds the account.
  if (!QTRY(is_bank_fed(conn, account_id))) return {};
  return adjust_cash_sleeve(conn, account_id, delta);
}

Result<void> ensure_investment_account(db::Connection& conn, std::int64_t account_id) {
  const auto type = QTRY(conn.query_optional("SELECT account_type FROM accounts WHERE id = ?1", {account_id},
                                             [](const db::Row& r) { return r.get<std::string>(0); }));
  if (!type) return AppError::validation(fmt::format("Account {} does not exist", account_id));
  if (*type != "investment") return AppError::validation("Holdings can only be added to investment accounts");
  return {};
}

}  // namespace quillora::services::holdings
