// The reports on a generated 200,000-row ledger over twenty years, each
// measured beside the same statements as bare SQL on a plain sqlite3
// connection in the same run. Each benchmark reports "ratio" = layer / bare;
// target at most 1.5.
//
// The ledger: ten accounts (one investment account with 2,000 investment
// rows over five symbols and their holdings), 150 categories on three
// levels, 5 % split rows, 10 % transfer rows (in linked pairs), 2 % pending
// imports. Built with bulk inserts in one transaction; running balances are
// written as the rows are generated, in date order.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/lazy_database.h"
#include "db/migrate.h"
#include "services/migration_fixups/migration_fixups.h"
#include "services/report_leaves/report_leaves.h"
#include "services/reports/cash_flow.h"
#include "services/reports/income_expense.h"
#include "services/reports/investment_report.h"
#include "services/reports/month_in_review.h"
#include "services/reports/net_worth.h"
#include "services/reports/spending.h"
#include "services/reports/transaction_lists.h"

namespace {

using namespace quillora;
namespace rp = services::reports;

constexpr int kRows = 200000;
constexpr int kAccounts = 10;
constexpr int64_t kInvestmentAccount = 10;
constexpr int kInvestmentRows = 2000;
constexpr int kDays = 7305;  // 2006-01-01 .. 2025-12-31
constexpr int64_t kTopCategory = 1;  // the first top-level category generated

struct BenchLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;
};

