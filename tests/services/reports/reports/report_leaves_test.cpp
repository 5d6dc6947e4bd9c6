// The report leaves rule, through spending_by_category and cash_flow_grid
// on the shared household ledger, and the plans of every leaves statement.
#include "services/reports/report_leaves/report_leaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "db/access.h"
#include "db/connection.h"
#include "services/planning/budgets/budget_sql.h"
#include "services/planning/projections/budget_forecast.h"
#include "services/reports/reports/cash_flow.h"
#include "services/reports/reports/income_expense.h"
#include "services/reports/reports/month_in_review.h"
#include "services/reports/reports/spending.h"
#include "services/reports/reports/reports_fixture.h"

namespace quillora::services::reports {
namespace {

using testing::json;
using testing::ReportsLedger;

class ReportLeavesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ledger_ = new ReportsLedger(); }
  static void TearDownTestSuite() {
    delete ledger_;
    ledger_ = nullptr;
  }
  static ReportsLedger& L() { return *ledger_; }

  static json spending(std::string_view from, std::string_view to, json account = nullptr) {
    return L().commands().ok("spending_by_category", json{{"dateFrom", from}, {"dateTo", to}, {"accountId", account}});
  }
  static json grid(std::string_view from, std::string_view to, json account = nullptr) {
    return L().commands().ok("cash_flow_grid", json{{"dateFrom", from}, {"dateTo", to}, {"accountId", account}});
  }
  // (category id or null, amount, count) of each spending row, in order.
  static std::vector<std::tuple<json, double, int64_t>> rows(const json& answer) {
    std::vector<std::tuple<json, double, int64_t>> out;
    for (const json& r : answer) out.emplace_back(r["categoryId"], r["amount"].get<double>(), r["txnCount"].get<int64_t>());
    return out;
  }

 private:
  static ReportsLedger* ledger_;
};
ReportsLedger* ReportLeavesTest::ledger_ = nullptr;

using Rows = std::vector<std::tuple<json, double, int64_t>>;

// January 2024, outflows only:
//   Groceries  120.5 (GROCERIES DEPOT) + 30 + 20 (split legs) + 7 (accepted import)
//              + 3 (imported without a bank id) = 180.5 in 5 leaves; the pending
//              import (-999) and the refund (+15) do not count
//   Food       45 (Diner); the split parent's own Food is never counted
//   Fuel       40 (Joint); the split's +5 Fuel leg does not count
//   Produce    30, not rolled up into Groceries
//   Models     25, its category inactive, still named
//   none       12 (Mystery), "(Uncategorized)"
//   left out: the -55 transfer leg, Brokerage's -10, the +25/+500/+3000 inflows.
TEST_F(ReportLeavesTest, SpendingCountsOutflowLeavesPerCategory) {
  const json all = spending("2024-01-01", "2024-01-31");
  EXPECT_EQ(rows(all), (Rows{{L().groceries, 180.5, 5},
                             {L().food, 45, 1},
                             {L().fuel, 40, 1},
                             {L().produce, 30, 1},
                             {L().models, 25, 1},
                             {nullptr, 12, 1}}));
  EXPECT_EQ(all[0]["categoryName"], "Groceries");
  EXPECT_EQ(all[0]["categoryGroup"], "Living");
  EXPECT_EQ(all[4]["categoryName"], "Models");
  EXPECT_EQ(all[5], (json{{"categoryId", nullptr}, {"categoryName", "(Uncategorized)"}, {"categoryGroup", nullptr},
                          {"amount", 12.0}, {"txnCount", 1}}));

  // Absent and null account ids are the same all-accounts answer.
  EXPECT_EQ(L().commands().ok("spending_by_category", json{{"dateFrom", "2024-01-01"}, {"dateTo", "2024-01-31"}}), all);
}

