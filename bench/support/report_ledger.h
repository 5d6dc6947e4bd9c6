// The generated 200,000-row ledger the reports, budgets and projection
// benchmarks run on, its register rows over some eighteen years.
//
// Ten accounts (one investment account with 2,000 investment rows over five
// symbols and their holdings), 150 categories on three levels, 5 % split
// rows, 10 % transfer rows (in linked pairs), 2 % pending imports. Built with
// bulk inserts in one transaction; running balances are written as the rows
// are generated, in date order. The rows start on a day the caller chooses
// (the reports' on 2006-01-01) and end report_last_offset() days later, so a
// benchmark whose service reads "today" can lay them up to it.
#pragma once

#include <date/date.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/migrate.h"
#include "error/result.h"
#include "platform/calendar.h"
#include "services/session/migration_fixups/migration_fixups.h"
#include "bare_query.h"
#include "bench_ledger.h"

namespace quillora::bench {

inline constexpr int kReportRows = 200000;
inline constexpr int kReportAccounts = 10;
inline constexpr int64_t kReportInvestmentAccount = 10;
inline constexpr int kReportInvestmentRows = 2000;
// The day walk's length: row i falls on day i * kReportDays / kReportRows.
inline constexpr int kReportDays = 7305;

inline const date::sys_days kReportFirstDay{date::year{2006} / 1 / 1};

struct ReportLedger {
  std::filesystem::path path;
  std::unique_ptr<db::Database> db;
  sqlite3* bare = nullptr;  // a plain reader connection on the same file
};

// The day offset of the last register row: a transfer pair takes two ids
// for one step of the day walk, so the rows end before kReportDays.
inline int report_last_offset() {
  int64_t id = 1;
  int i = 0;
  for (;; ++i) {
    id += i % 10 == 5 && id + 1 <= kReportRows ? 2 : 1;
    if (id > kReportRows) break;
  }
  return static_cast<int>(static_cast<int64_t>(i) * kReportDays / kReportRows);
}

// The first day that makes the last register row fall on `last`.
inline date::sys_days report_first_day_ending(date::sys_days last) {
  return last - date::days{report_last_offset()};
}

inline std::string report_day(date::sys_days first, int offset) {
  return platform::format_ymd(date::year_month_day{first + date::days{offset}});
}

// 10 top-level categories, 4 children each, 2 or 3 grandchildren per child:
// 150 in all, ids 1..150 in that order of creation. Only category 1 is of
// the income type. Answers the leaves (children and grandchildren).
inline Result<std::vector<int64_t>> fill_report_categories(db::Connection& c) {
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

// Accounts 1..10 ("Account N", sort order N; account 1 the first checking
// account), the categories, the register rows from `first` and the investment account's history and holdings. Each payee
// "Payee K" (K < 900) falls on every 900th row, always in one account.
inline Result<void> fill_report_ledger(db::Connection& c, date::sys_days first) {
  const char* types[kReportAccounts] = {"checking", "checking", "savings",     "credit_card", "checking",
                                        "savings",  "checking", "credit_card", "loan",        "investment"};
  for (int a = 0; a < kReportAccounts; ++a) {
    QTRY(c.execute("INSERT INTO accounts (id, name, account_type, sort_order) VALUES (?1, ?2, ?3, ?1)",
                   {a + 1, fmt::format("Account {}", a + 1), types[a]}));
  }
  const std::vector<int64_t> categories = QTRY(fill_report_categories(c));
  db::Statement ins = QTRY(c.prepare(
      "INSERT INTO transactions (id, account_id, date, payee, category_id, memo, amount, status, source, "
      "bank_transaction_id, transfer_transaction_id, balance_after, has_splits) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
  db::Statement link = QTRY(c.prepare("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2"));
  db::Statement leg = QTRY(c.prepare(
      "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo) VALUES (?1, ?2, ?3, ?4)"));
  std::vector<double> running(kReportAccounts + 1, 0.0);
  int64_t id = 1;
  for (int i = 0; id <= kReportRows; ++i) {
    const std::string date = report_day(first, static_cast<int>(static_cast<int64_t>(i) * kReportDays / kReportRows));
    const int64_t account = 1 + i % 9 + (i % 97 == 0 ? 9 - i % 9 : 0);  // a few rows in the investment account
    const double amount = (i % 8 == 0) ? 1500.0 + i % 500 : -1.0 * (i % 400) - 0.5;
    const int64_t category = categories[static_cast<size_t>(i) % categories.size()];
    const std::string payee = fmt::format("Payee {}", i % 900);
    if (i % 10 == 5 && id + 1 <= kReportRows) {  // a transfer pair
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
  for (int a = 1; a <= kReportAccounts; ++a) {
    QTRY(c.execute("UPDATE accounts SET current_balance = ?1, balance_through_today = ?1 WHERE id = ?2",
                   {running[a], a}));
  }
  // The investment account: five symbols bought, sold and paid out over the years.
  db::Statement inv = QTRY(c.prepare(
      "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  for (int i = 0; i < kReportInvestmentRows; ++i) {
    const char* type = i % 5 == 3 ? "sell" : i % 5 == 4 ? "div" : i % 17 == 0 ? "reinvest" : "buy";
    const double price = 10.0 + i % 90;
    QTRY(inv.execute({kReportInvestmentAccount, report_day(first, i * kReportDays / kReportInvestmentRows), type,
                      fmt::format("SYM{}", i % 5), std::string_view(type) == "div" ? 0.0 : 1.0 + i % 7, price, 1.0,
                      std::string_view(type) == "div" ? 12.5 : 0.0}));
  }
  for (int s = 0; s < 5; ++s) {
    QTRY(c.execute("INSERT INTO holdings (account_id, symbol, shares, price, market_value) VALUES (?1, ?2, 100, 50, 5000)",
                   {kReportInvestmentAccount, fmt::format("SYM{}", s)}));
  }
  return {};
}

using LedgerExtras = std::function<Result<void>(db::Connection&)>;

// The ledger made afresh as `file_name` in the temp directory: migrated,
// filled from `first`, then `extras` in the same transaction; with the
// reader pool and the bare connection open. Failures are printed; the
// benchmarks then fail on their own calls.
inline ReportLedger* open_report_ledger(const std::string& file_name, date::sys_days first,
                                        const LedgerExtras& extras = {}) {
  auto* out = new ReportLedger;
  out->path = std::filesystem::temp_directory_path() / file_name;
  out->db = bench::new_bench_ledger(out->path);
  auto filled = db::with_transaction(*out->db, [&](db::Connection& c) -> Result<void> {
    QTRY(fill_report_ledger(c, first));
    if (extras) {
      QTRY(extras(c));
    }
    return {};
  });
  if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
  bench::add_bench_readers(*out->db, out->path);
  out->bare = bench::open_bare(out->path, db::ConnectionRole::kReader);
  return out;
}

}  // namespace quillora::bench
