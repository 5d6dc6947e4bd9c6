// Net worth: assets, liabilities and their difference at each month end of
// a range, and a snapshot of every account now (hidden ones too, as the
// trend counts them, so the present totals agree with the trend).
//
// Month-end balances are the running balances the balance calculator keeps
// (the last one on or before the month end); an investment account with
// holdings is valued by its holdings instead, for month ends from today on
// and in the snapshot. Sides of the trend and of every total go by the
// balance's sign; a snapshot account's `side` also calls loans and credit
// cards liabilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::reports {

struct NetWorthPoint {
  static constexpr const char* kRecordName = "NetWorthPoint";
  std::string date;  // the month end
  double assets = 0;
  double liabilities = 0;  // a magnitude
  double net_worth = 0;
  template <class V> void fields(V& v) {
    v.required("date", date);
    v.required("assets", assets);
    v.required("liabilities", liabilities);
    v.required("netWorth", net_worth);
  }
};

struct NetWorthAccount {
  static constexpr const char* kRecordName = "NetWorthAccount";
  std::int64_t account_id = 0;
  std::string account_name;
  std::string account_type;
  double balance = 0;
  std::string side;  // "asset" or "liability"
  bool is_active = true;  // false for a hidden account, still counted
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("accountType", account_type);
    v.required("balance", balance);
    v.required("side", side);
    v.required("isActive", is_active);
  }
};

struct NetWorthSummary {
  static constexpr const char* kRecordName = "NetWorthSummary";
  std::vector<NetWorthPoint> trend;
  std::vector<NetWorthAccount> accounts;  // every account: active ones, then hidden, each in display order
  double assets_now = 0;
  double liabilities_now = 0;
  double net_worth_now = 0;
  double net_worth_prior_month = 0;  // the trend's second-to-last point
  double net_worth_prior_year = 0;   // twelve points before the last (or the first)
  template <class V> void fields(V& v) {
    v.required("trend", trend);
    v.required("accounts", accounts);
    v.required("assetsNow", assets_now);
    v.required("liabilitiesNow", liabilities_now);
    v.required("netWorthNow", net_worth_now);
    v.required("netWorthPriorMonth", net_worth_prior_month);
    v.required("netWorthPriorYear", net_worth_prior_year);
  }
};

// Month ends listed at most: the latest ones, ending with the first month
// end on or after date_to. An end date such as 9999-12-31 would otherwise
// walk tens of thousands of month ends for every account.
inline constexpr int kMaxNetWorthMonths = 1200;

// From date_from's month end to the first month end on or after date_to
// (always at least one), oldest first, every account counted.
Result<std::vector<NetWorthPoint>> query_net_worth_trend(db::Connection& conn, const std::string& date_from,
                                                         const std::string& date_to);
Result<std::vector<NetWorthAccount>> query_net_worth_accounts(db::Connection& conn);

// The commands; bounds are checked after the ledger.
Result<std::vector<NetWorthPoint>> net_worth_over_time(const db::Database& db, const std::string& date_from,
                                                       const std::string& date_to);
Result<NetWorthSummary> net_worth_summary(const db::Database& db, const std::string& date_from,
                                          const std::string& date_to);

}  // namespace quillora::services::reports
