// Prices for the holdings of an account: one entered by hand, a list
// imported by the user, and (through apply_holding_prices) fetched quotes.
//
// A batch is written in one transaction: every holding it prices takes the
// batch's source ("csv" from the user, "quote" when fetched), the new market
// value is its stored shares x the price, and in an account a bank reports
// the sum of the changes moves through the cash sleeve once. The cash row is never priced. The account is
// recalculated after the commit, also when nothing was priced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"
#include "services/investing/holdings/holdings.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::holdings {

struct PriceApplication {
  std::int64_t updated = 0;           // holdings priced (a symbol listed twice counts twice)
  std::int64_t skipped_not_held = 0;  // rows with a blank symbol, one not held, or "$CASH"
};

// The command argument a batch's prices came in, which a market value past
// the money bound is refused under.
struct PriceArgument {
  std::string_view command;
  std::string_view key;
};

// Applies `rows` in order. A row without asOf is dated today; asOf is stored
// as given (callers that take dates from outside check them first). No such
// account is "Not found: Account {id} not found"; a database failure rolls
// the whole batch back. A row whose market value would pass the money bound
// refuses the batch under `argument`, or without one (fetched quotes) is
// skipped and counted with the rows not held.
Result<PriceApplication> apply_holding_prices(const db::Database& db, std::int64_t account_id,
                                              const std::vector<PriceRow>& rows, std::string_view source,
                                              std::optional<PriceArgument> argument = std::nullopt);

// The command set_holding_price: prices the account's holding of the
// normalized symbol (source "csv"), dated `as_of` (a real "%Y-%m-%d" date)
// or today, and answers it. A symbol the account does not hold is "You do
// not hold {symbol} in this account", with nothing priced; a price below 0
// is "Price must not be negative".
Result<Holding> set_holding_price(const db::Database& db, std::int64_t account_id, const std::string& symbol,
                                  db::Money price, const std::optional<std::string>& as_of);

// The command import_holding_prices: every row's asOf and price are checked
// first, and one that is not a real date or a price below 0 refuses the call
// with nothing written; then
// the rows are applied as one batch of source "csv".
Result<PriceImportSummary> import_holding_prices(const db::Database& db, std::int64_t account_id,
                                                 const std::vector<PriceRow>& rows);

}  // namespace quillora::services::holdings
