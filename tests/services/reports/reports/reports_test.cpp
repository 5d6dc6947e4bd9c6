// The reports beyond the leaves rule, on the shared household ledger (see
// reports_fixture.h for its rows and balances), and their helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/reports/month_in_review.h"
#include "services/reports/reports/net_worth.h"
#include "services/reports/reports/spending.h"
#include "services/reports/reports/transaction_lists.h"
#include "services/reports/reports/reports_fixture.h"
#include "support/captured_log.h"

namespace quillora::services::reports {
namespace {

using testing::json;
using testing::ReportsLedger;

class ReportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ledger_ = new ReportsLedger(); }
  static void TearDownTestSuite() {
    delete ledger_;
    ledger_ = nullptr;
  }
  static ReportsLedger& L() { return *ledger_; }
  static json ok(std::string_view command, const json& args) { return L().commands().ok(command, args); }
  static json range(std::string_view from, std::string_view to) { return json{{"dateFrom", from}, {"dateTo", to}}; }
  static std::vector<int64_t> ids(const json& rows) {
    std::vector<int64_t> out;
    for (const json& r : rows) out.push_back(r["id"]);
    return out;
  }

 private:
  static ReportsLedger* ledger_;
};
ReportsLedger* ReportsTest::ledger_ = nullptr;

json spend_row(json id, const char* name, json group, double amount, int64_t n) {
  return json{{"categoryId", id}, {"categoryName", name}, {"categoryGroup", group}, {"amount", amount}, {"txnCount", n}};
}

// ---- spending by category grouped ------------------------------------------

// January 2024 folded: Food = Groceries 180.5 (5) + Produce 30 (1, a
// grandchild, listed flat) + its own 45 (1); Hobbies holds only its child
// Models 25; Fuel 40 and the uncategorized 12 are their own nodes.
TEST_F(ReportsTest, GroupedSpendingFoldsChildrenUnderTopLevelNodes) {
  const json tree = ok("spending_by_category_grouped", range("2024-01-01", "2024-01-31"));
  const auto node = [](json id, const char* name, double amount, int64_t n, double direct, int64_t direct_n,
                       json children) {
    return json{{"categoryId", id},       {"categoryName", name},   {"amount", amount},     {"txnCount", n},
                {"directAmount", direct}, {"directTxnCount", direct_n}, {"children", children}};
  };
  EXPECT_EQ(tree, (json{node(L().food, "Food", 255.5, 7, 45, 1,
                             {spend_row(L().groceries, "Groceries", "Living", 180.5, 5),
                              spend_row(L().produce, "Produce", nullptr, 30, 1)}),
                        node(L().fuel, "Fuel", 40, 1, 40, 1, json::array()),
                        node(L().hobbies, "Hobbies", 25, 1, 0, 0, {spend_row(L().models, "Models", nullptr, 25, 1)}),
                        node(nullptr, "(Uncategorized)", 12, 1, 12, 1, json::array())}));
  EXPECT_EQ(ok("spending_by_category_grouped", range("2024-02-01", "2024-02-29")), json::array());
}

TEST(CategoryTree, ClimbsAtMostTenLinksAndNamesUnknownTops) {
  CategoryParents parents;
  // 1 <- 2 <- ... <- 13: thirteen levels; 100 <-> 101 a loop.
  parents[1] = {std::nullopt, "Root"};
  for (int64_t id = 2; id <= 13; ++id) parents[id] = {id - 1, "Level " + std::to_string(id)};
  parents[100] = {101, "Loop A"};
  parents[101] = {100, "Loop B"};
  std::vector<CategorySpendRow> rows = {
      {13, "Level 13", std::nullopt, 5, 1},  // ten moves up: level 3
      {100, "Loop A", std::nullopt, 4, 1},   // an even number of moves: back at 100
      {999, "Gone", std::nullopt, 3, 1},     // not in the map: its own, unknown top
      {2, "Level 2", std::nullopt, 2, 1},    // under the root
  };
  const auto tree = build_category_tree(rows, parents);
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0].category_id, 3);
  EXPECT_EQ(tree[0].category_name, "Level 3");
  EXPECT_EQ(tree[0].children.size(), 1u);
  EXPECT_EQ(tree[1].category_id, 100);
  EXPECT_EQ(tree[1].direct_amount, 4);
  EXPECT_EQ(tree[2].category_id, 999);
  EXPECT_EQ(tree[2].category_name, "(Unknown)");
  EXPECT_EQ(tree[2].direct_txn_count, 1);
  EXPECT_EQ(tree[3].category_id, 1);
  EXPECT_EQ(top_level_category(13, {}), 13);
}

