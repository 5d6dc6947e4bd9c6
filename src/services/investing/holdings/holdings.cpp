/*
 * Stores, edits, reads and removes the rows of hand-kept positions. Create, update and delete take
 * the same path: one transaction writes the row and hands the change in its market value to the
 * cash sleeve, and the account is recalculated only after that transaction has ended. Some
 * refusals come after a write has already run, so they rely on an error returned from the lambda
 * undoing the transaction. Trades are tied to a position by account and symbol text, not by
 * holding id, so renaming or deleting a position has to treat its trades as well.
 */
#include "services/investing/holdings/holdings.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/money_bound.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/investing/holdings/cash_sleeve.h"
#include "services/investing/holdings/symbol.h"

namespace quillora::services::holdings {
namespace {

// Listed in the order of Holding::fields and shared by the three reads that answer a Holding; a
// field added there needs its column here too.
constexpr std::string_view kColumns =
    "id, account_id, symbol, description, shares, price, market_value, price_as_of, source, remote_holding_id, "
    "cost_basis, created_at, updated_at";

constexpr std::string_view kReservedSymbol =
    "This symbol is reserved for uninvested cash. Choose a different symbol.";

constexpr std::string_view kNegativePrice = "Price must not be negative";

// SQLite's primary result code for a violated constraint.
constexpr int kSqliteConstraint = 19;

// SQLite keeps the primary code in the low byte of an extended one: a unique violation is 2067,
// and 2067 & 0xff is 19.
bool is_constraint_failure(const AppError& e) {
  return e.kind() == error::ErrorKind::kDatabase && (e.code() & 0xff) == kSqliteConstraint;
}

// After a committed write: the account's balances, then the row as stored.
Result<Holding> recalculate_and_read_back(const db::Database& db, std::int64_t account_id, std::int64_t id) {
  QTRY(balance_calculator::recalculate_account(db, account_id));
  // Read from the table and not built from the input, because the SQL itself sets columns such as
  // source and updated_at.
  return db::with_conn(db, [&](db::Connection& conn) { return get_holding(conn, id); });
}

// The uninvested-cash row takes only a new amount: a relabelled row would no
// longer be found as the sleeve, and the next adjustment would make a second.
Result<void> update_cash_row(db::Connection& conn, const Holding& current, const UpdateHolding& input) {
  // A field sent with its stored value counts as unchanged, so a caller may send the whole row
  // back with just a new amount.
  bool keeps_identity = true;
  // Compared after normalizing, so "$cash" still matches a stored "$CASH"; blank text fails here
  // as an empty symbol.
  if (input.symbol) keeps_identity = QTRY(normalize_symbol(*input.symbol)) == current.symbol;
  if (!input.description.absent()) keeps_identity = keeps_identity && input.description.value == current.description;
  if (!input.price.absent()) keeps_identity = keeps_identity && input.price.value == current.price;
  if (!keeps_identity) {
    return AppError::validation(
        "The uninvested-cash row keeps its symbol, description and price; only its amount can be changed.");
  }
  // The amount goes into shares and market_value alike, so 250 of cash is stored as 250 shares
  // worth 250. Without shares in the input the stored amount is written again.
  const double amount = input.shares.value_or(current.shares);
  if (amount < 0) return AppError::validation("Shares cannot be negative");
  QTRY(conn.execute(
      "UPDATE holdings SET shares = ?1, market_value = ?1, remote_holding_id = NULL, updated_at = datetime('now') "
      "WHERE id = ?2",
      {amount, current.id}));
  return {};
}

}  // namespace

Result<Holding> get_holding(db::Connection& conn, std::int64_t id) {
  // Runs on the connection handed in, so update_holding reads the row inside its own transaction.
  auto row = QTRY(conn.query_optional(fmt::format("SELECT {} FROM holdings WHERE id = ?1", kColumns), {id},
                                      db::RecordReader<Holding>()));
  if (!row) return AppError::not_found(fmt::format("Holding {} not found", id));
  return std::move(*row);
}

Result<Holding> get_holding_by_symbol(db::Connection& conn, std::int64_t account_id, std::string_view symbol) {
  auto row = QTRY(conn.query_optional(
      fmt::format("SELECT {} FROM holdings WHERE account_id = ?1 AND symbol = ?2", kColumns), {account_id, symbol},
      db::RecordReader<Holding>()));
  if (!row) return AppError::validation(fmt::format("You do not hold {} in this account", symbol));
  return std::move(*row);
}

Result<std::vector<Holding>> list_holdings(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(
        fmt::format("SELECT {} FROM holdings WHERE account_id = ?1 ORDER BY market_value DESC, symbol ASC", kColumns),
        {account_id}, db::RecordReader<Holding>());
  });
}

