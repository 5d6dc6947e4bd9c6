// Writes a plaintext ledger with long checking accounts for the register's browser tests and
// UI benchmarks, which then open it through the program (open_db_file + unlock_database).
// Entering tens of thousands of rows one command at a time would take minutes.
//
//   quillora_fixture_ledger [--planning] PATH NAME ROWS [NAME ROWS ...]
//
// Row i of an account is "Row i", dated so that higher i is newer (several rows a day on
// long accounts), alternating payments and deposits; the account ids are printed as JSON.
// A NAME of the form "investment:Name" makes an investment account whose rows came from the
// bank (each carries the bank id "fixture-i"), as cash rows accepted from a sync do.
// ROWS of the form "ROWS+PENDING" adds PENDING downloaded rows waiting for review, in turn:
// an exact copy of one of the newest ledger rows (an automatic match), a copy 4% off in amount
// (a suggestion, unless a neighbouring row's amount is closer) and a deposit "Bank deposit k"
// far above every ledger amount (no candidate); with no ledger row left to copy, a deposit.
// "loan:Name" makes a loan account owing 300,000.00 at 3% whose schedule has ROWS lines
// (at most 1,200, the schedule's own limit). "brokerage:Name" makes an investment account
// with ROWS buys and sells, twenty for each of ROWS / 20 holdings, and a cash sleeve.
//
// --planning adds what the planning screens read, for the first checking account: 100 expense
// categories in ten groups that its payments fall in by turns (its deposits are salary), 50
// bills around today (weekly, every other week and monthly charges, and paychecks), and a
// budget for every one of the 100 categories in each of the 120 months up to this one.
//
//   quillora_fixture_ledger --household PATH
//
// writes a whole household instead: 200,000 rows over the 20 years up to today in 38 checking,
// savings and card accounts (the first holds 60,000 of them and 5,000 pending imports), every
// payment in one of 270 expense categories (30 groups, 300 categories in all) and every deposit
// salary, 100 bills on the first account, a budget for every expense category in each of the
// 241 months up to this one, a loan and a brokerage account of 10,000 trades in 500 symbols
// (501 holdings with its cash): 40 accounts. On a given day the same arguments write the same rows.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "platform/calendar.h"
#include "services/register/accounts/recalculate.h"
#include "services/investing/investments/holding_recompute.h"
#include "services/planning/loans/loans.h"
#include "services/session/migration_fixups/migration_fixups.h"

using namespace quillora;