TEST(CategoryTree, SortsStablyAndPutsNotANumberLast) {
  CategoryParents parents{{1, {std::nullopt, "A"}}, {2, {1, "B"}}, {3, {1, "C"}}, {4, {1, "D"}}, {5, {std::nullopt, "E"}},
                          {6, {std::nullopt, "F"}}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<CategorySpendRow> rows = {{2, "B", std::nullopt, 10, 1}, {3, "C", std::nullopt, 10, 1},
                                        {4, "D", std::nullopt, 30, 1}, {5, "E", std::nullopt, nan, 1},
                                        {6, "F", std::nullopt, 100, 1}};
  const auto tree = build_category_tree(rows, parents);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].category_id, 6);
  EXPECT_EQ(tree[1].category_id, 1);
  EXPECT_TRUE(std::isnan(tree[2].amount));
  // Equal children keep the spending query's order.
  ASSERT_EQ(tree[1].children.size(), 3u);
  EXPECT_EQ(tree[1].children[0].category_id, 4);
  EXPECT_EQ(tree[1].children[1].category_id, 2);
  EXPECT_EQ(tree[1].children[2].category_id, 3);
}

// ---- tax report ---------------------------------------------------------------

// 2024, flagged categories only, magnitudes of both signs:
//   Salary   3000 (1)
//   Medical  80 + 20 (refund) + 10 (Brokerage: the tax report alone counts
//            investment accounts) = 110 (3)
//   Produce  30 (1): flagged under unflagged parents, which get no row.
TEST_F(ReportsTest, TaxReportSumsMagnitudesOfFlaggedCategories) {
  EXPECT_EQ(ok("tax_report", range("2024-01-01", "2024-12-31")),
            (json{spend_row(L().salary, "Salary", "Income", 3000, 1), spend_row(L().medical, "Medical", nullptr, 110, 3),
                  spend_row(L().produce, "Produce", nullptr, 30, 1)}));
  EXPECT_EQ(ok("tax_report", range("2024-02-01", "2024-02-29")), json::array());
}

// ---- income versus expense ----------------------------------------------------

// January: in 3000 + 500 + 25 + 15 + 5 (split leg) = 3545, out 332.5 (the
// leaves of the grid's January). February has only transfers: absent.
// March: in 20 + 8 = 28, out 80 + 60 + 5 = 145. April: only a zero row.
TEST_F(ReportsTest, IncomeVersusExpensePerMonthWithActivity) {
  const auto period = [](const char* p, double in, double out) {
    return json{{"period", p}, {"income", in}, {"expense", out}, {"net", in - out}};
  };
  EXPECT_EQ(ok("income_vs_expense", range("2024-01-01", "2024-04-30")),
            (json{period("2024-01", 3545, 332.5), period("2024-03", 28, 145), period("2024-04", 0, 0)}));
  json by_account = range("2024-01-01", "2024-12-31");
  by_account["accountId"] = L().brokerage;
  EXPECT_EQ(ok("income_vs_expense", by_account), json::array());
  EXPECT_EQ(ok("income_vs_expense", range("2024-04-30", "2024-01-01")), json::array());
}

// ---- net worth ----------------------------------------------------------------