TEST_F(ReportLeavesTest, SpendingLeavesOutTransfersAndNamesEveryEdgeOfTheRange) {
  struct Case {
    const char* from;
    const char* to;
    json account;
    Rows expected;
  };
  const Case cases[] = {
      // The transfer pair and the row naming a deleted account's transfer, both in Food.
      {"2024-02-01", "2024-02-29", nullptr, {}},
      // One day, both ends included.
      {"2024-01-10", "2024-01-10", nullptr, {{L().groceries, 120.5, 1}}},
      {"2023-01-01", "2023-12-31", nullptr, {}},
      // The end before the start matches nothing.
      {"2024-01-31", "2024-01-01", nullptr, {}},
      // The filter tests the parent row: Checking's split legs count, Joint's mirror does not.
      {"2024-01-01", "2024-01-31", L().checking,
       {{L().groceries, 180.5, 5}, {L().food, 45, 1}, {L().produce, 30, 1}, {L().models, 25, 1}, {nullptr, 12, 1}}},
      {"2024-01-01", "2024-01-31", L().joint, {{L().fuel, 40, 1}}},
      {"2024-01-01", "2024-12-31", L().brokerage, {}},
      // March: the +20 refund changes nothing, the zero row of April is no outflow.
      {"2024-03-01", "2024-04-30", nullptr, {{L().medical, 80, 1}, {L().fuel, 60, 1}, {nullptr, 5, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(spending(c.from, c.to, c.account)), c.expected) << c.from << ".." << c.to << " " << c.account;
  }
}

// 2024-01-15 .. 2024-03-02, both signs, by top-level category:
//   expense Food     45 + 30 + 20 (legs) + 7 + 3 = 105   (Groceries rolled up)
//   expense Hobbies  25 (from Models)
//   expense none     12
//   income  none     25 (Card)
//   income  Food     15 (the Groceries refund)
//   income  Fuel      5 (the split's positive leg)
// The 10th and 12th of January lie before the range though their month is listed.
TEST_F(ReportLeavesTest, CashFlowGridFoldsLeavesIntoTopLevelRowsPerMonth) {
  const json g = grid("2024-01-15", "2024-03-02");
  EXPECT_EQ(g["periods"], (json{"2024-01", "2024-02", "2024-03"}));
  const auto row = [](json id, const char* name, const char* kind, double jan) {
    return json{{"categoryId", id}, {"categoryName", name}, {"kind", kind}, {"amounts", {jan, 0.0, 0.0}},
                {"total", jan}, {"avg", jan / 3}};
  };
  EXPECT_EQ(g["expenseRows"], (json{row(L().food, "Food", "expense", 105), row(L().hobbies, "Hobbies", "expense", 25),
                                    row(nullptr, "(Uncategorized)", "expense", 12)}));
  EXPECT_EQ(g["incomeRows"], (json{row(nullptr, "(Uncategorized)", "income", 25), row(L().food, "Food", "income", 15),
                                   row(L().fuel, "Fuel", "income", 5)}));
  EXPECT_EQ(g["incomeTotals"], (json{45.0, 0.0, 0.0}));
  EXPECT_EQ(g["expenseTotals"], (json{142.0, 0.0, 0.0}));
  EXPECT_EQ(g["netPerPeriod"], (json{-97.0, 0.0, 0.0}));
  EXPECT_EQ(g["incomeGrandTotal"], 45.0);
  EXPECT_EQ(g["expenseGrandTotal"], 142.0);
  EXPECT_EQ(g["netGrandTotal"], -97.0);
}

TEST_F(ReportLeavesTest, CashFlowGridEdges) {
  // An account with nothing counted still lists its periods.
  const json inv = grid("2024-01-01", "2024-12-31", L().brokerage);
  EXPECT_EQ(inv["periods"].size(), 12u);
  EXPECT_TRUE(inv["incomeRows"].empty());
  EXPECT_TRUE(inv["expenseRows"].empty());
  EXPECT_EQ(inv["expenseTotals"], json(std::vector<double>(12, 0.0)));

  // The end before the start: nothing at all.
  const json backwards = grid("2024-03-01", "2024-01-01");
  EXPECT_TRUE(backwards["periods"].empty());
  EXPECT_TRUE(backwards["netPerPeriod"].empty());
  EXPECT_EQ(backwards["netGrandTotal"], 0.0);

  // Joint in 2024: Fuel 40 (Jan) + 60 (Mar) over 12 months; the month-end
  // payment and deposit are uncategorized.
  const json joint = grid("2024-01-01", "2024-12-31", L().joint);
  ASSERT_EQ(joint["expenseRows"].size(), 2u);
  EXPECT_EQ(joint["expenseRows"][0]["categoryName"], "Fuel");
  EXPECT_EQ(joint["expenseRows"][0]["total"], 100.0);
  EXPECT_DOUBLE_EQ(joint["expenseRows"][0]["avg"].get<double>(), 100.0 / 12);
  EXPECT_EQ(joint["expenseRows"][0]["amounts"][2], 60.0);
  EXPECT_EQ(joint["incomeRows"], (json{{{"categoryId", nullptr}, {"categoryName", "(Uncategorized)"},
                                         {"kind", "income"}, {"amounts", [] {
                                            std::vector<double> v(12, 0.0);
                                            v[2] = 8;
                                            return v;
                                          }()},
                                         {"total", 8.0}, {"avg", 8.0 / 12}}}));

  // 2004-01 .. 2024-03 is 243 months: the first 241 are listed, so January
  // 2024 is the last and March's leaves count nowhere. January's expense:
  // Food 120.5 + 30 + 45 + 50 + 7 + 3 = 255.5, Fuel 40, Hobbies 25, none 12.
  const json long_range = grid("2004-01-01", "2024-03-31");
  ASSERT_EQ(long_range["periods"].size(), 241u);
  EXPECT_EQ(long_range["periods"].back(), "2024-01");
  EXPECT_EQ(long_range["expenseGrandTotal"], 332.5);
  EXPECT_EQ(long_range["incomeGrandTotal"], 3545.0);
}

TEST_F(ReportLeavesTest, CashFlowNamesACategoryTheMapLacks) {
  // A category written between the two reads is missing from the map.
  CategoryParents parents = db::with_conn(L().db(), [](db::Connection& c) { return query_category_parents(c); }).value();
  parents.erase(L().food);
  auto g = db::with_conn(L().db(), [&](db::Connection& c) {
    return query_cash_flow_rows(c, "2024-01-01", "2024-01-31", L().checking, {"2024-01"}, parents);
  });
  ASSERT_TRUE(g.ok()) << g.error().display();
  bool found = false;
  for (const CashFlowRow& r : g->expense_rows) {
    if (r.category_id == L().food) {
      EXPECT_EQ(r.category_name, fmt::format("(Unknown #{})", L().food));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(CashFlowMonths, ListsCalendarMonthsUpToTheCap) {
  EXPECT_EQ(cash_flow_months("2023-11-30", "2024-02-01"),
            (std::vector<std::string>{"2023-11", "2023-12", "2024-01", "2024-02"}));
  EXPECT_EQ(cash_flow_months("2024-02-29", "2024-02-29"), (std::vector<std::string>{"2024-02"}));
  EXPECT_EQ(cash_flow_months("1990-01-01", "2030-01-01").size(), kMaxCashFlowMonths);
  EXPECT_TRUE(cash_flow_months("", "2024-01-01").empty());
  EXPECT_TRUE(cash_flow_months("2024-02-01", "2024-01-31").empty());
}

TEST_F(ReportLeavesTest, DateBoundsMustBeCalendarDates) {
  for (const char* command : {"spending_by_category", "cash_flow_grid"}) {
    EXPECT_EQ(L().commands().call(command, json{{"dateFrom", "2024-1-1"}, {"dateTo", "2024-12-31"}}).error(),
              "Validation error: Invalid date: 2024-1-1 (expected YYYY-MM-DD)")
        << command;
    EXPECT_EQ(L().commands().call(command, json{{"dateFrom", "2024-01-01"}, {"dateTo", "2024-02-30"}}).error(),
              "Validation error: Invalid date: 2024-02-30 (expected YYYY-MM-DD)")
        << command;
  }
  // The ledger is checked first.
  state::AppState closed;
  testing::CommandCaller none{&closed};
  EXPECT_EQ(none.call("spending_by_category", json{{"dateFrom", "bad"}, {"dateTo", "bad"}}).error(),
            "Not initialized: Database not open");
}

// ---- plans ----------------------------------------------------------------

// The statements written on the leaves, with and without the account filter.
std::vector<std::pair<std::string, std::string>> leaves_statements() {
  using namespace report_leaves;
  std::vector<std::pair<std::string, std::string>> out;
  for (bool filtered : {false, true}) {
    const std::string tag = filtered ? " (account)" : "";
    out.emplace_back("spending" + tag, spending_by_category_sql(filtered));
    out.emplace_back("cash flow" + tag, cash_flow_sql(filtered));
    out.emplace_back("income versus expense" + tag, income_vs_expense_sql(filtered));
    for (LeafCategory cat : {LeafCategory::kAny, LeafCategory::kPresent, LeafCategory::kAbsent, LeafCategory::kInSet}) {
      LeafQuery q;
      q.columns = {{LeafField::kRowId, "id"},          {LeafField::kAccountName, "an"},
                   {LeafField::kCategoryName, "cn"},   {LeafField::kAbsAmount, "amt"},
                   {LeafField::kMonth, "m"},           {LeafField::kPayee, ""}};
      q.sign = LeafSign::kOutflow;
      q.category = cat;
      q.account_param = filtered ? 3 : 0;
      q.category_set_first_param = filtered ? 4 : 3;
      q.category_set_size = 3;
      out.emplace_back(fmt::format("drill-down {}{}", static_cast<int>(cat), tag), leaves_sql(q));
    }
  }
  out.emplace_back("tax", tax_report_sql());
  out.emplace_back("month totals", month_leaf_totals_sql());
  out.emplace_back("budget grid", budgets::grid_actuals_sql());
  out.emplace_back("budget spending totals", budgets::spending_totals_sql(false));
  out.emplace_back("budget spending averages", budgets::spending_totals_sql(true));
  out.emplace_back("budget forecast spending", projections::forecast_spending_sql());
  return out;
}

// Nulls for every numbered parameter of `sql`.
db::Params unbound(const std::string& sql) {
  int highest = 0;
  for (size_t i = 0; i + 1 < sql.size(); ++i) {
    if (sql[i] == '?' && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) highest = std::max(highest, std::atoi(&sql[i + 1]));
  }
  return db::Params(static_cast<size_t>(highest));
}

TEST_F(ReportLeavesTest, EveryStatementSearchesTheRegisterByDate) {
  for (const auto& [name, sql] : leaves_statements()) {
    auto plan = db::with_conn(L().db(), [&](db::Connection& c) {
      return c.query_map("EXPLAIN QUERY PLAN " + sql, unbound(sql), [](const db::Row& r) { return r.get<std::string>(3); });
    });
    ASSERT_TRUE(plan.ok()) << name << ": " << plan.error().display();
    const bool filtered = name.find("(account)") != std::string::npos;
    std::string text;
    int register_searches = 0;
    for (const std::string& step : *plan) {
      text += step + "\n";
      if (step.find(" t ") == std::string::npos && !step.ends_with(" t")) continue;
      if (step.starts_with("SCAN t")) ADD_FAILURE() << name << " scans the register:\n" << step;
      if (step.find(filtered ? "idx_transactions_account_date (account_id=? AND date>? AND date<?)"
                             : "idx_transactions_date (date>? AND date<?)") != std::string::npos ||
          (name.starts_with("drill-down 3") && step.find("idx_transactions_category") != std::string::npos)) {
        ++register_searches;
      }
    }
    EXPECT_EQ(text.find("idx_transactions_transfer_link"), std::string::npos) << name << ":\n" << text;
    EXPECT_EQ(register_searches, 2) << name << " does not search both branches on the range:\n" << text;
  }
}

}  // namespace
}  // namespace quillora::services::reports
