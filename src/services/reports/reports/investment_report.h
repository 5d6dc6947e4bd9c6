// The investment report: realized gains of the sales dated in a range, in
// every investment account under its own cost-basis method, and the
// dividend and reinvestment income of the range, with their totals.
//
// Lots are never stored: each request runs the cost-basis engine
// (services/investing/cost_basis) over every symbol's whole history, so a sale before
// the range still consumes the shares a later one would have sold. The TXF
// export reads the realized gains through query_investment_report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct RealizedGainRow {
  static constexpr const char* kRecordName = "RealizedGainRow";
  std::int64_t account_id = 0;
  std::string account_name;
  std::string symbol;
  std::string sell_date;
  double shares = 0;
  double proceeds = 0;  // shares x price, less the sale's fee prorated by shares
  double cost_basis = 0;
  double gain = 0;
  bool long_term = false;
  std::optional<std::string> acquired_date;  // none: average method, or shares sold beyond the holding
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("symbol", symbol);
    v.required("sellDate", sell_date);
    v.required("shares", shares);
    v.required("proceeds", proceeds);
    v.required("costBasis", cost_basis);
    v.required("gain", gain);
    v.required("longTerm", long_term);
    v.required("acquiredDate", acquired_date);
  }
};

struct InvestmentIncomeRow {
  static constexpr const char* kRecordName = "InvestmentIncomeRow";
  std::int64_t account_id = 0;
  std::string account_name;
  std::string symbol;
  std::string date;
  std::string txn_type;  // "div" or "reinvest"
  double amount = 0;
  std::optional<std::string> memo;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("symbol", symbol);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("amount", amount);
    v.required("memo", memo);
  }
};

struct InvestmentTotals {
  static constexpr const char* kRecordName = "InvestmentTotals";
  double short_term_gain = 0;
  double long_term_gain = 0;
  double total_gain = 0;
  double total_proceeds = 0;
  double total_cost_basis = 0;
  double total_income = 0;
  template <class V> void fields(V& v) {
    v.required("shortTermGain", short_term_gain);
    v.required("longTermGain", long_term_gain);
    v.required("totalGain", total_gain);
    v.required("totalProceeds", total_proceeds);
    v.required("totalCostBasis", total_cost_basis);
    v.required("totalIncome", total_income);
  }
};

struct InvestmentReport {
  static constexpr const char* kRecordName = "InvestmentReport";
  // Newest sale first, then symbol (byte order); ties keep account id, then
  // the engine's order.
  std::vector<RealizedGainRow> realized_gains;
  // Newest first; ties keep account id, then id descending.
  std::vector<InvestmentIncomeRow> income;
  InvestmentTotals totals;
  bool has_any_transactions = false;  // any investment row at all, whatever the range
  template <class V> void fields(V& v) {
    v.required("realizedGains", realized_gains);
    v.required("income", income);
    v.required("totals", totals);
    v.required("hasAnyTransactions", has_any_transactions);
  }
};

// Every statement on `conn`, one after another. `from` and `to` must be
// calendar dates (or empty), else "Validation error: Invalid date: ..."
// before anything is read.
Result<InvestmentReport> query_investment_report(db::Connection& conn, const std::string& from, const std::string& to);

Result<InvestmentReport> investment_report(const db::Database& db, const std::string& from, const std::string& to);

}  // namespace quillora::services::reports
