// The investment report over two brokerage accounts entered through the
// commands: FIFO lots, the average method, sales before the range, shares
// sold beyond the holding, income rows and both sorts.
#include "services/reports/reports/investment_report.h"

#include <gtest/gtest.h>

#include <string>

#include "db/access.h"
#include "db/connection.h"
#include "support/dispatch_fixture.h"

namespace quillora::services::reports {
namespace {

using nlohmann::json;

// Tests call build() themselves rather than having it run in set-up, so one can check the report
// on a ledger with no accounts or trades.
class InvestmentReportTest : public testing::AppLedgerTest {
 protected:
  int64_t account(const char* name) {
    return commands_.ok("create_account", json{{"input", {{"name", name}, {"accountType", "investment"}}}})["id"];
  }
  // Buys, sells and reinvests give shares and price and leave amount at 0; div rows do the reverse
  // and carry their cash in amount.
  int64_t trade(int64_t acct, const char* date, const char* type, const char* symbol, double shares, double price,
                double fee = 0, double amount = 0, json memo = nullptr) {
    json in{{"accountId", acct}, {"date", date}, {"txnType", type}, {"symbol", symbol}, {"shares", shares},
            {"price", price},    {"fee", fee},   {"amount", amount}};
    // With no memo the key is left out of the input altogether, not sent as null.
    if (!memo.is_null()) in["memo"] = memo;
    return commands_.ok("record_investment_transaction", json{{"input", in}})["id"];
  }
  json report(const char* from, const char* to) {
    return commands_.ok("investment_report", json{{"from", from}, {"to", to}});
  }

  // Broker A (FIFO):
  //   AAA buy 10 @ 10 (2023-01-10), buy 10 @ 20 (2023-06-01), sell 15 @ 30 fee 15
  //       (2024-03-01), sell 1 @ 30 (2024-03-16); div 12 and reinvest 0.5 @ 24 (2024-05-01),
  //       a div of 99 in 2023
  //   BBB buy 10 @ 5 (2023-03-15), sell 2 @ 6 (2024-02-28, before the range),
  //       sell 4 @ 6 (2024-03-15), sell 6 @ 6 (2024-03-16: 4 held, 2 beyond)
  // Broker B (average): CCC buy 10 @ 10 (2023-01-01), buy 10 @ 20 (2023-02-01),
  //   sell 5 @ 30 (2024-06-01); div 3 (2024-07-01)
  void build() {
    a_ = account("Broker A");
    b_ = account("Broker B");
    // Only Broker B is switched; Broker A keeps the method a new account starts with, which the
    // expected gains show to be FIFO.
    commands_.ok("set_cost_basis_method", json{{"accountId", b_}, {"method", "average"}});
    trade(a_, "2023-01-10", "buy", "AAA", 10, 10);
    trade(a_, "2023-06-01", "buy", "AAA", 10, 20);
    trade(a_, "2024-03-01", "sell", "AAA", 15, 30, 15);
    trade(a_, "2024-03-16", "sell", "AAA", 1, 30);
    // Dated before the tested range: if it were counted, totalIncome would be 126 instead of 27.
    trade(a_, "2023-12-01", "div", "AAA", 0, 0, 0, 99);
    div_ = trade(a_, "2024-05-01", "div", "AAA", 0, 0, 0, 12, "Q1");
    // Counts as income of 0.5 * 24 = 12 although no amount is given. Its shares arrive after the
    // last AAA sale, so they change no gain.
    trade(a_, "2024-05-01", "reinvest", "AAA", 0.5, 24);
    trade(a_, "2023-03-15", "buy", "BBB", 10, 5);
    // Not listed in the range from March on, yet it must still use up 2 of the 10 shares.
    // Otherwise the sale of 2024-03-16 would find 6 held and nothing would be sold beyond the
    // holding.
    trade(a_, "2024-02-28", "sell", "BBB", 2, 6);
    trade(a_, "2024-03-15", "sell", "BBB", 4, 6);
    trade(a_, "2024-03-16", "sell", "BBB", 6, 6);
    trade(b_, "2023-01-01", "buy", "CCC", 10, 10);
    trade(b_, "2023-02-01", "buy", "CCC", 10, 20);
    // The average cost is (100 + 200) / 20 = 15 a share, so these 5 cost 75 against proceeds of
    // 150.
    trade(b_, "2024-06-01", "sell", "CCC", 5, 30);
    trade(b_, "2024-07-01", "div", "CCC", 0, 0, 0, 3);
  }

