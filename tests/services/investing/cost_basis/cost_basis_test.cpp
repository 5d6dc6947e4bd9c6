// The cost-basis engine over small histories, compared exactly: the engine
// rounds nothing, so each figure is the double its steps give.
#include "services/investing/cost_basis/cost_basis.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillora::services::cost_basis {
namespace {

using M = CostBasisMethod;

// Price and fee default to 0 so that a split can be written with its ratio alone, passed in the
// shares position. The date stays plain text, which lets the tests below hand the engine dates it
// cannot read.
LotTxn txn(std::int64_t id, std::string date, std::string type, double shares, double price = 0, double fee = 0) {
  return LotTxn{id, std::move(date), std::move(type), shares, price, fee};
}

// One expected realized row. Proceeds are after the sale's fee, and gain is proceeds less
// cost_basis. The acquired field is empty for sales under the average method and for shares sold
// beyond the holding, since neither comes from one dated lot.
struct Sale {
  double shares, proceeds, cost_basis, gain;
  bool long_term;
  std::optional<std::string> acquired;
};
// One expected open lot, with any purchase fee already spread into cost_per_share. Under the
// average method the whole pool appears as a single lot dated at the start of its run.
struct Lot {
  std::string date;
  double shares, cost_per_share;
};

// Compares a whole position, with rows and lots in exact order. A failed ASSERT here returns from
// this helper only, so the calling test goes on to its next case.
void expect_position(const Position& p, const std::vector<Sale>& sales, const std::vector<Lot>& lots, double shares,
                     double basis) {
  // The size has to match before the loop, which indexes both lists by the expected length and
  // would otherwise read past the end of a shorter result.
  ASSERT_EQ(p.realized.size(), sales.size());
  for (size_t i = 0; i < sales.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.realized[i].shares, sales[i].shares);
    EXPECT_EQ(p.realized[i].proceeds, sales[i].proceeds);
    EXPECT_EQ(p.realized[i].cost_basis, sales[i].cost_basis);
    EXPECT_EQ(p.realized[i].gain, sales[i].gain);
    EXPECT_EQ(p.realized[i].long_term, sales[i].long_term);
    // Both sides are optional, so an empty value matches only an empty value, and a date where
    // none is expected fails.
    EXPECT_EQ(p.realized[i].acquired_date, sales[i].acquired);
  }
  ASSERT_EQ(p.open_lots.size(), lots.size());
  for (size_t i = 0; i < lots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.open_lots[i].open_date, lots[i].date);
    EXPECT_EQ(p.open_lots[i].shares, lots[i].shares);
    EXPECT_EQ(p.open_lots[i].cost_per_share, lots[i].cost_per_share);
  }
  // The totals are checked apart from the lots, so a remainder dropped from the lots but left in
  // the totals would still show.
  EXPECT_EQ(p.shares, shares);
  EXPECT_EQ(p.cost_basis, basis);
}

// The sale brings 15 * 130 - 3 = 1947, or 129.8 a share, so its parts of 10 and 5 get 1298 and
// 649. FIFO uses up the 100 lot first, and the specific method takes the dearest lot, 120, first.
// The average method pools 2200 over 20 shares, giving 110 a share and a cost of 1650 for the 15
// sold.
TEST(CostBasisEngine, EachMethodOverTwoLotsAndOneSale) {
  // Given out of order: the engine sorts by date, then id.
  const std::vector<LotTxn> history = {
      txn(3, "2024-03-01", "sell", 15, 130, 3),
      txn(1, "2023-01-10", "buy", 10, 100),
      txn(2, "2023-02-10", "buy", 10, 120),
  };
  const struct {
    M method;
    std::vector<Sale> sales;
    std::vector<Lot> lots;
    double basis;
  } cases[] = {
      {M::kFifo,
       {{10, 1298, 1000, 298, true, "2023-01-10"}, {5, 649, 600, 49, true, "2023-02-10"}},
       {{"2023-02-10", 5, 120}},
       600},
      {M::kSpecific,
       {{10, 1298, 1200, 98, true, "2023-02-10"}, {5, 649, 500, 149, true, "2023-01-10"}},
       {{"2023-01-10", 5, 100}},
       500},
      {M::kAverage, {{15, 1947, 1650, 297, true, std::nullopt}}, {{"2023-01-10", 5, 110}}, 550},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    expect_position(compute_cost_basis(history, c.method), c.sales, c.lots, 5, c.basis);
  }
  EXPECT_EQ(history[0].id, 3);  // the caller's list is untouched
}

