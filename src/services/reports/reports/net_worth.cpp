#include "services/reports/reports/net_worth.h"

#include <algorithm>

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/reports/report_dates.h"

namespace quillora::services::reports {
namespace {

// The list starts at date_from's month end, or 1,199 months before the last
// one when that is later. December's end is written out rather than
// reached through the next January, which date() cannot form in 9999.
// Among rows of one day the balance after the last one the calculator
// applied is taken: it applies inflows before outflows, each by id, so the
// reverse order puts outflows first.
constexpr std::string_view kTrend = R"sql(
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

// Every account, as the trend counts them, so the present totals agree with
// the trend's point for today; hidden accounts come after the others.
constexpr std::string_view kAccounts = R"sql(
SELECT a.id, a.name, a.account_type,
       CASE WHEN a.account_type = 'investment' AND EXISTS (SELECT 1 FROM holdings h WHERE h.account_id = a.id)
            THEN (SELECT COALESCE(SUM(h.market_value), 0) FROM holdings h WHERE h.account_id = a.id)
            ELSE a.balance_through_today
       END AS value,
       a.is_active
FROM accounts a
ORDER BY a.is_active DESC, a.sort_order ASC, a.id ASC
)sql";

}  // namespace

Result<std::vector<NetWorthPoint>> query_net_worth_trend(db::Connection& conn, const std::string& date_from,
                                                         const std::string& date_to) {
  return conn.query_map(kTrend, {date_from, date_to}, [](const db::Row& r) {
    const double assets = r.get<std::optional<double>>(1).value_or(0);
    const double liabilities = r.get<std::optional<double>>(2).value_or(0);
    return NetWorthPoint{r.get<std::string>(0), assets, liabilities, assets - liabilities};
  });
}

Result<std::vector<NetWorthAccount>> query_net_worth_accounts(db::Connection& conn) {
  return conn.query_map(kAccounts, {}, [](const db::Row& r) {
    NetWorthAccount a{r.get<int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                      r.get<std::optional<double>>(3).value_or(0), "", r.get<bool>(4)};
    const bool owed = a.account_type == "loan" || a.account_type == "credit_card" || a.balance < 0;
    a.side = owed ? "liability" : "asset";
    return a;
  });
}

Result<std::vector<NetWorthPoint>> net_worth_over_time(const db::Database& db, const std::string& date_from,
                                                       const std::string& date_to) {
  QTRY(check_date_bounds(date_from, date_to));
  return db::with_conn(db, [&](db::Connection& conn) { return query_net_worth_trend(conn, date_from, date_to); });
}

Result<NetWorthSummary> net_worth_summary(const db::Database& db, const std::string& date_from,
                                          const std::string& date_to) {
  QTRY(check_date_bounds(date_from, date_to));
  NetWorthSummary s;
  s.trend = QTRY(db::with_conn(db, [&](db::Connection& conn) { return query_net_worth_trend(conn, date_from, date_to); }));
  s.accounts = QTRY(db::with_conn(db, [](db::Connection& conn) { return query_net_worth_accounts(conn); }));
  for (const NetWorthAccount& a : s.accounts) {
    s.assets_now += std::max(a.balance, 0.0);
    s.liabilities_now += std::max(-a.balance, 0.0);
  }
  s.net_worth_now = s.assets_now - s.liabilities_now;
  const size_t n = s.trend.size();
  if (n >= 2) s.net_worth_prior_month = s.trend[n - 2].net_worth;
  if (n >= 13) {
    s.net_worth_prior_year = s.trend[n - 13].net_worth;
  } else if (n >= 1) {
    s.net_worth_prior_year = s.trend[0].net_worth;
  }
  return s;
}

}  // namespace quillora::services::reports