namespace {

std::string ymd_text(date::sys_days d) {
  const date::year_month_day ymd{d};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string month_text(date::year_month ym) {
  return fmt::format("{:04}-{:02}", static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()));
}

// What the planning screens read, and how many of each.
struct Shape {
  int groups = 10, leaves_per_group = 10;  // expense categories
  int budget_months = 120, bills = 50;
  bool every_account_categorized = false;   // else the first checking account alone
  std::optional<date::sys_days> first_day;  // rows spread from it to today; else from 2000-01-01, several a day
};

// The expense categories (groups of leaves) and the salary category.
struct Categories {
  std::vector<int64_t> leaves;
  int64_t salary = 0;
};

Result<Categories> add_categories(db::Connection& c, const Shape& shape) {
  Categories out;
  db::Statement ins = QTRY(c.prepare("INSERT INTO categories (name, parent_id, category_type) VALUES (?1, ?2, 'expense')"));
  for (int g = 0; g < shape.groups; ++g) {
    QTRY(ins.execute({fmt::format("Group {}", g), db::Value()}));
    const int64_t parent = c.last_insert_rowid();
    for (int k = 0; k < shape.leaves_per_group; ++k) {
      QTRY(ins.execute({fmt::format("Spend {:02}", g * shape.leaves_per_group + k), parent}));
      out.leaves.push_back(c.last_insert_rowid());
    }
  }
  out.salary = QTRY(c.query_row("SELECT id FROM categories WHERE name = 'Net Salary' AND parent_id IS NULL", {},
                                [](const db::Row& r) { return r.get<int64_t>(0); }));
  return out;
}

// Bills starting within the last four weeks, so each is at most one occurrence overdue.
Result<void> add_bills(db::Connection& c, int64_t account, const Categories& cats, date::sys_days today, int bills) {
  db::Statement ins = QTRY(c.prepare(
      "INSERT INTO recurring_bills (account_id, payee, category_id, amount, frequency, start_date, next_due_date, "
      "day_of_month, day_of_week) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8)"));
  for (int k = 0; k < bills; ++k) {
    const date::sys_days start = today - date::days{k % 28};
    const bool paycheck = k % 10 == 9;
    const char* frequency = paycheck || k % 10 == 1 ? "biweekly" : k % 10 == 0 ? "weekly" : "monthly";
    const bool by_weekday = std::string(frequency) != "monthly";
    QTRY(ins.execute({account, paycheck ? fmt::format("Paycheck {}", k / 10) : fmt::format("Bill {:02}", k),
                      paycheck ? cats.salary : cats.leaves[static_cast<size_t>(k * 7) % cats.leaves.size()],
                      paycheck ? 2400.0 : -(15.0 + 3 * k + 0.25), frequency, ymd_text(start),
                      by_weekday ? db::Value() : db::Value(int64_t{static_cast<unsigned>(date::year_month_day{start}.day())}),
                      by_weekday ? db::Value(int64_t{date::weekday{start}.c_encoding()}) : db::Value()}));
  }
  return {};
}

Result<void> add_budgets(db::Connection& c, const Categories& cats, date::sys_days today, int months) {
  db::Statement ins = QTRY(c.prepare("INSERT INTO budgets (category_id, month, amount) VALUES (?1, ?2, ?3)"));
  const date::year_month_day t{today};
  const date::year_month last = t.year() / t.month();
  for (int back = months - 1; back >= 0; --back) {
    const std::string m = month_text(last - date::months{back});
    for (size_t i = 0; i < cats.leaves.size(); ++i) QTRY(ins.execute({cats.leaves[i], m, 40.0 + 10.0 * static_cast<double>(i % 20)}));
  }
  return {};
}

// A loan opened with one row of -balance; the payment is the least whole-cent one that pays it
// off within `lines` months.
Result<void> add_loan_terms(db::Connection& c, int64_t account, long lines, const std::string& today) {
  constexpr double kBalance = 300000, kRate = 3;
  QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount, status) VALUES (?1, '2000-01-01', 'Opening balance', ?2, 'cleared')",
                 {account, -kBalance}));
  const double r = kRate / 100 / 12;
  double payment = std::ceil(kBalance * r / (1 - std::pow(1 + r, -static_cast<double>(lines))) * 100) / 100;
  while (services::loans::amortization_schedule(kBalance, kRate, payment, 1, today).never_amortizes ||
         services::loans::amortization_schedule(kBalance, kRate, payment, 1, today).rows.size() > static_cast<size_t>(lines))
    payment += 0.01;
  QTRY(c.execute("INSERT INTO loan_terms (account_id, annual_rate_pct, payment_amount, payment_day_of_month, original_amount, start_date) "
                 "VALUES (?1, ?2, ?3, 1, ?4, '2000-01-01')",
                 {account, kRate, payment, kBalance}));
  return {};
}