// Month ends of 2024-01-15 .. 2024-03-10 (balances by hand from the rows):
//   01-31  Checking 2672.5, Joint 15, Card 25, Old Savings 500 (inactive,
//          still counted); Brokerage -10 (its holdings count only from today)
//   02-29  Checking 2402.5, Joint 215
//   03-31  Checking 2342.5, Joint 158: of the two rows of the 31st the one
//          the calculator applied last (the payment, entered first) gives it;
//          the deposit's own balance is 163.
TEST_F(ReportsTest, NetWorthTrendTakesEachMonthEndsLastRunningBalance) {
  const auto point = [](const char* d, double assets, double liabilities) {
    return json{{"date", d}, {"assets", assets}, {"liabilities", liabilities}, {"netWorth", assets - liabilities}};
  };
  EXPECT_EQ(ok("net_worth_over_time", range("2024-01-15", "2024-03-10")),
            (json{point("2024-01-31", 3212.5, 10), point("2024-02-29", 3142.5, 10), point("2024-03-31", 3025.5, 10)}));
  // An end on or before the first month end gives that month end alone.
  EXPECT_EQ(ok("net_worth_over_time", range("2024-03-10", "2024-01-01")), (json{point("2024-03-31", 3025.5, 10)}));
  EXPECT_EQ(ok("net_worth_over_time", range("2023-06-02", "2023-06-30")), (json{point("2023-06-30", 0, 0)}));
}

TEST_F(ReportsTest, NetWorthValuesHoldingsFromTodaysMonthEndOn) {
  const std::string today = ReportsLedger::today();
  const std::string month = today.substr(0, 7);
  const std::string from = period_bounds(*shift_period(month, -2))->first;
  const std::string to = period_bounds(*shift_period(month, 1))->first;
  const json trend = ok("net_worth_over_time", range(from, to));
  ASSERT_EQ(trend.size(), 4u);
  // Past month ends: Brokerage's rows (-10); this month's end and later: its
  // holdings (5000).
  EXPECT_EQ(trend[0]["netWorth"], 3015.5);
  EXPECT_EQ(trend[1]["netWorth"], 3015.5);
  EXPECT_EQ(trend[2]["netWorth"], 8025.5);
  EXPECT_EQ(trend[3]["netWorth"], 8025.5);
}

// 2024-01-15 .. 2025-02-10: 14 points. The prior year is the second point
// (February 2024), the prior month January 2025. The snapshot lists every
// account now, the hidden one last: Brokerage by its holdings, the overpaid
// card a liability by type yet 25 of assets by sign.
TEST_F(ReportsTest, NetWorthSummarySnapshotAndPriorFigures) {
  const json s = ok("net_worth_summary", range("2024-01-15", "2025-02-10"));
  ASSERT_EQ(s["trend"].size(), 14u);
  EXPECT_EQ(s["trend"][13]["date"], "2025-02-28");
  EXPECT_EQ(s["netWorthPriorYear"], 3132.5);
  EXPECT_EQ(s["netWorthPriorMonth"], 3015.5);
  const auto acct = [](int64_t id, const char* name, const char* type, double balance, const char* side,
                       bool active = true) {
    return json{{"accountId", id}, {"accountName", name}, {"accountType", type}, {"balance", balance},
                {"side", side},    {"isActive", active}};
  };
  EXPECT_EQ(s["accounts"], (json{acct(L().checking, "Checking", "checking", 2342.5, "asset"),
                                 acct(L().joint, "Joint", "checking", 158, "asset"),
                                 acct(L().card, "Card", "credit_card", 25, "liability"),
                                 acct(L().brokerage, "Brokerage", "investment", 5000, "asset"),
                                 acct(L().old_savings, "Old Savings", "savings", 500, "asset", false)}));
  EXPECT_EQ(s["assetsNow"], 8025.5);
  EXPECT_EQ(s["liabilitiesNow"], 0.0);
  EXPECT_EQ(s["netWorthNow"], 8025.5);

  const json one = ok("net_worth_summary", range("2024-03-01", "2024-03-02"));
  ASSERT_EQ(one["trend"].size(), 1u);
  EXPECT_EQ(one["netWorthPriorMonth"], 0.0);
  EXPECT_EQ(one["netWorthPriorYear"], 3015.5);
}