std::string day(int offset) {
  using namespace std::chrono;
  const year_month_day d{sys_days(year(2006) / January / 1) + days(offset)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// 10 top-level categories, 4 children each, 2 or 3 grandchildren per child:
// 150 in all, ids 1..150 in that order of creation.
Result<std::vector<int64_t>> fill_categories(db::Connection& c) {
  QTRY(c.execute("DELETE FROM categories"));
  std::vector<int64_t> leaves;
  int64_t next = 1;
  for (int top = 0; top < 10; ++top) {
    const int64_t top_id = next++;
    QTRY(c.execute("INSERT INTO categories (id, name, category_type, tax_relevant) VALUES (?1, ?2, ?3, ?4)",
                   {top_id, fmt::format("Top {}", top), top == 0 ? "income" : "expense", top % 3 == 0}));
    for (int child = 0; child < 4; ++child) {
      const int64_t child_id = next++;
      QTRY(c.execute("INSERT INTO categories (id, name, parent_id, category_type, tax_relevant) VALUES (?1, ?2, ?3, 'expense', ?4)",
                     {child_id, fmt::format("Child {}.{}", top, child), top_id, child == 1}));
      leaves.push_back(child_id);
      const int grandchildren = (top * 4 + child) % 2 == 0 ? 3 : 2;
      for (int g = 0; g < grandchildren && next <= 150; ++g) {
        const int64_t id = next++;
        QTRY(c.execute("INSERT INTO categories (id, name, parent_id, category_type) VALUES (?1, ?2, ?3, 'expense')",
                       {id, fmt::format("Grand {}.{}.{}", top, child, g), child_id}));
        leaves.push_back(id);
      }
    }
  }
  return leaves;
}

Result<void> fill(db::Connection& c) {
  const char* types[kAccounts] = {"checking", "checking", "savings",     "credit_card", "checking",
                                  "savings",  "checking", "credit_card", "loan",        "investment"};
  for (int a = 0; a < kAccounts; ++a) {
    QTRY(c.execute("INSERT INTO accounts (id, name, account_type, sort_order) VALUES (?1, ?2, ?3, ?1)",
                   {a + 1, fmt::format("Account {}", a + 1), types[a]}));
  }
  const std::vector<int64_t> categories = QTRY(fill_categories(c));
  db::Statement ins = QTRY(c.prepare(
      "INSERT INTO transactions (id, account_id, date, payee, category_id, memo, amount, status, source, "
      "bank_transaction_id, transfer_transaction_id, balance_after, has_splits) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
  db::Statement link = QTRY(c.prepare("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2"));
  db::Statement leg = QTRY(c.prepare(
      "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo) VALUES (?1, ?2, ?3, ?4)"));
  std::vector<double> running(kAccounts + 1, 0.0);
  int64_t id = 1;
  for (int i = 0; id <= kRows; ++i) {
    const std::string date = day(static_cast<int>(static_cast<int64_t>(i) * kDays / kRows));
    const int64_t account = 1 + i % 9 + (i % 97 == 0 ? 9 - i % 9 : 0);  // a few rows in the investment account
    const double amount = (i % 8 == 0) ? 1500.0 + i % 500 : -1.0 * (i % 400) - 0.5;
    const int64_t category = categories[static_cast<size_t>(i) % categories.size()];
    const std::string payee = fmt::format("Payee {}", i % 900);
    if (i % 10 == 5 && id + 1 <= kRows) {  // a transfer pair
      const int64_t to = 1 + (account % 9);
      running[account] -= 100;
      running[to] += 100;
      QTRY(ins.execute({id, account, date, payee, db::Value(), db::Value(), -100.0, "cleared", "manual", db::Value(),
                        db::Value(), running[account], 0}));
      QTRY(ins.execute({id + 1, to, date, payee, db::Value(), db::Value(), 100.0, "cleared", "manual", db::Value(), id,
                        running[to], 0}));
      QTRY(link.execute({id + 1, id}));
      id += 2;
      continue;
    }
    const bool pending = i % 50 == 7;
    const bool split = i % 20 == 3;
    db::Value balance;
    if (!pending) balance = running[account] += amount;
    QTRY(ins.execute({id, account, date, payee, split ? db::Value() : db::Value(category),
                      i % 3 == 0 ? db::Value(fmt::format("memo {}", i % 60)) : db::Value(), amount,
                      pending ? "uncleared" : "cleared", pending ? "imported" : "manual",
                      pending ? db::Value(fmt::format("FIT{}", i)) : db::Value(), db::Value(), balance, split ? 1 : 0}));
    if (split) {
      QTRY(leg.execute({id, category, amount * 0.6, db::Value()}));
      QTRY(leg.execute({id, categories[(static_cast<size_t>(i) + 7) % categories.size()], amount * 0.4, "leg"}));
    }
    ++id;
  }
  for (int a = 1; a <= kAccounts; ++a) {
    QTRY(c.execute("UPDATE accounts SET current_balance = ?1, balance_through_today = ?1 WHERE id = ?2",
                   {running[a], a}));
  }
  // The investment account: five symbols bought, sold and paid out over the years.
  db::Statement inv = QTRY(c.prepare(
      "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  for (int i = 0; i < kInvestmentRows; ++i) {
    const char* type = i % 5 == 3 ? "sell" : i % 5 == 4 ? "div" : i % 17 == 0 ? "reinvest" : "buy";
    const double price = 10.0 + i % 90;
    QTRY(inv.execute({kInvestmentAccount, day(i * kDays / kInvestmentRows), type, fmt::format("SYM{}", i % 5),
                      std::string_view(type) == "div" ? 0.0 : 1.0 + i % 7, price, 1.0,
                      std::string_view(type) == "div" ? 12.5 : 0.0}));
  }
  for (int s = 0; s < 5; ++s) {
    QTRY(c.execute("INSERT INTO holdings (account_id, symbol, shares, price, market_value) VALUES (?1, ?2, 100, 50, 5000)",
                   {kInvestmentAccount, fmt::format("SYM{}", s)}));
  }
  return {};
}

BenchLedger& ledger() {
  static BenchLedger* l = [] {
    auto* out = new BenchLedger;
    out->path = std::filesystem::temp_directory_path() / "quillora-reports-bench.db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(out->path.string() + suffix);
    auto writer = db::open_connection(out->path, db::ConnectionRole::kWriter, nullptr);
    out->db = std::make_unique<db::Database>(out->path, "", std::nullopt, std::move(writer).value());
    auto migrated = db::run_migrations(*out->db, services::migration_fixups::standard_fixups());
    if (!migrated.ok()) std::fprintf(stderr, "migrations: %s\n", migrated.error().display().c_str());
    auto filled = db::with_transaction(*out->db, fill);
    if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
    for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
      out->db->add_reader(db::open_connection(out->path, db::ConnectionRole::kReader, nullptr).value());
    }
    sqlite3_open_v2(out->path.c_str(), &out->bare, db::kReaderOpenFlags, nullptr);
    sqlite3_exec(out->bare, std::string(db::kReaderPragmas).c_str(), nullptr, nullptr, nullptr);
    return out;
  }();
  return *l;
}

using BareParam = std::variant<int64_t, std::string>;

// Runs `sql` bare: prepare once, bind, step every row reading every column.
class BareQuery {
 public:
  BareQuery(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bare prepare: %s\n", sqlite3_errmsg(db));
    }
  }
  ~BareQuery() { sqlite3_finalize(st_); }
  BareQuery(const BareQuery&) = delete;
  BareQuery& operator=(const BareQuery&) = delete;
  size_t run(const std::vector<BareParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (auto* n = std::get_if<int64_t>(&params[i])) {
        sqlite3_bind_int64(st_, static_cast<int>(i + 1), *n);
      } else {
        const auto& s = std::get<std::string>(params[i]);
        sqlite3_bind_text(st_, static_cast<int>(i + 1), s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    size_t rows = 0;
    const int cols = sqlite3_column_count(st_);
    while (sqlite3_step(st_) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st_, c)) {
          case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(st_, c)); break;
          case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(st_, c)); break;
          case SQLITE_TEXT:
            benchmark::DoNotOptimize(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st_, c))));
            break;
          default: break;
        }
      }
      ++rows;
    }
    sqlite3_reset(st_);
    return rows;
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Times `bare` and `layer` alternately; reports both and their ratio.
void compare(benchmark::State& state, const std::function<void()>& bare, const std::function<void()>& layer) {
  using Clock = std::chrono::steady_clock;
  bare();
  layer();  // warm caches and statement caches alike
  double bare_s = 0, layer_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bare();
    auto t1 = Clock::now();
    layer();
    auto t2 = Clock::now();
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    layer_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["bare_ms"] = 1000 * bare_s / static_cast<double>(state.iterations());
  state.counters["layer_ms"] = 1000 * layer_s / static_cast<double>(state.iterations());
  state.counters["ratio"] = bare_s > 0 ? layer_s / bare_s : 0;
}

