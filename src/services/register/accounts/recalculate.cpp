/*
 * Runs the balance calculator for one account, for a given list or for all accounts, and finds the
 * accounts that need it. Both sweeps go on past a failing account and report failures as a count
 * and in the log, not as an error.
 */
#include "services/register/accounts/recalculate.h"

#include <vector>

#include "db/access.h"
#include "logging/log.h"
#include "services/register/accounts/account.h"
#include "services/register/accounts/local_date.h"
#include "services/register/balance_calculator/balance_calculator.h"

namespace quillora::services::accounts {

Result<void> recalculate(const db::Database& db, int64_t account_id) {
  return balance_calculator::recalculate_account(db, account_id);
}

RecalculationSweep recalculate_all_accounts(const db::Database& db) {
  RecalculationSweep sweep;
  // The ids are copied out and the connection is given back before the loop, since each
  // recalculation takes the writer itself.
  auto ids = db::with_conn(db, [](db::Connection& conn) {
    return conn.query_map("SELECT id FROM accounts ORDER BY id", {},
                          [](const db::Row& r) { return r.get<int64_t>(0); });
  });
  if (!ids.ok()) {
    logging::warn(kLogTarget, "Could not list accounts to recalculate: {}", ids.error());
    // Both counts are 0 here, just as for a ledger without accounts; only the warning tells the
    // two apart.
    return sweep;
  }
  sweep.accounts = ids->size();
  for (int64_t id : *ids) {
    auto done = recalculate(db, id);
    if (!done.ok()) {
      ++sweep.failed;
      logging::warn(kLogTarget, "Recalculating account failed account_id={}: {}", id, done.error());
    }
  }
  logging::info(kLogTarget, "Recalculated all accounts count={} failed={}", sweep.accounts, sweep.failed);
  return sweep;
}

Result<std::vector<int64_t>> stale_accounts(db::Connection& conn) {
  // The date is read once, so a check that runs past midnight still judges all accounts by the
  // same day.
  const std::string today = local_today();
  // One read transaction: every account is judged against the same snapshot.
  return conn.transaction([&](db::Connection& c) { return balance_calculator::stale_accounts(c, today); });
}

// Ids are taken as given: one listed twice is recalculated and counted twice.
RecalculationSweep recalculate_accounts(const db::Database& db, const std::vector<int64_t>& ids) {
  RecalculationSweep sweep;
  sweep.accounts = ids.size();
  for (int64_t id : ids) {
    auto done = recalculate(db, id);
    if (!done.ok()) {
      ++sweep.failed;
      logging::warn(kLogTarget, "Recalculating account failed account_id={}: {}", id, done.error());
    }
  }
  logging::info(kLogTarget, "Recalculated stale accounts count={} failed={}", sweep.accounts, sweep.failed);
  return sweep;
}

}  // namespace quillora::services::accounts