// With no row dated after today inside the trend, the present figures are
// the trend's last point, the hidden account counted in both.
TEST_F(ReportsTest, NetWorthNowIsTheTrendsPointForToday) {
  const std::string month = ReportsLedger::today().substr(0, 7);
  const json s = ok("net_worth_summary", range(period_bounds(*shift_period(month, -3))->first, ReportsLedger::today()));
  const json& last = s["trend"].back();
  EXPECT_EQ(last["date"], period_bounds(month)->second);
  EXPECT_EQ(s["netWorthNow"], last["netWorth"]);
  EXPECT_EQ(s["assetsNow"], last["assets"]);
  EXPECT_EQ(s["liabilitiesNow"], last["liabilities"]);
  double listed = 0;
  for (const json& a : s["accounts"]) listed += a["balance"].get<double>();
  EXPECT_EQ(listed, s["netWorthNow"].get<double>());
}

TEST_F(ReportsTest, NetWorthKeepsTheLatestTwelveHundredMonthEnds) {
  const json trend = ok("net_worth_over_time", range("2024-01-15", "9999-12-31"));
  ASSERT_EQ(trend.size(), static_cast<size_t>(kMaxNetWorthMonths));
  EXPECT_EQ(trend.front()["date"], "9900-01-31");
  EXPECT_EQ(trend.back()["date"], "9999-12-31");
  const json s = ok("net_worth_summary", range("0001-01-01", "9999-12-31"));
  EXPECT_EQ(s["trend"].size(), static_cast<size_t>(kMaxNetWorthMonths));
  // Far ahead: the holdings, and the future row's -5.
  EXPECT_EQ(s["netWorthPriorMonth"], 8020.5);
  EXPECT_EQ(s["netWorthPriorYear"], 8020.5);
  EXPECT_EQ(ok("net_worth_over_time", range("9999-12-01", "9999-12-31")).front()["date"], "9999-12-31");
  // Exactly 1,200 month ends: nothing is cut.
  EXPECT_EQ(ok("net_worth_over_time", range("1925-01-01", "2024-12-01")).front()["date"], "1925-01-31");
}

TEST(NetWorthEmptyLedger, AnswersNoPointsAndZeros) {
  testing::TestLedger ledger;
  // The seeded ledger has categories but no accounts.
  auto s = net_worth_summary(ledger.db(), "2024-01-01", "2024-06-30");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_TRUE(s->trend.empty());
  EXPECT_TRUE(s->accounts.empty());
  EXPECT_EQ(s->net_worth_now, 0);
  EXPECT_EQ(s->net_worth_prior_year, 0);
}

// ---- month in review ------------------------------------------------------------

TEST(PeriodBounds, AcceptsYearAndMonthOnly) {
  struct Case {
    const char* period;
    const char* first;
    const char* last;
  };
  const Case good[] = {{"2025-03", "2025-03-01", "2025-03-31"}, {"2025-3", "2025-03-01", "2025-03-31"},
                       {"+2025-+03", "2025-03-01", "2025-03-31"}, {"2024-02", "2024-02-01", "2024-02-29"},
                       {"2023-02", "2023-02-01", "2023-02-28"},  {"2025-12", "2025-12-01", "2025-12-31"}};
  for (const Case& c : good) {
    const auto b = period_bounds(c.period);
    ASSERT_TRUE(b) << c.period;
    EXPECT_EQ(b->first, c.first) << c.period;
    EXPECT_EQ(b->second, c.last) << c.period;
  }
  const char* bad[] = {"2025-13", "2025-00", "2025", "2025-03-01", "March 2025", " 2025-03", "2025-03 ", "-2025-03",
                       "2025-", "-03", "", "2025-+", "99999999999-01", "2025-4294967297", "32767-12"};
  for (const char* p : bad) EXPECT_FALSE(period_bounds(p)) << p;
}

