/*
 * Rebuilds one holdings row, for an account and symbol, from that symbol's recorded trades and
 * keeps the account's cash sleeve in step. recompute_and_sync reads the stored row first, then the
 * history in date order, and takes one of four paths: no history left, a bank-owned row, a history
 * that moves no shares, or a full rewrite. On the last path the cost-basis engine supplies shares
 * and basis, and choose_price the price. Several statements run on the caller's connection and no
 * transaction is opened here, so a caller that needs all or nothing must hold one.
 */
#include "services/investments/holding_recompute.h"

#include <optional>
#include <string>

#include "db/connection.h"
#include "db/row_record.h"
#include "platform/calendar.h"
#include "services/holdings/cash_sleeve.h"

namespace quillora::services::investments {
namespace {

using cost_basis::LotTxn;

// The optional columns steer the recompute: a remote_holding_id marks the row as the bank's, and
// source "cash" marks the sleeve.
struct StoredHolding {
  std::int64_t id = 0;
  double shares = 0;
  std::optional<double> price;
  double market_value = 0;
  std::optional<std::string> remote_holding_id;
  std::string source;
  std::optional<std::string> price_as_of;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("shares", shares);
    v.required("price", price);
    v.required("marketValue", market_value);
    v.required("remoteHoldingId", remote_holding_id);
    v.required("source", source);
    v.required("priceAsOf", price_as_of);
  }
};

constexpr std::string_view kReadHolding =
    "SELECT id, shares, price, market_value, remote_holding_id, source, price_as_of "
    "FROM holdings WHERE account_id = ?1 AND symbol = ?2";

// The position's price and, when it comes from a trade, that trade's date.
struct ChosenPrice {
  double price = 0;
  // Set only for a trade's price. The caller also reads it as the choice between writing
  // price_as_of and leaving the stored one alone.
  std::optional<std::string> dated;
};

// With a last trade at 10 on the 5th, a stored price of 12 dated the 5th gives 12, undated; dated
// the 4th, or with no date, it gives 10 dated the 5th.
ChosenPrice choose_price(const std::vector<LotTxn>& history, const std::optional<StoredHolding>& row,
                         double fallback) {
  const LotTxn* last_priced = nullptr;
  // The history is in ascending order, so the last match is the newest. Trades priced at zero are
  // passed over.
  for (const LotTxn& t : history) {
    const bool priced_type = t.txn_type == "buy" || t.txn_type == "sell" || t.txn_type == "reinvest";
    if (priced_type && t.price > 0) last_priced = &t;
  }
  const bool row_priced = row && row->price && *row->price > 0;
  if (last_priced) {
    // A price fetched or entered on or after the last trade wins over it.
    if (row_priced && row->price_as_of && !(*row->price_as_of < last_priced->date)) return {*row->price, {}};
    return {last_priced->price, last_priced->date};
  }
  if (row_priced) return {*row->price, {}};
  // Worked back from the stored value: 150 over 10 shares gives 15. The check on shares also keeps
  // the division from zero.
  if (row && row->market_value > 0 && row->shares > 0) return {row->market_value / row->shares, {}};
  return {fallback, {}};
}

}  // namespace

