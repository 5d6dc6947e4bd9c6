/*
 * Changes the status of one register row or of many, then recalculates the accounts whose balances
 * that affects. Both public functions check the status text before they ask for the ledger, and
 * hand the write to a helper that works on an open connection. The helper also reports which
 * accounts hold imports that just turned pending again, and the recalculation runs on those once
 * the helper's write has returned. The single path refuses a row that is already pending, while
 * the bulk path leaves such rows out in its SQL.
 */
#include "services/register/transactions/status.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "services/register/transactions/recalculation.h"
#include "services/register/transactions/transaction.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::transactions {
namespace {

constexpr std::string_view kPendingMessage =
    "Accept this transaction into the register first, then change its status.";

// Builds the inside of an IN list, so 3 gives "?,?,?". A count of 0 would give an empty list; the
// chunk loop below never asks for one.
std::string placeholders(size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

struct Facts {
  int64_t account_id = 0;
  std::string status;
  std::string source;
  std::optional<std::string> bank_transaction_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("status", status);
    v.required("source", source);
    v.required("bankTransactionId", bank_transaction_id);
  }
};

// The write of set_transaction_status on the writer; answers the account to
// recalculate when the change makes an accepted import pending again.
Result<std::optional<int64_t>> set_transaction_status_in(db::Connection& conn, int64_t id, std::string_view status) {
  // Read before the write, because whether the row turns pending depends on the source and bank id
  // together with both the old and the new status.
  auto row = QTRY(conn.query_optional(
      "SELECT account_id, status, source, bank_transaction_id FROM transactions WHERE id = ?1", {id},
      db::RecordReader<Facts>()));
  if (!row) return AppError::not_found(fmt::format("Transaction {} not found", id));
  if (is_pending_import(row->source, row->status, row->bank_transaction_id)) {
    return AppError::validation(std::string(kPendingMessage));
  }
  const int64_t changed = QTRY(conn.execute(
      "UPDATE transactions SET status = ?1, updated_at = datetime('now') WHERE id = ?2", {status, id}));
  if (changed == 0) return AppError::not_found(fmt::format("Transaction {} not found", id));
  // The old row was not pending, or the call would have ended above, so a pending result here is a
  // real transition and not a repeat of the same status.
  if (is_pending_import(row->source, status, row->bank_transaction_id)) return row->account_id;
  return std::optional<int64_t>{};
}

// The write of bulk_set_status over distinct ids inside its transaction;
// adds the accounts whose imports become pending again to `repended`.
Result<int64_t> bulk_set_status_in(db::Connection& conn, const std::vector<int64_t>& distinct, std::string_view status,
                                   std::vector<int64_t>& repended) {
  int64_t total = 0;
  // 1200 distinct ids run as chunks of 500, 500 and 200.
  for (size_t from = 0; from < distinct.size(); from += kBulkStatusChunk) {
    const size_t count = std::min(kBulkStatusChunk, distinct.size() - from);
    const std::string list = placeholders(count);
    // The status is ?1 and the ids follow it, matching the UPDATE, where each bare "?" takes the
    // number after the highest one used so far.
    db::Params params{status};
    for (size_t i = from; i < from + count; ++i) params.emplace_back(distinct[i]);
    if (status == "uncleared") {
      // The SELECT has no status parameter, so it binds the ids alone. It must run before the
      // UPDATE, which would turn every row it looks for into 'uncleared' and leave nothing to
      // find.
      db::Params id_params(params.begin() + 1, params.end());
      auto accounts = QTRY(conn.query_map(
          fmt::format("SELECT DISTINCT account_id FROM transactions WHERE id IN ({}) AND source = 'imported' "
                      "AND status <> 'uncleared' AND bank_transaction_id IS NOT NULL",
                      list),
          id_params, [](const db::Row& r) { return r.get<int64_t>(0); }));
      repended.insert(repended.end(), accounts.begin(), accounts.end());
    }
    total += QTRY(conn.execute(
        fmt::format("UPDATE transactions SET status = ?1, updated_at = datetime('now') WHERE id IN ({}) "
                    "AND NOT (source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL)",
                    list),
        params));
  }
  return total;
}

}  // namespace

Result<Transaction> set_transaction_status(db::LazyDatabase ledger, int64_t id, const std::string& status) {
  QTRY(validate_status(status));
  return ledger.use([&](const db::Database& db) -> Result<Transaction> {
    auto repend = QTRY(
        db::with_conn_mut(db, [&](db::Connection& conn) { return set_transaction_status_in(conn, id, status); }));
    // Unset for every change but the one that makes an import pending again, so an ordinary status
    // change costs no recalculation.
    if (repend) QTRY(recalculate_each(db, {*repend}));
    return get_transaction(db, id);
  });
}

Result<int64_t> bulk_set_status(db::LazyDatabase ledger, const std::vector<int64_t>& ids, const std::string& status) {
  QTRY(validate_status(status));
  if (ids.empty()) return int64_t{0};
  std::vector<int64_t> distinct;
  distinct.reserve(ids.size());
  // Keeps the first occurrence of each id, so {7, 7, 9} becomes {7, 9}. A repeat that fell into a
  // later chunk would otherwise be updated and counted twice.
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) distinct.push_back(id);
  }
  return ledger.use([&](const db::Database& db) -> Result<int64_t> {
    std::vector<int64_t> repended;
    const int64_t changed = QTRY(db::with_transaction(
        db, [&](db::Connection& conn) { return bulk_set_status_in(conn, distinct, status, repended); }));
    // Accounts are distinct only within a chunk; one with rows in two chunks is listed twice until
    // sorted_unique merges it.
    QTRY(recalculate_each(db, sorted_unique(std::move(repended))));
    return changed;
  });
}

}  // namespace quillora::services::transactions
