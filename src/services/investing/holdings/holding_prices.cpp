/*
 * Puts new prices on held positions and lets the cash sleeve absorb the change in value.
 * set_holding_price and import_holding_prices check their input first, then share
 * apply_holding_prices, which updates the holdings and the cash row inside one transaction.
 * Account balances are recalculated after that transaction, from the values it wrote. The counts
 * it returns tell the callers how many rows took effect.
 */
#include "services/investing/holdings/holding_prices.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/money_bound.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/investing/holdings/cash_sleeve.h"
#include "services/investing/holdings/symbol.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::holdings {
namespace {

constexpr std::string_view kNegativePrice = "Price must not be negative";

struct PricedHolding {
  std::int64_t id = 0;
  double shares = 0;
  double market_value = 0;
};

}  // namespace

Result<PriceApplication> apply_holding_prices(const db::Database& db, std::int64_t account_id,
                                              const std::vector<PriceRow>& rows, std::string_view source,
                                              std::optional<PriceArgument> argument) {
  const PriceApplication counts = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<PriceApplication> {
    const bool exists = QTRY(conn.query_row("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {account_id},
                                            [](const db::Row& r) { return r.get<bool>(0); }));
    // Without this check an unknown account would look like one that holds none of the symbols,
    // with its rows merely counted as skipped.
    if (!exists) return AppError::not_found(fmt::format("Account {} not found", account_id));
    PriceApplication out;
    const std::string today = platform::local_today();
    double delta = 0;
    for (const PriceRow& row : rows) {
      auto symbol = normalize_symbol(row.symbol);
      // A symbol that cannot be normalised counts as not held, and the remaining rows still go on.
      if (!symbol.ok()) {
        ++out.skipped_not_held;
        continue;
      }
      // Each lookup sees what the previous row wrote, so a symbol listed
      // twice keeps the later price and the delta stays exact.
      const auto held = QTRY(conn.query_optional(
          "SELECT id, shares, market_value FROM holdings WHERE account_id = ?1 AND symbol = ?2 AND source <> 'cash'",
          {account_id, symbol.value()},
          [](const db::Row& r) { return PricedHolding{r.get<std::int64_t>(0), r.get<double>(1), r.get<double>(2)}; }));
      if (!held) {
        ++out.skipped_not_held;
        continue;
      }
      const double market_value = held->shares * row.price;
      if (!db::within_money_bound(market_value)) {
        // With an argument given, a value out of range ends the whole call with an error naming
        // that command and key. Without one, only this row is passed over, and it is counted with
        // those not held.
        if (argument) return AppError::message(db::money_out_of_range(argument->command, argument->key));
        ++out.skipped_not_held;
        continue;
      }
      QTRY(conn.execute(
          "UPDATE holdings SET price = ?1, market_value = ?2, price_as_of = ?3, source = ?4, "
          "updated_at = datetime('now') WHERE id = ?5",
          {row.price, market_value, row.as_of ? *row.as_of : today, source, held->id}));
      // The difference is taken from the value just read. 10 shares worth 100 priced at 12 add 20;
      // a second row for the symbol at 11 adds 110 - 120 = -10, and the sum of 10 is the true
      // change from 100 to 110.
      delta += market_value - held->market_value;
      ++out.updated;
    }
    // One net movement after the loop, on the same connection, so the cash row changes in the same
    // transaction as the prices. Gains and losses that cancel out leave it untouched.
    QTRY(absorb_price_change(conn, account_id, delta));
    return out;
  }));
  // An empty list or one with no held symbol still gets here, so the balance is recalculated even
  // when updated is 0.
  QTRY(balance_calculator::recalculate_account(db, account_id));
  logging::info(kLogTarget, "Applied holding prices account_id={} updated={} skipped_not_held={} source={}",
                account_id, counts.updated, counts.skipped_not_held, logging::kind(source));
  return counts;
}

Result<Holding> set_holding_price(const db::Database& db, std::int64_t account_id, const std::string& symbol,
                                  db::Money price, const std::optional<std::string>& as_of) {
  // Normalised up front because the error text and the final lookup need the same spelling that
  // the update matches.
  const std::string normalized = QTRY(normalize_symbol(symbol));
  // Price dates are compared as text: only a real date sorts as one.
  if (as_of) QTRY(transactions::validate_calendar_date(*as_of));
  if (price < 0) return AppError::validation(std::string(kNegativePrice));
  const PriceApplication counts = QTRY(apply_holding_prices(db, account_id, {PriceRow{normalized, price, as_of}},
                                                            "csv", PriceArgument{"set_holding_price", "price"}));
  // A value out of range has already come back as an error, because an argument is passed, so a
  // count of 0 is left to mean that the symbol is not held.
  if (counts.updated == 0) return AppError::validation(fmt::format("You do not hold {} in this account", normalized));
  // Read back after the update and the recalculation, so the caller gets the row as stored.
  return db::with_conn(db,
                       [&](db::Connection& conn) { return get_holding_by_symbol(conn, account_id, normalized); });
}

Result<PriceImportSummary> import_holding_prices(const db::Database& db, std::int64_t account_id,
                                                 const std::vector<PriceRow>& rows) {
  // All rows are checked before the first write, which is what lets the messages say that no
  // prices were changed. The first bad row ends the import, its date tested before its price, and
  // rows are numbered from 1. A price of 0 passes.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].as_of && !transactions::is_calendar_date(*rows[i].as_of)) {
      return AppError::validation(fmt::format(
          "Row {}: Invalid date: {} (expected YYYY-MM-DD). No prices were changed.", i + 1, *rows[i].as_of));
    }
    if (rows[i].price < 0) {
      return AppError::validation(fmt::format("Row {}: {}. No prices were changed.", i + 1, kNegativePrice));
    }
  }
  const PriceApplication counts =
      QTRY(apply_holding_prices(db, account_id, rows, "csv", PriceArgument{"import_holding_prices", "rows"}));
  return PriceImportSummary{counts.updated, counts.skipped_not_held};
}

}  // namespace quillora::services::holdings