  // Holds a pointer to the base fixture's state, which is constructed before this member.
  testing::CommandCaller commands_{&state()};
  int64_t a_ = 0, b_ = 0, div_ = 0;
};

// One expected realized row. The gain is derived from proceeds and cost; acquired is json so that
// it can be null, for an average-cost sale or for shares no lot covers.
json gain(int64_t acct, const char* name, const char* symbol, const char* sold, double shares, double proceeds,
          double cost, bool long_term, json acquired) {
  return json{{"accountId", acct},       {"accountName", name}, {"symbol", symbol},       {"sellDate", sold},
              {"shares", shares},        {"proceeds", proceeds}, {"costBasis", cost},     {"gain", proceeds - cost},
              {"longTerm", long_term},   {"acquiredDate", acquired}};
}

TEST_F(InvestmentReportTest, RealizedGainsByLotAndIncomeOfTheRange) {
  build();
  // The AAA sale of 15 nets 15 * 30 - 15 = 435, or 29 a share: 10 from the first lot bring 290 and
  // 5 from the second 145. The later sale of 1 therefore takes its cost of 20 from the second lot.
  const json r = report("2024-03-01", "2024-12-31");
  // Newest sale first, symbols in order on one day; one sale's portions in lot order.
  EXPECT_EQ(r["realizedGains"],
            (json{gain(b_, "Broker B", "CCC", "2024-06-01", 5, 150, 75, true, nullptr),
                  gain(a_, "Broker A", "AAA", "2024-03-16", 1, 30, 20, false, "2023-06-01"),
                  gain(a_, "Broker A", "BBB", "2024-03-16", 4, 24, 20, true, "2023-03-15"),
                  gain(a_, "Broker A", "BBB", "2024-03-16", 2, 12, 0, false, nullptr),
                  // Held exactly a year is short term.
                  gain(a_, "Broker A", "BBB", "2024-03-15", 4, 24, 20, false, "2023-03-15"),
                  gain(a_, "Broker A", "AAA", "2024-03-01", 10, 290, 100, true, "2023-01-10"),
                  gain(a_, "Broker A", "AAA", "2024-03-01", 5, 145, 100, false, "2023-06-01")}));
  // Stops the test on a wrong size, since indexing a const json array past its end is undefined.
  ASSERT_EQ(r["income"].size(), 3u);
  EXPECT_EQ(r["income"][0]["symbol"], "CCC");
  // The reinvest and the div share a date; the one entered later comes first.
  EXPECT_EQ(r["income"][1]["txnType"], "reinvest");
  EXPECT_EQ(r["income"][2], (json{{"accountId", a_}, {"accountName", "Broker A"}, {"symbol", "AAA"},
                                  {"date", "2024-05-01"}, {"txnType", "div"}, {"amount", 12.0}, {"memo", "Q1"}}));
  // Short term is 10 + 12 + 4 + 45 = 71, the 12 being the uncovered shares at zero cost; long term
  // is 75 + 4 + 190 = 269. Income is 12 + 12 + 3 = 27.
  EXPECT_EQ(r["totals"], (json{{"shortTermGain", 71.0}, {"longTermGain", 269.0}, {"totalGain", 340.0},
                               {"totalProceeds", 675.0}, {"totalCostBasis", 335.0}, {"totalIncome", 27.0}}));
  EXPECT_EQ(r["hasAnyTransactions"], true);

  // A sale dated exactly `to` is listed.
  EXPECT_EQ(report("2024-01-01", "2024-02-28")["realizedGains"].size(), 1u);
  const json none = report("2025-01-01", "2025-12-31");
  EXPECT_TRUE(none["realizedGains"].empty());
  EXPECT_TRUE(none["income"].empty());
  EXPECT_EQ(none["totals"]["totalGain"], 0.0);
  // The flag looks at the whole ledger, not the range, so it stays true where both lists are
  // empty.
  EXPECT_EQ(none["hasAnyTransactions"], true);
}

TEST_F(InvestmentReportTest, EmptyLedgerAndCheckedBounds) {
  const json r = report("2024-01-01", "2024-12-31");
  // Comparing the whole answer also pins that empty lists are arrays, not null, and that the
  // totals are present as zeros.
  EXPECT_EQ(r, (json{{"realizedGains", json::array()}, {"income", json::array()},
                     {"totals", {{"shortTermGain", 0.0}, {"longTermGain", 0.0}, {"totalGain", 0.0},
                                 {"totalProceeds", 0.0}, {"totalCostBasis", 0.0}, {"totalIncome", 0.0}}},
                     {"hasAnyTransactions", false}}));
  // Well formed but not a calendar day, so a check of the pattern alone would let it through.
  EXPECT_EQ(commands_.call("investment_report", json{{"from", "2024-01-01"}, {"to", "2024-12-32"}}).error(),
            "Validation error: Invalid date: 2024-12-32 (expected YYYY-MM-DD)");
  // The check lives in the shared read, so every caller of it refuses too.
  auto direct = db::with_conn(db(), [](db::Connection& c) { return query_investment_report(c, "2024-1-1", "2024-12-31"); });
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().display(), "Validation error: Invalid date: 2024-1-1 (expected YYYY-MM-DD)");
}

TEST(InvestmentReportClosed, ChecksTheLedgerFirst) {
  state::AppState closed;
  testing::CommandCaller none{&closed};
  // Both dates are invalid too, so getting this error shows that the open-ledger check runs before
  // the date check.
  EXPECT_EQ(none.call("investment_report", json{{"from", "bad"}, {"to", "bad"}}).error(),
            "Not initialized: Database not open");
}

}  // namespace
}  // namespace quillora::services::reports