template <class R>
void keep(benchmark::State& state, const R& r) {
  if (!r.ok()) state.SkipWithError(r.error().display().c_str());
  benchmark::DoNotOptimize(r);
}

const std::string kYearFrom = "2020-01-01";
const std::string kYearTo = "2020-12-31";
const std::string kAllFrom = "2006-01-01";
const std::string kAllTo = "2025-12-31";

void BM_SpendingByCategory(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, rp::spending_by_category_sql(false));
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({kYearFrom, kYearTo})); },
      [&] { keep(state, rp::spending_by_category(*l.db, kYearFrom, kYearTo, std::nullopt)); });
}

void BM_SpendingByCategoryGrouped(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery leaves(l.bare, rp::spending_by_category_sql(false));
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  compare(
      state, [&] { benchmark::DoNotOptimize(leaves.run({kYearFrom, kYearTo}) + categories.run({})); },
      [&] { keep(state, rp::spending_by_category_grouped(*l.db, kYearFrom, kYearTo, std::nullopt)); });
}

void BM_TaxReport(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, rp::tax_report_sql());
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({kYearFrom, kYearTo})); },
      [&] { keep(state, rp::tax_report(*l.db, kYearFrom, kYearTo)); });
}

void BM_CashFlowGrid(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  BareQuery grid(l.bare, rp::cash_flow_sql(false));
  compare(
      state, [&] { benchmark::DoNotOptimize(categories.run({}) + grid.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::cash_flow_grid(*l.db, kAllFrom, kAllTo, std::nullopt)); });
}