Result<Holding> create_holding(const db::Database& db, std::int64_t account_id, const std::string& symbol,
                               const std::optional<std::string>& description, db::Money shares,
                               std::optional<db::Money> price) {
  const std::string normalized = QTRY(normalize_symbol(symbol));
  // Tested on the normalized text, so "$cash" is refused as well.
  if (normalized == kCashSymbol) return AppError::validation(std::string(kReservedSymbol));
  if (shares < 0) return AppError::validation("Shares cannot be negative");
  if (price && *price < 0) return AppError::validation(std::string(kNegativePrice));
  // 10 shares at 25 are worth 250; without a price the value is 0 and the sleeve is adjusted by 0.
  const double market_value = price ? shares * *price : 0.0;
  // Two figures that are each within the bound can still have a product past it.
  if (!db::within_money_bound(market_value)) return AppError::message(db::money_out_of_range("create_holding", "price"));
  // The date belongs to the price: with no price it is stored as NULL.
  const db::Value as_of = price ? db::Value(platform::local_today()) : db::Value();

  const std::int64_t id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    QTRY(ensure_investment_account(conn, account_id));
    auto inserted = conn.execute(
        "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, price_as_of, source) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'manual')",
        {account_id, normalized, description, shares, price, market_value, as_of});
    if (!inserted.ok()) {
      if (is_constraint_failure(inserted.error())) {
        return AppError::validation(fmt::format("You already hold {} in this account; edit it instead", normalized));
      }
      return std::move(inserted).error();
    }
    // Taken before the sleeve is adjusted, since that may insert a cash row and last_insert_rowid
    // would then give its id.
    const std::int64_t new_id = conn.last_insert_rowid();
    QTRY(adjust_cash_sleeve(conn, account_id, market_value));
    return new_id;
  }));
  logging::info(kLogTarget, "Created holding holding_id={} account_id={}", id, account_id);
  return recalculate_and_read_back(db, account_id, id);
}

