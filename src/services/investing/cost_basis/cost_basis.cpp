/*
 * Replays one symbol's history in date order, turning purchases into lots or a pool and sales into
 * realized parts. compute_cost_basis sorts pointers to the rows and passes them to the average
 * method or to the lot method, which serves both Fifo and highest cost first. Both methods add a
 * purchase's fee to its cost, spread a sale's fee over its parts and report shares sold beyond the
 * holding separately. Every step builds on the state left by earlier rows, so
 * compute_lot_cost_basis needs its rows already sorted.
 */
#include "services/investing/cost_basis/cost_basis.h"

#include <algorithm>

#include <date/date.h>

#include "platform/calendar.h"

namespace quillora::services::cost_basis {
namespace {

bool is_purchase(std::string_view type) { return type == "buy" || type == "reinvest"; }

// This sale's share of its row's fee: fee x k / m, multiplied first so that
// whole-share parts of a whole fee stay exact.
double fee_share(const LotTxn& sell, double k) {
  if (sell.shares <= kShareThreshold) return 0;
  return sell.fee * k / sell.shares;
}

// Shares sold beyond the holding have no purchase behind them: their whole proceeds count as gain,
// and long_term and acquired_date keep their defaults, false and none.
RealizedSale unmatched_sale(const LotTxn& sell, double k) {
  RealizedSale s;
  s.sell_date = sell.date;
  s.shares = k;
  s.proceeds = sell.price * k - fee_share(sell, k);
  s.cost_basis = 0;
  s.gain = s.proceeds;
  return s;
}

// Pools all shares at one average cost. Buying 10 at 5 with a fee of 1 gives a cost of 51; selling
// 4 takes 5.1 x 4 = 20.4 and leaves 6 shares costing 30.6, so a sale does not change the average.
Position average_cost_basis(std::span<const LotTxn* const> sorted) {
  Position pos;
  double pooled_shares = 0;
  double pooled_cost = 0;
  std::optional<std::string> run_start;  // first purchase of the current holding run
  for (const LotTxn* t : sorted) {
    if (is_purchase(t->txn_type)) {
      if (t->shares <= kShareThreshold) continue;
      pooled_shares += t->shares;
      pooled_cost += t->shares * t->price + t->fee;
      if (!run_start) run_start = t->date;
    } else if (t->txn_type == "split") {
      // A split changes the count but not the cost: with ratio 2, 10 shares costing 50 become 20,
      // and the average falls from 5 to 2.5. A ratio at or below the threshold is ignored.
      if (t->shares > kShareThreshold) pooled_shares *= t->shares;
    } else if (t->txn_type == "sell") {
      const double m = t->shares;
      const double held = std::max(pooled_shares, 0.0);
      const double average = pooled_shares > kShareThreshold ? pooled_cost / pooled_shares : 0;
      // The term is judged from the first purchase of the run for the whole sale, even if some
      // shares were bought later. It has to be read before the reset below.
      const bool long_term = run_start && is_long_term(*run_start, t->date);
      const double sold = std::min(m, held);
      if (sold > kShareThreshold) {
        RealizedSale s;
        s.sell_date = t->date;
        s.shares = sold;
        s.cost_basis = average * sold;
        s.proceeds = t->price * sold - fee_share(*t, sold);
        s.gain = s.proceeds - s.cost_basis;
        s.long_term = long_term;
        pos.realized.push_back(s);
        pooled_shares -= sold;
        pooled_cost -= s.cost_basis;
      }
      const double excess = m - sold;
      if (excess > kShareThreshold) pos.realized.push_back(unmatched_sale(*t, excess));
      // Subtraction can leave a tiny remainder. Clearing shares, cost and start date together ends
      // the run, so the next purchase starts a new average and a new holding period.
      if (pooled_shares <= kShareThreshold) {
        pooled_shares = 0;
        pooled_cost = 0;
        run_start.reset();
      }
    }
  }
  if (pooled_shares > kShareThreshold) {
    pos.open_lots.push_back(OpenLot{run_start.value_or(std::string()), pooled_shares, pooled_cost / pooled_shares});
    pos.shares = pooled_shares;
    pos.cost_basis = pooled_cost;
  } else {
    pos.shares = std::max(pooled_shares, 0.0);
    pos.cost_basis = 0;
  }
  return pos;
}

}  // namespace

CostBasisMethod method_from_text(std::string_view text) {
  if (text == "specific") return CostBasisMethod::kSpecific;
  if (text == "average") return CostBasisMethod::kAverage;
  return CostBasisMethod::kFifo;
}

bool is_share_moving(std::string_view txn_type) {
  return txn_type == "buy" || txn_type == "sell" || txn_type == "reinvest" || txn_type == "split";
}

bool is_long_term(std::string_view acquired, std::string_view sold) {
  const auto a = platform::parse_ymd(acquired);
  const auto s = platform::parse_ymd(sold);
  if (!a || !s) return false;
  date::year_month_day later = *a + date::months{12};
  // 2024-02-29 plus 12 months is no real date and becomes 2025-02-28: a sale on that day is short
  // term, one on 2025-03-01 long term.
  if (!later.ok()) later = later.year() / later.month() / date::last;
  // Both are real dates, so their fields order them as their days do.
  return later < *s;
}

Position compute_lot_cost_basis(std::span<const LotTxn* const> sorted, bool highest_cost_first) {
  Position pos;
  std::vector<OpenLot>& lots = pos.open_lots;
  // Each purchase opens at most one lot and each sale makes at least one
  // part: both lists are sized once rather than grown row by row.
  std::size_t purchases = 0;
  std::size_t sales = 0;
  for (const LotTxn* t : sorted) {
    if (is_purchase(t->txn_type)) ++purchases;
    else if (t->txn_type == "sell") ++sales;
  }
  lots.reserve(purchases);
  pos.realized.reserve(sales);
  // Lots before `head` are used up. The oldest open lot is consumed most
  // often, so it is dropped by moving `head` rather than by shifting every
  // later lot; lots used up further in are erased in place.
  size_t head = 0;
  for (const LotTxn* t : sorted) {
    if (is_purchase(t->txn_type)) {
      if (t->shares <= kShareThreshold) continue;
      lots.push_back(OpenLot{t->date, t->shares, (t->shares * t->price + t->fee) / t->shares});
    } else if (t->txn_type == "split") {
      if (t->shares <= kShareThreshold) continue;
      // Shares times the ratio and cost per share divided by it keep each lot's total cost and its
      // open date. Starting at head leaves used-up lots alone.
      for (size_t i = head; i < lots.size(); ++i) {
        lots[i].shares *= t->shares;
        lots[i].cost_per_share /= t->shares;
      }
    } else if (t->txn_type == "sell") {
      double remaining = t->shares;
      // Each pass takes from one lot. Under Fifo, with lots of 10 and 5, a sale of 12 makes parts
      // of 10 and 2 and leaves 3 shares in the second lot.
      while (remaining > kShareThreshold) {
        if (head == lots.size()) {
          pos.realized.push_back(unmatched_sale(*t, remaining));
          break;
        }
        size_t chosen = head;
        if (highest_cost_first) {
          for (size_t i = head + 1; i < lots.size(); ++i) {
            // Lots stand in the order they were opened, so the strict comparison keeps the oldest
            // of equally costly ones.
            if (lots[i].cost_per_share > lots[chosen].cost_per_share) chosen = i;
          }
        }
        OpenLot& lot = lots[chosen];
        const double k = std::min(lot.shares, remaining);
        RealizedSale s;
        s.sell_date = t->date;
        s.shares = k;
        s.cost_basis = lot.cost_per_share * k;
        s.proceeds = t->price * k - fee_share(*t, k);
        s.gain = s.proceeds - s.cost_basis;
        s.long_term = is_long_term(lot.open_date, t->date);
        s.acquired_date = lot.open_date;
        pos.realized.push_back(std::move(s));
        lot.shares -= k;
        remaining -= k;
        // This comes last in the pass: erasing shifts the later lots, after which `lot` no longer
        // refers to the lot just sold from.
        if (lot.shares <= kShareThreshold) {
          if (chosen == head) ++head;
          else lots.erase(lots.begin() + static_cast<std::ptrdiff_t>(chosen));
        }
      }
    }
  }
  // Drops the used-up lots before head, which would otherwise still be listed as open and add
  // their remainders to the totals.
  lots.erase(lots.begin(), lots.begin() + static_cast<std::ptrdiff_t>(head));
  for (const OpenLot& lot : lots) {
    pos.shares += lot.shares;
    pos.cost_basis += lot.shares * lot.cost_per_share;
  }
  return pos;
}

Position compute_cost_basis(std::span<const LotTxn> txns, CostBasisMethod method) {
  // The pointers borrow from txns and are used only during this call; the returned Position holds
  // its own copies.
  std::vector<const LotTxn*> sorted;
  sorted.reserve(txns.size());
  for (const LotTxn& t : txns) sorted.push_back(&t);
  // Year-first dates of fixed width sort as text in calendar order. On one date the lower id goes
  // first, so a purchase with id 7 can supply a sale with id 8.
  const auto earlier = [](const LotTxn* a, const LotTxn* b) {
    const int by_date = a->date.compare(b->date);
    return by_date != 0 ? by_date < 0 : a->id < b->id;
  };
  // Histories read from the ledger come in this order already.
  if (!std::is_sorted(sorted.begin(), sorted.end(), earlier)) std::stable_sort(sorted.begin(), sorted.end(), earlier);
  switch (method) {
    case CostBasisMethod::kAverage:
      return average_cost_basis(sorted);
    case CostBasisMethod::kSpecific:
      return compute_lot_cost_basis(sorted, /*highest_cost_first=*/true);
    case CostBasisMethod::kFifo:
      break;
  }
  return compute_lot_cost_basis(sorted, /*highest_cost_first=*/false);
}

}  // namespace quillora::services::cost_basis