void BM_IncomeVsExpense(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, rp::income_vs_expense_sql(false));
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::income_vs_expense(*l.db, kAllFrom, kAllTo, std::nullopt)); });
}

// The trend's statement and the snapshot's, as the service runs them.
const std::string kBareTrend = R"sql(
WITH RECURSIVE bounds(first_end, capped_end) AS (
  SELECT CASE WHEN strftime('%m', ?1) = '12' THEN strftime('%Y', ?1) || '-12-31'
              ELSE date(?1, 'start of month', '+1 month', '-1 day') END,
         date(?2, 'start of month', '-1199 months', '+1 month', '-1 day')
),
months(d) AS (
  SELECT CASE WHEN capped_end > first_end THEN capped_end ELSE first_end END FROM bounds
  UNION ALL
  SELECT CASE WHEN substr(d, 6, 2) = '11' THEN substr(d, 1, 4) || '-12-31'
              ELSE date(d, 'start of month', '+2 months', '-1 day') END
  FROM months WHERE d < date(?2)
),
last_bal AS (
  SELECT m.d AS month_end,
         CASE WHEN a.account_type = 'investment' AND m.d >= date('now', 'localtime')
                   AND EXISTS (SELECT 1 FROM holdings h WHERE h.account_id = a.id)
              THEN (SELECT COALESCE(SUM(h.market_value), 0) FROM holdings h WHERE h.account_id = a.id)
              ELSE (SELECT t.balance_after FROM transactions t
                    WHERE t.account_id = a.id AND t.date <= m.d AND t.balance_after IS NOT NULL
                    ORDER BY t.date DESC, (t.amount < 0) DESC, t.id DESC LIMIT 1)
         END AS bal
  FROM accounts a CROSS JOIN months m
)
SELECT month_end,
       SUM(CASE WHEN bal > 0 THEN bal ELSE 0 END) AS assets,
       SUM(CASE WHEN bal < 0 THEN -bal ELSE 0 END) AS liabilities
FROM last_bal
GROUP BY month_end
ORDER BY month_end ASC
)sql";
const std::string kBareAccounts = R"sql(
SELECT a.id, a.name, a.account_type,
       CASE WHEN a.account_type = 'investment' AND EXISTS (SELECT 1 FROM holdings h WHERE h.account_id = a.id)
            THEN (SELECT COALESCE(SUM(h.market_value), 0) FROM holdings h WHERE h.account_id = a.id)
            ELSE a.balance_through_today
       END AS value
FROM accounts a
WHERE a.is_active = 1
ORDER BY a.sort_order ASC, a.id ASC
)sql";

void BM_NetWorthOverTime(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, kBareTrend);
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({kAllFrom, kAllTo})); },
      [&] { keep(state, rp::net_worth_over_time(*l.db, kAllFrom, kAllTo)); });
}

void BM_NetWorthSummary(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery trend(l.bare, kBareTrend);
  BareQuery accounts(l.bare, kBareAccounts);
  compare(
      state, [&] { benchmark::DoNotOptimize(trend.run({kAllFrom, kAllTo}) + accounts.run({})); },
      [&] { keep(state, rp::net_worth_summary(*l.db, kAllFrom, kAllTo)); });
}