Result<void> recompute_and_sync(db::Connection& conn, std::int64_t account_id, std::string_view symbol,
                                cost_basis::CostBasisMethod method, double fallback_price) {
  const auto row = QTRY(conn.query_optional(kReadHolding, {account_id, symbol}, db::RecordReader<StoredHolding>()));
  if (row && row->source == "cash") return AppError::validation("Cannot record trades against the cash sleeve.");
  const bool bank_owned = row && row->remote_holding_id.has_value();
  const std::vector<LotTxn> history = QTRY(load_lot_txns(conn, account_id, symbol));

  if (history.empty()) {
    if (!row) return {};
    if (bank_owned) {
      // Shares, price and value belong to the bank and stay, so the sleeve has nothing to follow.
      QTRY(conn.execute("UPDATE holdings SET cost_basis = NULL, updated_at = datetime('now') WHERE id = ?1",
                        {row->id}));
      return {};
    }
    QTRY(conn.execute("DELETE FROM holdings WHERE id = ?1", {row->id}));
    // The whole stored value leaves with the row: 500 is passed as -500.
    return holdings::adjust_cash_sleeve(conn, account_id, -row->market_value);
  }

  const cost_basis::Position position = cost_basis::compute_cost_basis(history, method);
  bool tracked = false;
  for (const LotTxn& t : history) tracked = tracked || cost_basis::is_share_moving(t.txn_type);

  if (bank_owned) {
    // A dividend-only history has no basis: the engine's 0 is not cached as one.
    QTRY(conn.execute("UPDATE holdings SET cost_basis = ?1, updated_at = datetime('now') WHERE id = ?2",
                      {tracked ? db::Value(position.cost_basis) : db::Value(), row->id}));
    return {};
  }
  if (!tracked) {
    // Without a share-moving trade the row's shares and value were not derived from the history,
    // so just the basis goes.
    if (row) QTRY(clear_cached_cost_basis(conn, account_id, symbol));
    return {};
  }

  const ChosenPrice p = choose_price(history, row, fallback_price);
  const double market_value = position.shares * p.price;
  // No usable price is stored as NULL, not as 0.
  const db::Value price = p.price > 0 ? db::Value(p.price) : db::Value();
  if (!row) {
    // With no row the price is a trade's or the fallback. A trade brings its own date, a positive
    // fallback counts as today's, and no price gets no date.
    db::Value as_of;
    if (p.dated) as_of = *p.dated;
    else if (p.price > 0) as_of = platform::local_today();
    QTRY(conn.execute(
        "INSERT INTO holdings (account_id, symbol, shares, price, market_value, cost_basis, price_as_of, source) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'manual')",
        {account_id, symbol, position.shares, price, market_value, position.cost_basis, as_of}));
  } else if (p.dated) {
    QTRY(conn.execute(
        "UPDATE holdings SET shares = ?1, market_value = ?2, cost_basis = ?3, price = ?4, price_as_of = ?5, "
        "updated_at = datetime('now') WHERE id = ?6",
        {position.shares, market_value, position.cost_basis, price, *p.dated, row->id}));
  } else {
    // This price did not come from a trade, so price_as_of keeps its stored value.
    QTRY(conn.execute(
        "UPDATE holdings SET shares = ?1, market_value = ?2, cost_basis = ?3, price = ?4, "
        "updated_at = datetime('now') WHERE id = ?5",
        {position.shares, market_value, position.cost_basis, price, row->id}));
  }
  // The sleeve gets the change, not the total: 10 shares at 12 over a stored 100 passes 20. A new
  // row counts from 0.
  return holdings::adjust_cash_sleeve(conn, account_id, market_value - (row ? row->market_value : 0.0));
}

Result<cost_basis::CostBasisMethod> read_cost_basis_method(db::Connection& conn, std::int64_t account_id) {
  const std::string text = QTRY(conn.query_row("SELECT cost_basis_method FROM accounts WHERE id = ?1", {account_id},
                                               [](const db::Row& r) { return r.get<std::string>(0); }));
  return cost_basis::method_from_text(text);
}

// The order is part of the contract: choose_price takes the last priced entry as the newest, and
// the id settles trades of one day. The SELECT's columns must stay in LotTxn's field order.
Result<std::vector<LotTxn>> load_lot_txns(db::Connection& conn, std::int64_t account_id, std::string_view symbol) {
  return conn.query_map(
      "SELECT id, date, txn_type, shares, price, fee FROM investment_transactions "
      "WHERE account_id = ?1 AND symbol = ?2 ORDER BY date ASC, id ASC",
      {account_id, symbol}, [](const db::Row& r) {
        // By position: a symbol's whole history is read on every recompute.
        return LotTxn{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                      r.get<double>(3),       r.get<double>(4),      r.get<double>(5)};
      });
}

// A row whose basis is already NULL is not matched, so its updated_at does not move.
Result<void> clear_cached_cost_basis(db::Connection& conn, std::int64_t account_id, std::string_view symbol) {
  QTRY(conn.execute(
      "UPDATE holdings SET cost_basis = NULL, updated_at = datetime('now') "
      "WHERE account_id = ?1 AND symbol = ?2 AND cost_basis IS NOT NULL",
      {account_id, symbol}));
  return {};
}

// Meant to run once the transaction is gone, since one still stored counts as history. True means
// the clearing ran, even if no row held a basis.
Result<bool> clear_basis_if_no_history(db::Connection& conn, std::int64_t account_id, std::string_view symbol,
                                       std::string_view txn_type) {
  if (cost_basis::is_share_moving(txn_type)) return false;
  const auto remaining = QTRY(conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM investment_transactions WHERE account_id = ?1 AND symbol = ?2)",
      {account_id, symbol}, [](const db::Row& r) { return r.get<bool>(0); }));
  if (remaining) return false;
  QTRY(clear_cached_cost_basis(conn, account_id, symbol));
  return true;
}

}  // namespace quillora::services::investments