TEST(ShiftPeriod, MovesByMonthsIn64Bits) {
  EXPECT_EQ(shift_period("2025-01", -1), "2024-12");
  EXPECT_EQ(shift_period("2025-01", -6), "2024-07");
  EXPECT_EQ(shift_period("2024-12", 1), "2025-01");
  EXPECT_EQ(shift_period("+999-3", 0), "0999-03");
  EXPECT_EQ(shift_period("2025-13", 0), "2026-01");  // the month piece is not range-checked
  EXPECT_EQ(shift_period("0000-01", -1), "-001-12");
  EXPECT_FALSE(period_bounds(*shift_period("0000-01", -1)));
  EXPECT_FALSE(shift_period("2147483647-12", 1));
  EXPECT_EQ(shift_period("2147483647-11", 1), "2147483647-12");
  EXPECT_FALSE(shift_period("2025", 1));
  EXPECT_FALSE(shift_period("2025- 1", 1));
}

// January 2024: income 3545, expense 332.5 (as in income versus expense),
// 13 register rows with leaves (the split once), recurring 45 (Diner); no
// rows in the six months before, so every average is 0.
TEST_F(ReportsTest, MonthInReviewOfJanuary) {
  const json m = ok("month_in_review", json{{"period", "2024-01"}});
  EXPECT_EQ(m["period"], "2024-01");
  EXPECT_EQ(m["periodLabel"], "January 2024");
  EXPECT_EQ(m["dateFrom"], "2024-01-01");
  EXPECT_EQ(m["dateTo"], "2024-01-31");
  EXPECT_EQ(m["income"], 3545.0);
  EXPECT_EQ(m["expense"], 332.5);
  EXPECT_EQ(m["net"], 3212.5);
  EXPECT_EQ(m["priorNet"], 0.0);
  EXPECT_DOUBLE_EQ(m["savingsRate"].get<double>(), 3212.5 / 3545);
  EXPECT_EQ(m["recurringTotal"], 45.0);
  EXPECT_EQ(m["discretionaryTotal"], 287.5);
  EXPECT_EQ(m["txnCount"], 13);
  const auto top = [](json id, const char* name, double amount, int64_t n) {
    return json{{"categoryId", id}, {"categoryName", name}, {"amount", amount}, {"avgAmount", 0.0},
                {"delta", amount},  {"txnCount", n}};
  };
  EXPECT_EQ(m["topCategories"], (json{top(L().food, "Food", 255.5, 7), top(L().fuel, "Fuel", 40, 1),
                                      top(L().hobbies, "Hobbies", 25, 1), top(nullptr, "(Uncategorized)", 12, 1)}));
  // Inflows and outflows compete by size; the split shows once, whole.
  EXPECT_EQ(ids(m["topTransactions"]), (std::vector<int64_t>{L().r_salary, L().r_old, L().r_grocer, L().r_split, L().r_diner}));
  EXPECT_EQ(m["topTransactions"][1]["accountName"], "Old Savings");
  EXPECT_EQ(m["topTransactions"][3]["categoryName"], "--SPLIT--");
  EXPECT_EQ(m["topTransactions"][3]["amount"], -100.0);
  EXPECT_EQ(m["topTransactions"][4]["categoryName"], "Food");
}

// February has only transfers: no leaves, no rows. Its prior net sums
// January's register rows: 3212.5 by leaves less the split's 55 transfer
// leg, which the whole parent carries.
TEST_F(ReportsTest, MonthInReviewPriorNetSumsRegisterRows) {
  const json m = ok("month_in_review", json{{"period", "2024-02"}});
  EXPECT_EQ(m["priorNet"], 3157.5);
  EXPECT_EQ(m["income"], 0.0);
  EXPECT_EQ(m["savingsRate"], 0.0);
  EXPECT_EQ(m["txnCount"], 0);
  EXPECT_TRUE(m["topCategories"].empty());
  EXPECT_TRUE(m["topTransactions"].empty());
}