// The month's spending, the categories, six prior months for each of five
// top categories, then the four totals statements.
void BM_MonthInReview(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery spending(l.bare, rp::spending_by_category_sql(false));
  BareQuery categories(l.bare, "SELECT id, parent_id, name FROM categories");
  BareQuery totals(l.bare, rp::month_leaf_totals_sql());
  const std::string rows =
      "FROM transactions t CROSS JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment' ";
  const std::string where =
      "WHERE t.date BETWEEN ?1 AND ?2 AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL "
      "AND NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) ";
  BareQuery prior(l.bare, "SELECT COALESCE(SUM(t.amount), 0) " + rows + where);
  BareQuery recurring(l.bare, "SELECT COALESCE(SUM(-t.amount), 0) " + rows + where +
                                  "AND t.amount < 0 AND (t.recurring_bill_id IS NOT NULL OR t.source = 'recurring')");
  BareQuery top(l.bare,
                "SELECT t.id, t.date, t.payee, a.name AS account_name, CASE WHEN EXISTS (SELECT 1 FROM "
                "transaction_splits s WHERE s.transaction_id = t.id) THEN '--SPLIT--' ELSE c.name END AS "
                "category_name, t.amount " +
                    rows + "LEFT JOIN categories c ON c.id = t.category_id " + where +
                    "ORDER BY ABS(t.amount) DESC LIMIT 5");
  const char* months[] = {"2020-06", "2020-05", "2020-04", "2020-03", "2020-02", "2020-01", "2019-12"};
  compare(
      state,
      [&] {
        size_t n = spending.run({std::string("2020-06-01"), std::string("2020-06-30")}) + categories.run({});
        for (int candidate = 0; candidate < 5; ++candidate) {
          for (int k = 1; k <= 6; ++k) {
            const auto b = *rp::period_bounds(months[k]);
            n += spending.run({b.first, b.second});
          }
        }
        n += totals.run({std::string("2020-06-01"), std::string("2020-06-30")});
        n += prior.run({std::string("2020-05-01"), std::string("2020-05-31")});
        n += recurring.run({std::string("2020-06-01"), std::string("2020-06-30")});
        n += top.run({std::string("2020-06-01"), std::string("2020-06-30")});
        benchmark::DoNotOptimize(n);
      },
      [&] { keep(state, rp::month_in_review(*l.db, "2020-06")); });
}

void BM_TransactionsByCategory(benchmark::State& state) {
  BenchLedger& l = ledger();
  auto sample = db::with_conn(*l.db, [](db::Connection& c) {
    return rp::query_transactions_by_category(c, kTopCategory, true, kYearFrom, kYearTo, std::nullopt);
  });
  if (!sample.ok() || sample->empty()) state.SkipWithError("the drill-down lists nothing");
  // The descendant rounds as the service runs them, then the leaves with the set.
  BareQuery level1(l.bare, "SELECT id FROM categories WHERE parent_id IN (?)");
  BareQuery level2(l.bare, "SELECT id FROM categories WHERE parent_id IN (?,?,?,?)");
  BareQuery level3(l.bare, "SELECT id FROM categories WHERE parent_id IN (?,?,?,?,?,?,?,?,?,?)");
  // Top 0 (id 1), its children 2, 6, 9, 13 and their ten grandchildren, in
  // the order the rounds find them.
  const std::vector<int64_t> set{1, 2, 6, 9, 13, 3, 4, 5, 7, 8, 10, 11, 12, 14, 15};
  const std::string main_sql = [&] {
    using namespace services::report_leaves;
    LeafQuery lq;
    lq.columns = {{LeafField::kRowId, "txn_id"},         {LeafField::kAccountId, "account_id"},
                  {LeafField::kAccountName, "account_name"}, {LeafField::kDate, "txn_date"},
                  {LeafField::kPayee, "payee"},          {LeafField::kCategoryName, "category_name"},
                  {LeafField::kMemo, "memo"},            {LeafField::kAmount, "shown_amt"},
                  {LeafField::kCheckNumber, "check_number"}};
    lq.sign = LeafSign::kOutflow;
    lq.category = LeafCategory::kInSet;
    lq.category_set_first_param = 3;
    lq.category_set_size = set.size();
    return "SELECT * FROM (\n" + leaves_sql(lq) + ")\nORDER BY txn_date DESC, txn_id DESC";
  }();
  BareQuery leaves(l.bare, main_sql);
  std::vector<BareParam> params{kYearFrom, kYearTo};
  for (int64_t id : set) params.emplace_back(id);
  std::vector<BareParam> children, grandchildren;
  for (int64_t id : {2, 6, 9, 13}) children.emplace_back(id);
  for (int64_t id : {3, 4, 5, 7, 8, 10, 11, 12, 14, 15}) grandchildren.emplace_back(id);
  compare(
      state,
      [&] {
        benchmark::DoNotOptimize(level1.run({int64_t{1}}) + level2.run(children) +
                                 level3.run(grandchildren) + leaves.run(params));
      },
      [&] {
        keep(state, rp::list_transactions_by_category(*l.db, kTopCategory, true, kYearFrom, kYearTo, std::nullopt));
      });
}