// A fee raises the cost per share: (10 * 100 + 5) / 10 = 100.5 for the buy and (2 * 50 + 1) / 2 =
// 50.5 for the reinvestment.
TEST(CostBasisEngine, PurchasesCarryTheirFeeAndOnlyExactTypesCount) {
  const struct {
    const char* what;
    std::vector<LotTxn> history;
    std::vector<Lot> lots;
    double shares, basis;
  } cases[] = {
      {"empty", {}, {}, 0, 0},
      {"dividends only", {txn(1, "2024-01-01", "div", 0, 0)}, {}, 0, 0},
      {"fee in the lot's cost", {txn(1, "2024-01-01", "buy", 10, 100, 5)}, {{"2024-01-01", 10, 100.5}}, 10, 1005},
      {"reinvest opens a lot", {txn(1, "2024-01-01", "reinvest", 2, 50, 1)}, {{"2024-01-01", 2, 50.5}}, 2, 101},
      {"Buy in another case is ignored", {txn(1, "2024-01-01", "Buy", 10, 100)}, {}, 0, 0},
      {"a purchase at the threshold is ignored, fee too", {txn(1, "2024-01-01", "buy", 1e-9, 100, 5)}, {}, 0, 0},
      {"just above the threshold counts", {txn(1, "2024-01-01", "buy", 2e-9, 0)}, {{"2024-01-01", 2e-9, 0}}, 2e-9, 0},
  };
  // No case sells anything or holds more than one lot, so the three methods must agree and one
  // expected result serves them all.
  for (M method : {M::kFifo, M::kAverage, M::kSpecific}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " method " << static_cast<int>(method));
      expect_position(compute_cost_basis(c.history, method), {}, c.lots, c.shares, c.basis);
    }
  }
}

// A sale larger than the holding is split into a covered row and a row with zero cost, no date and
// a short-term flag. In the average case 15 * 110 - 3 = 1647 is 109.8 a share, so 10 covered
// shares get 1098 and the other 5 get 549.
TEST(CostBasisEngine, SalesBeyondTheHoldingHaveNoCost) {
  // FIFO: 10 held, 15 sold without fee.
  expect_position(compute_cost_basis(std::vector{txn(1, "2024-01-02", "buy", 10, 100),
                                                 txn(2, "2024-02-01", "sell", 15, 110)},
                                     M::kFifo),
                  {{10, 1100, 1000, 100, false, "2024-01-02"}, {5, 550, 0, 550, false, std::nullopt}}, {}, 0, 0);
  // Average: the fee is shared by the two parts; the next purchase starts a new run.
  expect_position(compute_cost_basis(std::vector{txn(1, "2022-01-02", "buy", 10, 100),
                                                 txn(2, "2024-02-01", "sell", 15, 110, 3),
                                                 txn(3, "2024-03-01", "buy", 1, 50)},
                                     M::kAverage),
                  {{10, 1098, 1000, 98, true, std::nullopt}, {5, 549, 0, 549, false, std::nullopt}},
                  {{"2024-03-01", 1, 50}}, 1, 50);
  // A sale dated before every purchase, or the same day with a smaller id, comes first.
  for (const auto& history : {std::vector{txn(2, "2024-01-02", "buy", 10, 100), txn(1, "2024-01-01", "sell", 4, 10)},
                              std::vector{txn(2, "2024-01-02", "buy", 10, 100), txn(1, "2024-01-02", "sell", 4, 10)}}) {
    // The 4 shares sold early are all gain, 4 * 10 = 40, and are not taken from the later
    // purchase, which keeps its full 10 shares under each method.
    for (M method : {M::kFifo, M::kAverage, M::kSpecific}) {
      SCOPED_TRACE(static_cast<int>(method));
      const Position p = compute_cost_basis(history, method);
      expect_position(p, {{4, 40, 0, 40, false, std::nullopt}}, {{"2024-01-02", 10, 100}}, 10, 1000);
    }
  }
}

