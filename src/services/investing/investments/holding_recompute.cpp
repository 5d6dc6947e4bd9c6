#include "services/investing/investments/holding_recompute.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "db/connection.h"
#include "db/row_record.h"
#include "platform/calendar.h"
#include "services/investing/holdings/cash_sleeve.h"

namespace quillora::services::investments {
namespace {

using cost_basis::LotTxn;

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

// The position's price and, when it comes from a trade or a split divided
// it, the date written with it (none keeps the stored date).
struct ChosenPrice {
  double price = 0;
  std::optional<std::string> dated;
};

bool is_priced_trade(const LotTxn& t) {
  return (t.txn_type == "buy" || t.txn_type == "sell" || t.txn_type == "reinvest") && t.price > 0;
}

bool is_counted_split(const LotTxn& t) { return t.txn_type == "split" && t.shares > cost_basis::kShareThreshold; }

// A price observed before a split is a price of the old shares: the splits
// from history[first] on divide it, and the divided price is dated on the
// last of them, so the next recompute does not divide it again.
void divide_by_later_splits(ChosenPrice& p, const std::vector<LotTxn>& history, std::size_t first) {
  double ratio = 1;
  const LotTxn* last = nullptr;
  for (std::size_t i = first; i < history.size(); ++i) {
    if (!is_counted_split(history[i])) continue;
    ratio *= history[i].shares;
    last = &history[i];
  }
  if (!last) return;
  p.price /= ratio;
  p.dated = last->date;
}

// The first row dated after `date` (dates compare as text, as they are sorted).
std::size_t first_after(const std::vector<LotTxn>& history, const std::string& date) {
  std::size_t i = 0;
  while (i < history.size() && !(date < history[i].date)) ++i;
  return i;
}

ChosenPrice choose_price(const std::vector<LotTxn>& history, const std::optional<StoredHolding>& row,
                         double fallback) {
  std::optional<std::size_t> last_priced;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (is_priced_trade(history[i])) last_priced = i;
  }
  const bool row_priced = row && row->price && *row->price > 0;
  ChosenPrice p;
  if (last_priced) {
    const LotTxn& t = history[*last_priced];
    // A price fetched or entered on or after the last trade wins over it. The
    // trade's own price, written back on its date, is still the trade's, so
    // a split recorded later that day divides it.
    const bool row_newer = row_priced && row->price_as_of && !(*row->price_as_of < t.date) &&
                           !(*row->price_as_of == t.date && *row->price == t.price);
    if (!row_newer) {
      p = {t.price, t.date};
      divide_by_later_splits(p, history, *last_priced + 1);
      return p;
    }
    p = {*row->price, {}};
  } else if (row_priced) {
    p = {*row->price, {}};
  } else if (row && row->market_value > 0 && row->shares > 0) {
    p = {row->market_value / row->shares, {}};
  } else {
    return {fallback, {}};
  }
  // An undated stored price cannot be placed before or after a split.
  if (row->price_as_of) divide_by_later_splits(p, history, first_after(history, *row->price_as_of));
  return p;
}

}  // namespace

