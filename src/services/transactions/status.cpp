/*
 * Writes a new status to one row or to many, passing over pending imports, and recalculates the
 * accounts in which a row became pending again. Both paths check the status before they reach the
 * database and recalculate only after the write has succeeded. A failing recalculation is
 * therefore returned although the new status is already written.
 */
#include "services/transactions/status.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "services/transactions/recalculation.h"
#include "services/transactions/transaction.h"
#include "services/transactions/validation.h"

namespace quillora::services::transactions {
namespace {

constexpr std::string_view kPendingMessage =
    "Accept this transaction into the register first, then change its status.";

std::string placeholders(size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

}  // namespace

Result<void> write_transaction_status(const db::Database& db, std::string_view status, int64_t id) {
  QTRY(validate_status(status));
  struct Facts {
    int64_t account_id;
    std::string status;
    std::string source;
    std::optional<std::string> bank_transaction_id;
  };
  auto repend = QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<std::optional<int64_t>> {
    auto row = QTRY(conn.query_optional(
        "SELECT account_id, status, source, bank_transaction_id FROM transactions WHERE id = ?1", {id},
        [](const db::Row& r) {
          return Facts{r.get<int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                       r.get<std::optional<std::string>>(3)};
        }));
    if (!row) return AppError::not_found(fmt::format("Transaction {} not found", id));
    // Tests the status before the change. The same test after the UPDATE uses the new status, so a
    // true result there means that this call made the row pending.
    if (is_pending_import(row->source, row->status, row->bank_transaction_id)) {
      return AppError::validation(std::string(kPendingMessage));
    }
    const int64_t changed = QTRY(conn.execute(
        "UPDATE transactions SET status = ?1, updated_at = datetime('now') WHERE id = ?2", {status, id}));
    if (changed == 0) return AppError::not_found(fmt::format("Transaction {} not found", id));
    if (is_pending_import(row->source, status, row->bank_transaction_id)) return row->account_id;
    return std::optional<int64_t>{};
  }));
  if (repend) QTRY(recalculate_each(db, {*repend}));
  return {};
}

Result<int64_t> bulk_set_status_tx(const db::Database& db, const std::vector<int64_t>& ids,
                                   std::string_view status) {
  QTRY(validate_status(status));
  if (ids.empty()) return int64_t{0};
  // Repeated ids are dropped because a row listed in two chunks could be updated, and counted,
  // twice. The first occurrence keeps its place.
  std::vector<int64_t> distinct;
  distinct.reserve(ids.size());
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) distinct.push_back(id);
  }
  std::vector<int64_t> repended;
  const int64_t changed = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<int64_t> {
    int64_t total = 0;
    // 1200 distinct ids run as chunks of 500, 500 and 200, all inside the one transaction.
    for (size_t from = 0; from < distinct.size(); from += kBulkStatusChunk) {
      const size_t count = std::min(kBulkStatusChunk, distinct.size() - from);
      const std::string list = placeholders(count);
      db::Params params{status};
      for (size_t i = from; i < from + count; ++i) params.emplace_back(distinct[i]);
      // The accounts must be read before the UPDATE: afterwards the rows are 'uncleared' and this
      // query would no longer find them. Its parameters are the ids alone, without the leading
      // status.
      if (status == "uncleared") {
        db::Params id_params(params.begin() + 1, params.end());
        auto accounts = QTRY(conn.query_map(
            fmt::format("SELECT DISTINCT account_id FROM transactions WHERE id IN ({}) AND source = 'imported' "
                        "AND status <> 'uncleared' AND bank_transaction_id IS NOT NULL",
                        list),
            id_params, [](const db::Row& r) { return r.get<int64_t>(0); }));
        repended.insert(repended.end(), accounts.begin(), accounts.end());
      }
      // The status is ?1, and SQLite numbers each plain ? one above the highest so far, so the ids
      // start at ?2. The NOT condition sees the old status, which keeps pending rows out of the
      // returned count.
      total += QTRY(conn.execute(
          fmt::format("UPDATE transactions SET status = ?1, updated_at = datetime('now') WHERE id IN ({}) "
                      "AND NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)",
                      list),
          params));
    }
    return total;
  }));
  // Several chunks may report the same account, so the collected list is reduced before
  // recalculating.
  QTRY(recalculate_each(db, sorted_unique(std::move(repended))));
  return changed;
}

}  // namespace quillora::services::transactions