Result<Holding> update_holding(const db::Database& db, const UpdateHolding& input) {
  // The input names only the holding, so the transaction answers the account id that the
  // recalculation needs.
  const std::int64_t account_id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const Holding current = QTRY(get_holding(conn, input.id));
    // The stored source decides this, not the symbol, and the cash path returns before any sleeve
    // adjustment.
    if (current.source == "cash") {
      QTRY(update_cash_row(conn, current, input));
      return current.account_id;
    }
    std::string symbol = current.symbol;
    if (input.symbol) {
      symbol = QTRY(normalize_symbol(*input.symbol));
      if (symbol != current.symbol && symbol == kCashSymbol) return AppError::validation(std::string(kReservedSymbol));
    }
    if (input.shares && *input.shares < 0) return AppError::validation("Shares cannot be negative");
    if (input.price.value && *input.price.value < 0) return AppError::validation(std::string(kNegativePrice));
    const double shares = input.shares.value_or(current.shares);

    // Absent keeps the stored price, null clears it, a number replaces it.
    const std::optional<double> price = input.price.absent() ? current.price : db::as_double(input.price.value);
    // A change of shares alone keeps this date, as the price it belongs to stays the same.
    std::optional<std::string> price_as_of = current.price_as_of;
    double market_value = current.market_value;
    if (!input.price.absent()) {
      // With 10 shares, a price of 25 gives 250 dated today; a null price gives 0 and clears the
      // date.
      market_value = price ? shares * *price : 0.0;
      price_as_of = price ? std::optional<std::string>(platform::local_today()) : std::nullopt;
    } else if (input.shares) {
      // Without shares or a price given the stored value stands: a row the
      // bank valued without a price would otherwise drop to 0.
      market_value = current.price ? shares * *current.price : 0.0;
    }
    if (!db::within_money_bound(market_value)) return AppError::message(db::money_out_of_range("update_holding", "input"));
    const std::optional<std::string> description =
        input.description.absent() ? current.description : input.description.value;

    // With the remote id gone, recompute_and_sync treats a former bank row as user-owned and
    // rewrites its shares and value from the trades.
    auto updated = conn.execute(
        "UPDATE holdings SET symbol = ?1, description = ?2, shares = ?3, price = ?4, market_value = ?5, "
        "price_as_of = ?6, source = 'manual', remote_holding_id = NULL, updated_at = datetime('now') WHERE id = ?7",
        {symbol, description, shares, price, market_value, price_as_of, current.id});
    if (!updated.ok()) {
      if (is_constraint_failure(updated.error())) {
        return AppError::validation(
            fmt::format("You already hold {} in this account; edit that position instead", symbol));
      }
      return std::move(updated).error();
    }
    if (symbol != current.symbol) {
      // The update passing does not rule out trades under the new symbol: a history of dividends
      // alone creates no holdings row. Taking that symbol would mix two histories in the next
      // recompute.
      const bool has_trades = QTRY(conn.query_row(
          "SELECT EXISTS(SELECT 1 FROM investment_transactions WHERE account_id = ?1 AND symbol = ?2)",
          {current.account_id, symbol}, [](const db::Row& r) { return r.get<bool>(0); }));
      if (has_trades) {
        return AppError::validation(fmt::format(
            "{} has recorded investment transactions in this account. To merge positions, edit each transaction's "
            "symbol instead.",
            symbol));
      }
      // Trades left under the old symbol would make a later recompute of it create a second
      // position.
      QTRY(conn.execute(
          "UPDATE investment_transactions SET symbol = ?1, updated_at = datetime('now') "
          "WHERE account_id = ?2 AND symbol = ?3",
          {symbol, current.account_id, current.symbol}));
    }
    // Only the difference moves: a value going from 200 to 250 passes 50, and a plain rename
    // passes 0.
    QTRY(adjust_cash_sleeve(conn, current.account_id, market_value - current.market_value));
    return current.account_id;
  }));
  logging::info(kLogTarget, "Updated holding holding_id={}", input.id);
  return recalculate_and_read_back(db, account_id, input.id);
}

Result<void> delete_holding(const db::Database& db, std::int64_t id) {
  // Holds what the later steps need once the row itself is deleted.
  struct Removed {
    std::int64_t account_id = 0;
    std::string symbol;
    double market_value = 0;
    std::string source;
  };
  const std::int64_t account_id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const auto row = QTRY(conn.query_optional(
        "SELECT account_id, symbol, market_value, source FROM holdings WHERE id = ?1", {id}, [](const db::Row& r) {
          return Removed{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<double>(2), r.get<std::string>(3)};
        }));
    if (!row) return AppError::not_found(fmt::format("Holding {} not found", id));
    QTRY(conn.execute("DELETE FROM holdings WHERE id = ?1", {id}));
    // Share-moving trades left behind would bring the position back at the next recompute of the
    // symbol.
    QTRY(conn.execute("DELETE FROM investment_transactions WHERE account_id = ?1 AND symbol = ?2",
                      {row->account_id, row->symbol}));
    // The value is negated to undo the purchase: a position worth 250 passes -250. For the cash
    // row this is skipped, as its amount is the sleeve itself and goes with the row.
    if (row->source != "cash") QTRY(adjust_cash_sleeve(conn, row->account_id, -row->market_value));
    return row->account_id;
  }));
  logging::info(kLogTarget, "Deleted holding holding_id={}", id);
  return balance_calculator::recalculate_account(db, account_id);
}

}  // namespace quillora::services::holdings