const std::string kBareRows =
    "SELECT t.id, t.account_id, a.name AS account_name, t.date, t.payee, c.name AS category_name, t.memo, t.amount, "
    "t.check_number FROM transactions t ";

void BM_RecentTransactions(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, kBareRows +
                             "JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment' "
                             "LEFT JOIN categories c ON c.id = t.category_id WHERE NOT (t.source = 'imported' AND "
                             "t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) AND t.date <= ?2 "
                             "ORDER BY t.date DESC, t.id DESC LIMIT ?1");
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({int64_t{100}, std::string("2026-12-31")})); },
      [&] { keep(state, rp::recent_transactions(*l.db, 100)); });
}

void BM_InvestmentReport(benchmark::State& state) {
  BenchLedger& l = ledger();
  BareQuery accounts(l.bare,
                     "SELECT id, name, cost_basis_method FROM accounts WHERE account_type = 'investment' ORDER BY id ASC");
  BareQuery symbols(l.bare, "SELECT DISTINCT symbol FROM investment_transactions WHERE account_id = ?1");
  BareQuery history(l.bare,
                    "SELECT id, date, txn_type, shares, price, fee FROM investment_transactions WHERE account_id = ?1 "
                    "AND symbol = ?2 ORDER BY date ASC, id ASC");
  BareQuery income(l.bare,
                   "SELECT symbol, date, txn_type, amount, memo FROM investment_transactions WHERE account_id = ?1 "
                   "AND txn_type IN ('div', 'reinvest') AND date BETWEEN ?2 AND ?3 ORDER BY date DESC, id DESC");
  BareQuery any(l.bare, "SELECT EXISTS(SELECT 1 FROM investment_transactions)");
  compare(
      state,
      [&] {
        size_t n = accounts.run({}) + symbols.run({kInvestmentAccount});
        for (int s = 0; s < 5; ++s) n += history.run({kInvestmentAccount, fmt::format("SYM{}", s)});
        n += income.run({kInvestmentAccount, kAllFrom, kAllTo}) + any.run({});
        benchmark::DoNotOptimize(n);
      },
      [&] { keep(state, rp::investment_report(*l.db, kAllFrom, kAllTo)); });
}

void run_search(benchmark::State& state, std::optional<int64_t> limit) {
  BenchLedger& l = ledger();
  BareQuery bare(l.bare, kBareRows +
                             "JOIN accounts a ON a.id = t.account_id LEFT JOIN categories c ON c.id = t.category_id "
                             "WHERE (t.payee LIKE ?1 ESCAPE '\\' OR t.memo LIKE ?1 ESCAPE '\\' OR c.name LIKE ?1 "
                             "ESCAPE '\\' OR t.check_number LIKE ?1 ESCAPE '\\') AND NOT (t.source = 'imported' AND "
                             "t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) "
                             "ORDER BY t.date DESC, t.id DESC LIMIT ?2");
  compare(
      state, [&] { benchmark::DoNotOptimize(bare.run({std::string("%ay%"), limit.value_or(200)})); },
      [&] { keep(state, rp::global_search(db::LazyDatabase::of(*l.db), "ay", limit)); });
}
void BM_GlobalSearch(benchmark::State& state) { run_search(state, std::nullopt); }
void BM_GlobalSearch1000(benchmark::State& state) { run_search(state, 1000); }

BENCHMARK(BM_SpendingByCategory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SpendingByCategoryGrouped)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TaxReport)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CashFlowGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IncomeVsExpense)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetWorthOverTime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NetWorthSummary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MonthInReview)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TransactionsByCategory)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RecentTransactions)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_InvestmentReport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_GlobalSearch1000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
