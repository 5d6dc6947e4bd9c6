// The cost-basis engine: the open lots, realized sales, shares and cost basis
// of one symbol in one account, computed from that symbol's investment
// transactions under one of three methods.
//
// Invariants:
//  (1) Nothing here is stored: the investment transactions are the only
//      history, and every caller runs the engine again over a symbol's whole
//      history when it needs a position.
//  (2) Nothing is rounded: every figure is the double its steps give, in
//      their order; callers round for display only.
//  (3) A quantity of shares counts only when above kShareThreshold.
//
// Pure: reads no table, cannot fail, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::cost_basis {

inline constexpr double kShareThreshold = 1e-9;

enum class CostBasisMethod { kFifo, kAverage, kSpecific };

// The stored `cost_basis_method` text, compared exactly: "specific" and
// "average" give their methods, any other text Fifo.
CostBasisMethod method_from_text(std::string_view text);

// Whether a transaction type moves shares: "buy", "sell", "reinvest" and
// "split" do, "div" does not. A history without such a row has no tracked
// cost basis.
bool is_share_moving(std::string_view txn_type);

// One investment transaction as the engine sees it.
struct LotTxn {
  std::int64_t id = 0;  // breaks ties between rows of one date
  std::string date;     // "%Y-%m-%d"
  std::string txn_type;
  double shares = 0;  // for "split" the ratio
  double price = 0;
  double fee = 0;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("shares", shares);
    v.required("price", price);
    v.required("fee", fee);
  }
};

// Shares of one purchase still held (for the average method, the pool).
struct OpenLot {
  static constexpr const char* kRecordName = "OpenLot";
  std::string open_date;
  double shares = 0;
  double cost_per_share = 0;  // fee included
  template <class V> void fields(V& v) {
    v.required("openDate", open_date);
    v.required("shares", shares);
    v.required("costPerShare", cost_per_share);
  }
};

// The part of one sale that one lot (or the pool, or nothing) supplied.
struct RealizedSale {
  static constexpr const char* kRecordName = "RealizedSale";
  std::string sell_date;
  double shares = 0;
  double proceeds = 0;  // shares x price, less this part's share of the fee
  double cost_basis = 0;
  double gain = 0;
  bool long_term = false;
  // The lot's open date; none for the average method and for shares sold
  // beyond the holding.
  std::optional<std::string> acquired_date;
  template <class V> void fields(V& v) {
    v.required("sellDate", sell_date);
    v.required("shares", shares);
    v.required("proceeds", proceeds);
    v.required("costBasis", cost_basis);
    v.required("gain", gain);
    v.required("longTerm", long_term);
    v.required("acquiredDate", acquired_date);
  }
};

struct Position {
  std::vector<OpenLot> open_lots;      // in the order they were opened
  std::vector<RealizedSale> realized;  // in the order the sales arose
  double shares = 0;
  double cost_basis = 0;  // 0 when nothing is held, never absent
};

// The position of `txns` (one symbol, in any order; the list is not changed)
// under `method`. Rows are applied by date as text, then by id. Types are
// compared exactly: a type other than buy, reinvest, sell or split ("div",
// "Buy") leaves the position as it is.
Position compute_cost_basis(std::span<const LotTxn> txns, CostBasisMethod method);

// The lot methods over rows already in order: the oldest lot first, or with
// `highest_cost_first` the lot of greatest cost per share (the oldest of
// equal ones).
Position compute_lot_cost_basis(std::span<const LotTxn* const> sorted, bool highest_cost_first);

// Whether shares acquired on `acquired` and sold on `sold` were held long
// term: `acquired` plus 12 calendar months (the day lowered to the month's
// last where it is shorter) is strictly earlier than `sold`. A date that does
// not parse makes it short term.
bool is_long_term(std::string_view acquired, std::string_view sold);

}  // namespace quillora::services::cost_basis