// March 2024, written 2024-3: Medical 80 (Brokerage's January fee does not
// count), Fuel 60 beside January's 40 over six months, uncategorized 5
// beside January's 12.
TEST_F(ReportsTest, MonthInReviewAveragesThePriorSixMonths) {
  const json m = ok("month_in_review", json{{"period", "2024-3"}});
  EXPECT_EQ(m["period"], "2024-3");
  EXPECT_EQ(m["periodLabel"], "March 2024");
  EXPECT_EQ(m["dateTo"], "2024-03-31");
  ASSERT_EQ(m["topCategories"].size(), 3u);
  EXPECT_EQ(m["topCategories"][0]["categoryId"], L().medical);
  EXPECT_EQ(m["topCategories"][0]["avgAmount"], 0.0);
  EXPECT_EQ(m["topCategories"][1]["categoryId"], L().fuel);
  EXPECT_DOUBLE_EQ(m["topCategories"][1]["avgAmount"].get<double>(), 40.0 / 6);
  EXPECT_DOUBLE_EQ(m["topCategories"][1]["delta"].get<double>(), 60 - 40.0 / 6);
  EXPECT_EQ(m["topCategories"][2]["categoryId"], nullptr);
  EXPECT_EQ(m["topCategories"][2]["avgAmount"], 2.0);
  EXPECT_EQ(m["income"], 28.0);
  EXPECT_EQ(m["expense"], 145.0);
}

TEST_F(ReportsTest, MonthInReviewRefusesUnusablePeriodsAfterTheLedgerCheck) {
  for (const char* p : {"2025-13", "2025-00", "2025", "2025-03-01", "March 2025", " 2025-03"}) {
    EXPECT_EQ(L().commands().call("month_in_review", json{{"period", p}}).error(),
              std::string("Validation error: Invalid period: ") + p);
  }
  state::AppState closed;
  testing::CommandCaller none{&closed};
  EXPECT_EQ(none.call("month_in_review", json{{"period", "2025-13"}}).error(), "Not initialized: Database not open");
}

// ---- recent transactions and search --------------------------------------------

TEST_F(ReportsTest, RecentTransactionsAreTheNewestRowsUpToToday) {
  // 23 rows of non-investment accounts dated up to today, both sides of
  // transfers included; not the pending import, Brokerage's fee or the
  // future row.
  const json all = ok("recent_transactions", json{{"limit", 500}});
  EXPECT_EQ(all.size(), 23u);
  EXPECT_EQ(ids(ok("recent_transactions", json{{"limit", 3}})),
            (std::vector<int64_t>{L().r_zero, L().r_deposit, L().r_pay}));
  EXPECT_EQ(ids(ok("recent_transactions", json{{"limit", 0}})), (std::vector<int64_t>{L().r_zero}));
  EXPECT_EQ(ok("recent_transactions", json{{"limit", -5}}).size(), 1u);
  for (const json& r : all) {
    EXPECT_NE(r["id"], L().r_pending);
    EXPECT_NE(r["id"], L().r_fee);
    EXPECT_NE(r["id"], L().r_future);
  }
  int move_sides = 0;
  for (const json& r : all) move_sides += r["payee"] == "Move";
  EXPECT_EQ(move_sides, 2);
  EXPECT_EQ(L().commands().call("recent_transactions", json::object()).ok, false);
}