// Twenty trades a symbol, three buys to a sell, dated over the years the rows cover; each
// symbol's holding is then written from its history as recording them would.
Result<void> add_trades(db::Connection& c, int64_t account, long trades) {
  QTRY(c.execute("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, source) "
                 "VALUES (?1, '$CASH', 'Uninvested cash', 1000000, 1.0, 1000000, 'cash')",
                 {account}));
  const long symbols = std::max(1L, trades / 20);
  const auto symbol = [](long s) { return fmt::format("S{:03}{}", s, static_cast<char>('A' + s % 26)); };
  db::Statement ins = QTRY(c.prepare(
      "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  const date::sys_days start = date::year{2004} / 1 / 2;
  for (long i = 0; i < trades; ++i) {
    const long s = i % symbols, t = i / symbols;
    const bool sell = t % 4 == 3;
    const double shares = sell ? 3 : 2;
    const double price = 20 + static_cast<double>(s % 80) + static_cast<double>(t) * 0.75;
    QTRY(ins.execute({account, ymd_text(start + date::days{(i * 7000) / std::max(1L, trades)}), sell ? "sell" : "buy", symbol(s),
                      shares, price, 1.0, shares * price}));
  }
  for (long s = 0; s < symbols; ++s)
    QTRY(services::investments::recompute_and_sync(c, account, symbol(s), services::cost_basis::CostBasisMethod::kFifo, 0));
  return {};
}

// The household of --household: 38 register accounts, a loan and a brokerage account.
std::vector<std::pair<std::string, std::string>> household_accounts() {
  std::vector<std::pair<std::string, std::string>> out = {{"Everyday", "60000+5000"}};
  constexpr long kOthers = 37, kOtherRows = 200000 - 60000;
  for (long k = 0; k < kOthers; ++k) {
    const char* kind = k % 3 == 0 ? "checking" : k % 3 == 1 ? "savings" : "card";
    const long rows = kOtherRows / kOthers + (k < kOtherRows % kOthers ? 1 : 0);
    out.emplace_back(fmt::format("{}:Account {:02}", kind, k + 2), std::to_string(rows));
  }
  out.emplace_back("loan:Mortgage", "360");
  out.emplace_back("brokerage:Brokerage", "10000");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool planning = false, household = false;
  if (argc > 1 && (std::string(argv[1]) == "--planning" || std::string(argv[1]) == "--household")) {
    planning = true;
    household = std::string(argv[1]) == "--household";
    --argc;
    ++argv;
  }
  if (household ? argc != 2 : (argc < 4 || (argc - 2) % 2 != 0)) {
    std::fputs("usage: quillora_fixture_ledger [--planning] PATH NAME ROWS [NAME ROWS ...]\n"
               "       quillora_fixture_ledger --household PATH\n",
               stderr);
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> specs;
  if (household) {
    specs = household_accounts();
  } else {
    for (int a = 2; a + 1 < argc; a += 2) specs.emplace_back(argv[a], argv[a + 1]);
  }
  const std::filesystem::path path = argv[1];
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, nullptr);
  if (!writer.ok()) {
    std::fprintf(stderr, "open: %s\n", writer.error().display().c_str());
    return 1;
  }
  db::Database database(path, "", std::nullopt, std::move(writer).value());
  if (auto m = db::run_migrations(database, services::migration_fixups::standard_fixups()); !m.ok()) {
    std::fprintf(stderr, "migrations: %s\n", m.error().display().c_str());
    return 1;
  }
  const std::string today = platform::local_today();
  const date::sys_days today_days{*platform::parse_ymd(today)};

  Shape shape;
  if (household) {
    shape = Shape{30, 9, 241, 100, true, today_days - date::days{7305}};
  }
  Categories cats;
  if (planning) {
    auto made = db::with_transaction(database, [&](db::Connection& c) -> Result<void> {
      cats = QTRY(add_categories(c, shape));
      return add_budgets(c, cats, today_days, shape.budget_months);
    });
    if (!made.ok()) {
      std::fprintf(stderr, "categories: %s\n", made.error().display().c_str());
      return 1;
    }
  }

  std::vector<int64_t> ids;
  bool billed = false;
  for (const auto& [spec_name, spec_rows] : specs) {
    std::string name = spec_name;
    std::string kind = "checking";
    for (const char* prefix : {"investment", "loan", "brokerage", "savings", "card"}) {
      const std::string p = std::string(prefix) + ":";
      if (name.rfind(p, 0) == 0) {
        kind = prefix;
        name = name.substr(p.size());
      }
    }
    const bool investment = kind == "investment";
    char* rest = nullptr;
    const long rows = std::strtol(spec_rows.c_str(), &rest, 10);
    const long pending = (rest && *rest == '+') ? std::strtol(rest + 1, nullptr, 10) : 0;
    const long per_day = std::max(1L, (rows + 8999) / 9000);
    auto filled = db::with_transaction(database, [&](db::Connection& c) -> Result<void> {
      QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, ?2)",
                     {name, kind == "checking" || kind == "savings" ? kind
                            : kind == "card"                           ? "credit_card"
                            : kind == "loan"                           ? "loan"
                                                                       : "investment"}));
      const int64_t account = QTRY(c.query_row("SELECT last_insert_rowid()", {}, [](const db::Row& r) { return r.get<int64_t>(0); }));
      ids.push_back(account);
      if (kind == "loan") return add_loan_terms(c, account, std::min(rows, 1200L), today);
      if (kind == "brokerage") return add_trades(c, account, rows);
      const bool register_kind = kind == "checking" || kind == "savings" || kind == "card";
      const bool first_checking = kind == "checking" && !billed;
      const bool categorized = planning && (shape.every_account_categorized ? register_kind : first_checking);
      if (planning && first_checking) {
        billed = true;
        QTRY(add_bills(c, account, cats, today_days, shape.bills));
      }
      db::Statement ins = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, memo, amount, status, bank_transaction_id, category_id) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
      const date::sys_days start = shape.first_day.value_or(date::year{2000} / 1 / 1);
      const long span = (today_days - start).count();
      // Row i's day: higher i is newer.
      const auto day_of = [&](long i) {
        return shape.first_day ? start + date::days{i * span / std::max(1L, rows)} : start + date::days{i / per_day};
      };
      for (long i = 0; i < rows; ++i) {
        const double amount = i % 2 == 0 ? -(1.0 + static_cast<double>(i % 97)) : 2.0 + static_cast<double>(i % 89);
        db::Value category;
        if (categorized) category = i % 2 == 0 ? cats.leaves[static_cast<size_t>(i / 2) % cats.leaves.size()] : cats.salary;
        QTRY(ins.execute({account, ymd_text(day_of(i)), fmt::format("Row {}", i),
                          (i % 5 == 0) ? db::Value(fmt::format("memo {}", i % 40)) : db::Value(), amount,
                          (i % 3 == 0) ? "cleared" : "uncleared", investment ? db::Value(fmt::format("fixture-{}", i)) : db::Value(),
                          category}));
      }
      db::Statement pend = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, memo, amount, status, source, bank_transaction_id) "
          "SELECT ?1, date, ?2, NULL, ?3, 'uncleared', 'imported', ?4 FROM transactions WHERE account_id = ?1 AND payee = ?5"));
      db::Statement loose = QTRY(c.prepare(
          "INSERT INTO transactions (account_id, date, payee, amount, status, source, bank_transaction_id) "
          "VALUES (?1, ?2, ?3, ?4, 'uncleared', 'imported', ?5)"));
      for (long k = 0; k < pending; ++k) {
        const long copied = rows - 1 - k;  // the newest rows, one each
        const std::string bank_id = fmt::format("pending-{}", k);
        const double base = copied % 2 == 0 ? -(1.0 + static_cast<double>(copied % 97)) : 2.0 + static_cast<double>(copied % 89);
        if (k % 3 == 0 && copied >= 0) {
          QTRY(pend.execute({account, fmt::format("Row {}", copied), base, bank_id, fmt::format("Row {}", copied)}));
        } else if (k % 3 == 1 && copied >= 0) {
          QTRY(pend.execute({account, fmt::format("Row {}", copied), base * 1.04, bank_id, fmt::format("Row {}", copied)}));
        } else {
          // Dated beside the row it stands in for, so the kinds interleave in the pane's order.
          QTRY(loose.execute({account, ymd_text(day_of(std::max(0L, copied))), fmt::format("Bank deposit {}", k),
                              5000.0 + static_cast<double>(k), bank_id}));
        }
      }
      return {};
    });
    if (!filled.ok()) {
      std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
      return 1;
    }
  }
  for (int64_t id : ids) {
    if (auto r = services::accounts::recalculate(database, id); !r.ok()) {
      std::fprintf(stderr, "recalculate: %s\n", r.error().display().c_str());
      return 1;
    }
  }
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  std::puts((out + "]").c_str());
  return 0;
}
