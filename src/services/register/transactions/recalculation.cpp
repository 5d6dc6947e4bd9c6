/*
 * Runs the balance calculator over the accounts a write touched, one at a time, stopping at the
 * first failure.
 */
#include "services/register/transactions/recalculation.h"

#include <algorithm>

#include "logging/log.h"
#include "services/register/balance_calculator/balance_calculator.h"

namespace quillora::services::transactions {

std::vector<int64_t> sorted_unique(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring repeats, hence the sort before it: 7, 3, 7 becomes 3, 7, 7
  // and then 3, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

Result<void> recalculate_each(const db::Database& db, const std::vector<int64_t>& ids) {
  for (int64_t id : ids) QTRY(balance_calculator::recalculate_account(db, id));
  return {};
}

Result<void> recalculate_touched(const db::Database& db, int64_t own_account, std::optional<int64_t> peer_account,
                                 std::vector<int64_t> leg_accounts) {
  logging::Span span("recalculate");
  QTRY(balance_calculator::recalculate_account(db, own_account));
  if (peer_account) QTRY(balance_calculator::recalculate_account(db, *peer_account));
  // An empty leg list makes this a no-op that succeeds.
  return recalculate_each(db, sorted_unique(std::move(leg_accounts)));
}

}  // namespace quillora::services::transactions