// A split multiplies the shares and divides the cost per share, so the total basis stays at 1000:
// ratio 2 turns 10 at 100 into 20 at 50. Ratios of zero, below zero or at the 1e-9 threshold leave
// the lot as it was. In the later history the 120 lot becomes 20 at 60, so selling 4 costs 240 and
// leaves 16 worth 960.
TEST(CostBasisEngine, SplitsScaleOpenLots) {
  const struct {
    double ratio;
    double shares, cost_per_share;
  } cases[] = {{2, 20, 50}, {0.1, 1, 1000}, {0, 10, 100}, {-2, 10, 100}, {1e-9, 10, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const std::vector history = {txn(1, "2024-01-02", "buy", 10, 100), txn(2, "2024-02-01", "split", c.ratio)};
    const Position fifo = compute_cost_basis(history, M::kFifo);
    ASSERT_EQ(fifo.open_lots.size(), 1u);
    EXPECT_EQ(fifo.open_lots[0].shares, c.shares);
    EXPECT_EQ(fifo.open_lots[0].cost_per_share, c.cost_per_share);
    EXPECT_EQ(fifo.cost_basis, 1000);
    const Position avg = compute_cost_basis(history, M::kAverage);
    EXPECT_EQ(avg.shares, c.shares);
    EXPECT_EQ(avg.cost_basis, 1000);
  }
  // Only lots still open are split, after earlier ones were sold off.
  expect_position(compute_cost_basis(std::vector{txn(1, "2024-01-02", "buy", 10, 100),
                                                 txn(2, "2024-01-03", "buy", 10, 120),
                                                 txn(3, "2024-01-04", "sell", 10, 130),
                                                 txn(4, "2024-01-05", "split", 2),
                                                 txn(5, "2024-01-06", "sell", 4, 70)},
                                     M::kFifo),
                  {{10, 1300, 1000, 300, false, "2024-01-02"}, {4, 280, 240, 40, false, "2024-01-03"}},
                  {{"2024-01-03", 16, 60}}, 16, 960);
  // A split with nothing open changes nothing.
  expect_position(compute_cost_basis(std::vector{txn(1, "2024-01-02", "split", 2)}, M::kFifo), {}, {}, 0, 0);
}

// Both lots cost 100, so price cannot decide between them and the earlier date does. The 3 shares
// come from the first lot, leaving 2 there and 5 in the second, still in purchase order.
TEST(CostBasisEngine, SpecificTakesTheOlderOfEqualLots) {
  const Position p = compute_cost_basis(std::vector{txn(1, "2024-01-02", "buy", 5, 100),
                                                    txn(2, "2024-01-03", "buy", 5, 100),
                                                    txn(3, "2024-01-04", "sell", 3, 100)},
                                        M::kSpecific);
  ASSERT_EQ(p.realized.size(), 1u);
  EXPECT_EQ(p.realized[0].acquired_date, "2024-01-02");
  ASSERT_EQ(p.open_lots.size(), 2u);
  EXPECT_EQ(p.open_lots[0].shares, 2);
  EXPECT_EQ(p.open_lots[1].shares, 5);
}

TEST(CostBasisEngine, ARemainderAtTheThresholdClosesTheLot) {
  // 0.3 = 0.1 + 0.2 leaves about 5.5e-17 shares by double arithmetic: no lot.
  const std::vector history = {txn(1, "2024-01-02", "buy", 0.1, 10), txn(2, "2024-01-03", "buy", 0.2, 10),
                               txn(3, "2024-01-04", "sell", 0.3, 10)};
  // FIFO works the remainder out lot by lot and the average method on the pool, so their rounding
  // can differ, yet each must end with nothing open.
  for (M method : {M::kFifo, M::kAverage, M::kSpecific}) {
    const Position p = compute_cost_basis(history, method);
    EXPECT_TRUE(p.open_lots.empty()) << static_cast<int>(method);
  }
  // A sale leaving 1e-9 shares or fewer of a lot removes it; more stays.
  const Position gone = compute_cost_basis(
      std::vector{txn(1, "2024-01-02", "buy", 1, 10), txn(2, "2024-01-03", "sell", 1 - 5e-10, 10)}, M::kFifo);
  EXPECT_TRUE(gone.open_lots.empty());
  // The 5e-10 shares left over vanish from the total as well as from the lots.
  EXPECT_EQ(gone.shares, 0);
  const Position kept = compute_cost_basis(
      std::vector{txn(1, "2024-01-02", "buy", 1, 10), txn(2, "2024-01-03", "sell", 1 - 4e-9, 10)}, M::kFifo);
  ASSERT_EQ(kept.open_lots.size(), 1u);
  // The expected value repeats the subtraction because 1 - 4e-9 is rounded when stored, so the
  // remainder need not equal the literal 4e-9 and an exact comparison could fail.
  EXPECT_EQ(kept.open_lots[0].shares, 1 - (1 - 4e-9));
  // A sale of the threshold or less does nothing at all.
  const Position tiny = compute_cost_basis(
      std::vector{txn(1, "2024-01-02", "buy", 1, 10), txn(2, "2024-01-03", "sell", 1e-9, 10)}, M::kFifo);
  EXPECT_TRUE(tiny.realized.empty());
  EXPECT_EQ(tiny.shares, 1);
}

// The sale must fall after the day twelve months on, not on it. For a purchase on 29 February
// 2024, 28 February 2025 is still short term and 1 March is long term. A date that cannot be read
// on either side gives short term.
TEST(CostBasisEngine, LongTermNeedsMoreThanTwelveMonths) {
  const struct {
    const char* acquired;
    const char* sold;
    bool long_term;
  } cases[] = {
      {"2023-01-15", "2024-01-15", false}, {"2023-01-15", "2024-01-16", true},
      {"2024-02-29", "2025-02-28", false}, {"2024-02-29", "2025-03-01", true},
      {"2023-03-31", "2024-03-31", false}, {"2023-03-31", "2024-04-01", true},
      {"2020-01-01", "June 7, 2024", false}, {"2020-01-3x", "2030-01-01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.acquired << " -> " << c.sold);
    EXPECT_EQ(is_long_term(c.acquired, c.sold), c.long_term);
    // The same flag must come out of the engine, where FIFO dates the sale by its lot and the
    // average method by its run.
    for (M method : {M::kFifo, M::kAverage}) {
      const Position p = compute_cost_basis(
          std::vector{txn(1, c.acquired, "buy", 1, 10), txn(2, c.sold, "sell", 1, 12)}, method);
      ASSERT_EQ(p.realized.size(), 1u);
      EXPECT_EQ(p.realized[0].long_term, c.long_term);
      // A gain of 2 also shows that the purchase was applied before the sale, even where a date is
      // unreadable. Taken the other way round, the sale would have no cost and a gain of 12.
      EXPECT_EQ(p.realized[0].gain, 2);
    }
  }
}

// The first run is sold out, so the second starts afresh: 4 * 30 + 4 * 40 = 280 over 8 shares is
// 35 each. Selling 2 costs 70 and leaves 6 worth 210. If the 2020 date were carried over, the last
// sale would wrongly count as long term.
TEST(CostBasisEngine, AverageRunRestartsWhenThePoolEmpties) {
  // The run's date sets the long-term flag: the second run starts in 2024.
  const Position p = compute_cost_basis(std::vector{txn(1, "2020-01-02", "buy", 10, 10),
                                                    txn(2, "2024-01-02", "sell", 10, 20),
                                                    txn(3, "2024-02-01", "buy", 4, 30),
                                                    txn(4, "2024-06-01", "buy", 4, 40),
                                                    txn(5, "2025-01-15", "sell", 2, 50)},
                                        M::kAverage);
  expect_position(p, {{10, 200, 100, 100, true, std::nullopt}, {2, 100, 70, 30, false, std::nullopt}},
                  {{"2024-02-01", 6, 210.0 / 6}}, 6, 210);
}

// Matching is case sensitive, and text that is not recognised falls back to FIFO instead of
// failing, as "Average" shows.
TEST(CostBasisEngine, MethodTextIsReadExactly) {
  EXPECT_EQ(method_from_text("specific"), M::kSpecific);
  EXPECT_EQ(method_from_text("average"), M::kAverage);
  EXPECT_EQ(method_from_text("fifo"), M::kFifo);
  EXPECT_EQ(method_from_text("Average"), M::kFifo);
  EXPECT_TRUE(is_share_moving("split"));
  EXPECT_FALSE(is_share_moving("div"));
}

}  // namespace
}  // namespace quillora::services::cost_basis