// GCC 12 takes the db::Value `price` below, copied into the statement's
// parameters, for one that may be uninitialized (-Wmaybe-uninitialized through
// the inlined std::variant); both branches of its initializer set it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Result<void> recompute_and_sync(db::Connection& conn, std::int64_t account_id, std::string_view symbol,
                                cost_basis::CostBasisMethod method, double fallback_price, bool lost_share_moving) {
  const auto row = QTRY(conn.query_optional(kReadHolding, {account_id, symbol}, db::RecordReader<StoredHolding>()));
  if (row && row->source == "cash") return AppError::validation("Cannot record trades against the cash sleeve.");
  const bool bank_owned = row && row->remote_holding_id.has_value();
  const std::vector<LotTxn> history = QTRY(load_lot_txns(conn, account_id, symbol));

  if (history.empty()) {
    if (!row) return {};
    if (bank_owned) {
      QTRY(conn.execute("UPDATE holdings SET cost_basis = NULL, updated_at = datetime('now') WHERE id = ?1",
                        {row->id}));
      return {};
    }
    QTRY(conn.execute("DELETE FROM holdings WHERE id = ?1", {row->id}));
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
    if (!row) return {};
    if (!lost_share_moving) return clear_cached_cost_basis(conn, account_id, symbol);
    // The trades that made the position are gone and only dividends remain:
    // the shares went with them, and their value back to the cash sleeve.
    QTRY(conn.execute(
        "UPDATE holdings SET shares = 0, market_value = 0, cost_basis = NULL, updated_at = datetime('now') "
        "WHERE id = ?1",
        {row->id}));
    return holdings::adjust_cash_sleeve(conn, account_id, -row->market_value);
  }

  const ChosenPrice p = choose_price(history, row, fallback_price);
  const double market_value = position.shares * p.price;
  const db::Value price = p.price > 0 ? db::Value(p.price) : db::Value();
  if (!row) {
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
    QTRY(conn.execute(
        "UPDATE holdings SET shares = ?1, market_value = ?2, cost_basis = ?3, price = ?4, "
        "updated_at = datetime('now') WHERE id = ?5",
        {position.shares, market_value, position.cost_basis, price, row->id}));
  }
  return holdings::adjust_cash_sleeve(conn, account_id, market_value - (row ? row->market_value : 0.0));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Result<void> restore_price_before_split(db::Connection& conn, std::int64_t account_id, std::string_view symbol,
                                        const cost_basis::LotTxn& split) {
  if (!is_counted_split(split)) return {};
  const auto row = QTRY(conn.query_optional(kReadHolding, {account_id, symbol}, db::RecordReader<StoredHolding>()));
  if (!row || row->source == "cash" || row->remote_holding_id || !row->price || !(*row->price > 0) ||
      !row->price_as_of || *row->price_as_of < split.date) {
    return {};
  }
  const std::vector<LotTxn> history = QTRY(load_lot_txns(conn, account_id, symbol));
  // A divided price is dated on a split; a trade after this split prices the
  // position again without it, and any other date is a price someone gave.
  bool dated_on_split = false;
  for (const LotTxn& t : history) {
    if (is_counted_split(t) && t.date == *row->price_as_of) dated_on_split = true;
    const bool after = split.date < t.date || (t.date == split.date && t.id > split.id);
    if (after && is_priced_trade(t)) return {};
  }
  if (!dated_on_split) return {};
  std::string as_of = *row->price_as_of;
  if (as_of == split.date) {
    // Dated the day before, the price is again one of the old shares.
    if (const auto day = platform::parse_ymd(split.date)) {
      as_of = platform::format_ymd(date::year_month_day{date::sys_days{*day} - date::days{1}});
    }
  }
  QTRY(conn.execute("UPDATE holdings SET price = ?1, price_as_of = ?2, updated_at = datetime('now') WHERE id = ?3",
                    {*row->price * split.shares, as_of, row->id}));
  return {};
}

Result<cost_basis::CostBasisMethod> read_cost_basis_method(db::Connection& conn, std::int64_t account_id) {
  const std::string text = QTRY(conn.query_row("SELECT cost_basis_method FROM accounts WHERE id = ?1", {account_id},
                                               [](const db::Row& r) { return r.get<std::string>(0); }));
  return cost_basis::method_from_text(text);
}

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

Result<void> clear_cached_cost_basis(db::Connection& conn, std::int64_t account_id, std::string_view symbol) {
  QTRY(conn.execute(
      "UPDATE holdings SET cost_basis = NULL, updated_at = datetime('now') "
      "WHERE account_id = ?1 AND symbol = ?2 AND cost_basis IS NOT NULL",
      {account_id, symbol}));
  return {};
}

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
