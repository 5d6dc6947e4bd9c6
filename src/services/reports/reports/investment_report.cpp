/*
 * Collects realized sales and dividend income account by account, then sorts both lists and totals
 * them. For each symbol of an investment account the stored history goes through the cost-basis
 * engine, and the sales it returns are cut to the range; income rows are filtered in SQL instead.
 * add_account appends to one shared report, so sorting and totals have to wait until the account
 * loop has finished.
 */
#include "services/reports/reports/investment_report.h"

#include <algorithm>

#include "db/access.h"
#include "db/connection.h"
#include "services/investing/cost_basis/cost_basis.h"
#include "services/reports/reports/report_dates.h"

namespace quillora::services::reports {
namespace {

struct InvestmentAccount {
  int64_t id;
  std::string name;
  std::string method;
};

// The id order matters later: the stable sorts keep it for rows that tie.
constexpr std::string_view kAccounts =
    "SELECT id, name, cost_basis_method FROM accounts WHERE account_type = 'investment' ORDER BY id ASC";
constexpr std::string_view kSymbols = "SELECT DISTINCT symbol FROM investment_transactions WHERE account_id = ?1";
// Takes no date range, since the lots open at a sale depend on what came before it; id orders
// transactions of the same day.
constexpr std::string_view kHistory =
    "SELECT id, date, txn_type, shares, price, fee FROM investment_transactions\n"
    "WHERE account_id = ?1 AND symbol = ?2\n"
    "ORDER BY date ASC, id ASC";
constexpr std::string_view kIncome =
    "SELECT symbol, date, txn_type, amount, memo FROM investment_transactions\n"
    "WHERE account_id = ?1 AND txn_type IN ('div', 'reinvest')\n"
    "  AND date BETWEEN ?2 AND ?3\n"
    "ORDER BY date DESC, id DESC";
constexpr std::string_view kAnyRows = "SELECT EXISTS(SELECT 1 FROM investment_transactions)";

Result<void> add_account(db::Connection& conn, const InvestmentAccount& account, const std::string& from,
                         const std::string& to, InvestmentReport& report) {
  const auto method = cost_basis::method_from_text(account.method);
  const auto symbols =
      QTRY(conn.query_map(kSymbols, {account.id}, [](const db::Row& r) { return r.get<std::string>(0); }));
  for (const std::string& symbol : symbols) {
    const auto history = QTRY(conn.query_map(kHistory, {account.id, symbol}, [](const db::Row& r) {
      return cost_basis::LotTxn{r.get<int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                                r.get<double>(3),  r.get<double>(4),      r.get<double>(5)};
    }));
    const cost_basis::Position position = cost_basis::compute_cost_basis(history, method);
    for (const cost_basis::RealizedSale& sale : position.realized) {
      // Both ends of the range count, and text comparison works because year-first dates sort as
      // calendar dates: for 2024-01-01 to 2024-12-31 a sale on 2024-12-31 stays and one on
      // 2025-01-01 is skipped.
      if (sale.sell_date < from || sale.sell_date > to) continue;
      report.realized_gains.push_back(RealizedGainRow{account.id, account.name, symbol, sale.sell_date, sale.shares,
                                                      sale.proceeds, sale.cost_basis, sale.gain, sale.long_term,
                                                      sale.acquired_date});
    }
  }
  auto income = QTRY(conn.query_map(kIncome, {account.id, from, to}, [&](const db::Row& r) {
    return InvestmentIncomeRow{account.id,       account.name,     r.get<std::string>(0),
                               r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3),
                               r.get<std::optional<std::string>>(4)};
  }));
  report.income.insert(report.income.end(), std::make_move_iterator(income.begin()),
                       std::make_move_iterator(income.end()));
  return {};
}

}  // namespace

Result<InvestmentReport> query_investment_report(db::Connection& conn, const std::string& from, const std::string& to) {
  QTRY(check_date_bounds(from, to));
  InvestmentReport report;
  const auto accounts = QTRY(conn.query_map(kAccounts, {}, [](const db::Row& r) {
    return InvestmentAccount{r.get<int64_t>(0), r.get<std::string>(1), r.get<std::string>(2)};
  }));
  for (const InvestmentAccount& account : accounts) QTRY(add_account(conn, account, from, to, report));

  // kSymbols sets no order, so the symbol comparison is what fixes the sequence within a day;
  // accounts that sold the same symbol that day stay in id order.
  std::stable_sort(report.realized_gains.begin(), report.realized_gains.end(),
                   [](const RealizedGainRow& a, const RealizedGainRow& b) {
                     if (a.sell_date != b.sell_date) return a.sell_date > b.sell_date;
                     return a.symbol < b.symbol;
                   });
  // Within an account kIncome already put higher ids first, and the stable sort preserves that.
  std::stable_sort(report.income.begin(), report.income.end(),
                   [](const InvestmentIncomeRow& a, const InvestmentIncomeRow& b) { return a.date > b.date; });

  InvestmentTotals& t = report.totals;
  // Each gain goes into exactly one of two buckets, so their sum is the total: a long-term gain of
  // 300 and a short-term loss of 100 give 200.
  for (const RealizedGainRow& row : report.realized_gains) {
    (row.long_term ? t.long_term_gain : t.short_term_gain) += row.gain;
    t.total_proceeds += row.proceeds;
    t.total_cost_basis += row.cost_basis;
  }
  t.total_gain = t.short_term_gain + t.long_term_gain;
  for (const InvestmentIncomeRow& row : report.income) t.total_income += row.amount;
  // Ignores the range and the account type, so a caller can tell an empty range from a ledger
  // without investment transactions.
  report.has_any_transactions = QTRY(conn.query_row(kAnyRows, {}, [](const db::Row& r) { return r.get<bool>(0); }));
  return report;
}

Result<InvestmentReport> investment_report(const db::Database& db, const std::string& from, const std::string& to) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_investment_report(conn, from, to); });
}

}  // namespace quillora::services::reports
