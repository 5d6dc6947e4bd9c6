/*
 * Stores one parsed OFX statement in an account and reports how its lines fared. One transaction
 * covers the landing, the optional matching pass and the "ok" status, in that order, so a failing
 * step leaves none of them behind. The text picked for a line is both its stored raw description
 * and the key of its payee-rule lookup. The result is put together after the commit, from the
 * counts handed out of the transaction and from the statement itself.
 */
#include "services/bank/bank_sync/ofx_apply.h"

#include <cmath>

#include "db/money.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/bank/bank_sync/landing.h"
#include "services/bank/matching/accept.h"
#include "services/bank/payee_rules/payee_rules.h"

namespace quillora::services::bank_sync {
namespace {

constexpr std::string_view kAutoAdd = "SELECT auto_add_imports FROM accounts WHERE id = ?1";

// The read error is dropped here: the landed rows then stay pending for the review, and the sync
// itself goes on.
bool auto_adds_imports(db::Connection& conn, std::int64_t account_id) {
  Result<std::int64_t> flag =
      conn.query_row(kAutoAdd, {account_id}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
  return flag.ok() && flag.value() != 0;
}

struct Counts {
  std::int64_t inserted = 0;
  std::int64_t skipped = 0;
};

Result<Counts> land_lines(db::Connection& conn, std::int64_t account_id, const ofx::OfxStatement& statement) {
  Counts counts;
  for (const ofx::OfxTransaction& line : statement.transactions) {
    // A line refused here raises neither count. With 10 lines, 6 new, 3 already held and 1
    // refused, the result says fetched 10, inserted 6, skipped 3.
    if (!db::within_money_bound(line.amount)) {
      logging::warn(kLogTarget, "Skipping txn with unparseable amount txn_id={}", logging::key(line.fitid));
      continue;
    }
    BankRow row;
    row.account_id = account_id;
    row.bank_transaction_id = line.fitid;
    row.date = line.date;
    row.raw_bank_description = ofx_raw_bank_text(line);
    row.payee = QTRY(payee_rules::lookup_payee_rule(conn, *row.raw_bank_description));
    row.memo = line.memo;
    row.amount = line.amount;
    row.check_number = line.check_number;
    if (QTRY(insert_bank_transaction(conn, row))) {
      ++counts.inserted;
    } else {
      ++counts.skipped;
    }
  }
  return counts;
}

}  // namespace

std::string ofx_raw_bank_text(const ofx::OfxTransaction& line) {
  if (line.name) {
    const std::string_view name = platform::trim_white_space(*line.name);
    if (!name.empty()) return std::string(name);
  }
  if (line.memo) {
    const std::string_view memo = platform::trim_white_space(*line.memo);
    if (!memo.empty()) return std::string(memo);
  }
  if (line.trn_type) return *line.trn_type;
  return "(unknown)";
}

Result<SyncResult> apply_ofx_statement(db::Connection& conn, std::int64_t connection_id, std::int64_t account_id,
                                       const ofx::OfxStatement& statement) {
  const Counts counts = QTRY(conn.transaction([&](db::Connection& tx) -> Result<Counts> {
    const Counts landed = QTRY(land_lines(tx, account_id, statement));
    // The pass has to follow the landing, because it works on the pending imports, among them the
    // rows just inserted. It shares their transaction, so an error in it also takes back the
    // landed lines.
    if (auto_adds_imports(tx, account_id)) {
      const matching::AutoMatchSummary s = QTRY(matching::auto_match_pending_imports(tx, account_id, true));
      logging::info(kLogTarget, "auto-add pass complete account_id={} matched={} added_new={} left_for_review={}",
                    account_id, s.matched, s.added_new, s.left_for_review);
    }
    QTRY(record_sync_ok(tx, connection_id));
    return landed;
  }));
  const auto fetched = static_cast<std::int64_t>(statement.transactions.size());
  logging::info(kLogTarget, "OFX sync applied connection_id={} account_id={} fetched={} inserted={} skipped={}",
                connection_id, account_id, fetched, counts.inserted, counts.skipped);
  SyncResult r;
  r.connection_id = connection_id;
  r.account_id = account_id;
  r.fetched = fetched;
  r.inserted = counts.inserted;
  r.skipped_existing = counts.skipped;
  r.status_code = statement.status_code;
  r.status_message = statement.status_message;
  // A balance out of bounds is left out of the result, while its date is still copied below.
  if (statement.ledger_balance && db::within_money_bound(*statement.ledger_balance)) {
    r.ledger_balance = statement.ledger_balance;
  }
  r.ledger_balance_date = statement.ledger_balance_date;
  r.group_inserted = counts.inserted;
  r.group_account_count = 1;
  return r;
}

}  // namespace quillora::services::bank_sync