TEST_F(ReportsTest, GlobalSearchMatchesTextLiterally) {
  const auto search = [](const char* q) { return ids(ok("global_search", json{{"query", q}})); };
  using Ids = std::vector<int64_t>;
  EXPECT_EQ(search("50%"), (Ids{L().r_pharmacy}));
  EXPECT_EQ(search("a_b"), (Ids{L().r_fuel2}));
  // ASCII case folding on the payee, and the category's name.
  EXPECT_EQ(search("groceries"), (Ids{L().r_nobank, L().r_accepted, L().r_refund, L().r_grocer}));
  EXPECT_EQ(search("10"), (Ids{L().r_pharmacy}));  // check 1001
  EXPECT_EQ(search("  Advisor "), (Ids{L().r_fee}));  // investment accounts are searched
  EXPECT_EQ(search("Future"), (Ids{L().r_future}));
  EXPECT_EQ(search("Bank row"), (Ids{L().r_nobank, L().r_accepted}));  // not the pending import
  const json first = ok("global_search", json{{"query", "Pharmacy"}})[0];
  EXPECT_EQ(first, (json{{"id", L().r_pharm_in}, {"accountId", L().checking}, {"accountName", "Checking"},
                         {"date", "2024-03-06"}, {"payee", "Pharmacy"}, {"categoryName", "Medical"},
                         {"memo", "500 back"}, {"amount", 20.0}, {"checkNumber", nullptr}}));
}

TEST_F(ReportsTest, GlobalSearchLimitsAndTheBlankQuery) {
  EXPECT_EQ(ok("global_search", json{{"query", "e"}, {"limit", 0}}), json::array());
  EXPECT_EQ(ok("global_search", json{{"query", "e"}, {"limit", 2}}).size(), 2u);
  const size_t all = ok("global_search", json{{"query", "e"}}).size();
  EXPECT_GT(all, 2u);
  EXPECT_EQ(ok("global_search", json{{"query", "e"}, {"limit", -1}}).size(), all);
  EXPECT_EQ(ok("global_search", json{{"query", "e"}, {"limit", nullptr}}).size(), all);

  state::AppState closed;
  testing::CommandCaller none{&closed};
  EXPECT_EQ(none.ok("global_search", json{{"query", " \t "}}), json::array());
  EXPECT_EQ(none.call("global_search", json{{"query", "x"}}).error(), "Not initialized: Database not open");
}

TEST_F(ReportsTest, GlobalSearchLogsTheLimitAndLengthNotTheText) {
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ok("global_search", json{{"query", " Pharmacy "}, {"limit", -3}});
  ok("global_search", json{{"query", "Pharmacy"}, {"limit", 5000}});
  log.stop();
  EXPECT_TRUE(log.contains("limit=200 query_len=8"));
  EXPECT_TRUE(log.contains("limit=1000 query_len=8"));
  EXPECT_FALSE(log.contains("Pharmacy"));
}

// ---- transactions by category ---------------------------------------------------

TEST_F(ReportsTest, TransactionsByCategoryListOutflowLeaves) {
  const auto list = [](json category, bool descendants, const char* from, const char* to, json account = nullptr) {
    return ok("list_transactions_by_category", json{{"categoryId", category}, {"includeDescendants", descendants},
                                                    {"dateFrom", from}, {"dateTo", to}, {"accountId", account}});
  };
  using Ids = std::vector<int64_t>;
  // Food and below in January: they add up to its 255.5 in the tree.
  const json food = list(L().food, true, "2024-01-01", "2024-01-31");
  EXPECT_EQ(ids(food), (Ids{L().r_split, L().r_split, L().r_nobank, L().r_accepted, L().r_diner, L().r_farm, L().r_grocer}));
  double total = 0;
  for (const json& r : food) total -= r["amount"].get<double>();
  EXPECT_EQ(total, 255.5);
  // A split leg: the parent's row fields, the leg's category and amount.
  EXPECT_EQ(food[0]["payee"], "Market");
  EXPECT_EQ(food[0]["categoryName"], "Groceries");
  EXPECT_EQ(food[0]["memo"], nullptr);
  EXPECT_EQ(food[0]["amount"].get<double>() + food[1]["amount"].get<double>(), -50.0);

  EXPECT_EQ(ids(list(L().food, false, "2024-01-01", "2024-01-31")), (Ids{L().r_diner}));
  EXPECT_EQ(ids(list(nullptr, true, "2024-01-01", "2024-12-31")), (Ids{L().r_pay, L().r_mystery}));
  EXPECT_EQ(ids(list(L().fuel, false, "2024-01-01", "2024-12-31", L().joint)), (Ids{L().r_fuel2, L().r_fuel1}));
  EXPECT_EQ(ids(list(L().groceries, false, "2024-01-01", "2024-12-31", L().joint)), Ids{});
  // Transfers in Food never show, nor Brokerage's Medical fee.
  EXPECT_EQ(ids(list(L().food, false, "2024-02-01", "2024-02-29")), Ids{});
  EXPECT_EQ(ids(list(L().medical, false, "2024-01-01", "2024-12-31")), (Ids{L().r_pharmacy}));
  EXPECT_EQ(ids(list(424242, true, "2024-01-01", "2024-12-31")), Ids{});
  EXPECT_FALSE(L().commands()
                   .call("list_transactions_by_category",
                         json{{"categoryId", L().food}, {"dateFrom", "2024-01-01"}, {"dateTo", "2024-01-31"}})
                   .ok);
}

TEST(TransactionsByCategoryDepth, FollowsTenLevelsOfDescendants) {
  testing::TestLedger ledger;
  const int64_t acct = ledger.add_account("Checking");
  std::vector<int64_t> chain{ledger.add_category("Chain 0")};
  for (int level = 1; level <= 12; ++level) chain.push_back(ledger.add_category("Chain " + std::to_string(level), chain.back()));
  for (size_t level = 0; level < chain.size(); ++level) {
    ledger.exec("INSERT INTO transactions (account_id, date, payee, category_id, amount) VALUES (?1, '2024-05-01', 'P', ?2, -1)",
                {acct, chain[level]});
  }
  auto rows = db::with_conn(ledger.db(), [&](db::Connection& c) {
    return query_transactions_by_category(c, chain[0], true, "2024-05-01", "2024-05-31", std::nullopt);
  });
  ASSERT_TRUE(rows.ok()) << rows.error().display();
  EXPECT_EQ(rows->size(), 11u);  // the category and ten levels below; levels 11 and 12 are left out
}

// ---- date bounds --------------------------------------------------------------

TEST_F(ReportsTest, EveryDateRangeReportChecksItsBounds) {
  const char* commands[] = {"spending_by_category_grouped", "income_vs_expense", "tax_report", "net_worth_summary",
                            "net_worth_over_time"};
  for (const char* command : commands) {
    EXPECT_EQ(L().commands().call(command, range("2024-01-01", "2024-1-31")).error(),
              "Validation error: Invalid date: 2024-1-31 (expected YYYY-MM-DD)")
        << command;
  }
  EXPECT_EQ(L().commands()
                .call("list_transactions_by_category", json{{"categoryId", nullptr}, {"includeDescendants", false},
                                                            {"dateFrom", "2024-13-01"}, {"dateTo", "2024-12-31"}})
                .error(),
            "Validation error: Invalid date: 2024-13-01 (expected YYYY-MM-DD)");
  // A backwards range is no error.
  EXPECT_EQ(ok("tax_report", range("2024-12-31", "2024-01-01")), json::array());

  // An empty bound is refused in the same words by every report taking
  // dates, never left to fail inside SQL.
  const std::string empty = "Validation error: Invalid date:  (expected YYYY-MM-DD)";
  const struct {
    const char* command;
    json args;
  } cases[] = {
      {"spending_by_category", range("", "2024-01-31")},
      {"spending_by_category_grouped", range("2024-01-01", "")},
      {"cash_flow_grid", range("", "2024-01-31")},
      {"income_vs_expense", range("", "2024-01-31")},
      {"tax_report", range("2024-01-01", "")},
      {"net_worth_summary", range("", "2024-01-31")},
      {"net_worth_summary", range("2024-01-01", "")},
      {"net_worth_over_time", range("", "2024-01-31")},
      {"investment_report", json{{"from", ""}, {"to", "2024-01-31"}}},
      {"list_transactions_by_category",
       json{{"categoryId", nullptr}, {"includeDescendants", false}, {"dateFrom", ""}, {"dateTo", "2024-01-31"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(L().commands().call(c.command, c.args).error(), empty) << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace quillora::services::reports
