// Accepting pending imports: a ledger row absorbs an import (it takes the
// bank's amount and id and becomes cleared; the import row goes), or the
// import itself becomes a cleared ledger row ("accepted as new"), one at a
// time or for a whole account. Either way the bank id stays in the account,
// so the same bank row is not landed again, and the row leaves review for
// good (source 'matched').
//
//  (1) Only a pending import is ever accepted, categorised or learned from: a
//      file-imported register row (no bank id) is left alone.
//  (2) One ledger row absorbs at most one import: once matched it carries a
//      bank id that is not "legacy:" marked and is no longer a candidate; in
//      a pass the older import (by date, then id) wins a shared row.
//  (3) Each command's writes are one transaction; the balances are
//      recalculated after it commits (an error there is the command's error,
//      the acceptance stays).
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

namespace quillora::services::matching {

struct AutoMatchSummary {
  static constexpr const char* kRecordName = "AutoMatchSummary";
  std::int64_t matched = 0;          // imports absorbed by a ledger row
  std::int64_t added_new = 0;        // imports accepted as new
  std::int64_t left_for_review = 0;  // imports left pending
  template <class V> void fields(V& v) {
    v.required("matched", matched);
    v.required("addedNew", added_new);
    v.required("leftForReview", left_for_review);
  }
};

// A pending import as the account-wide passes read it.
struct PendingImportRow {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string date;
  std::string payee;
  double amount = 0;
  std::optional<std::string> bank_transaction_id;
};

// ---- Commands ----

// Ledger row `local_id` absorbs pending import `imported_id`, and a payee
// rule may be learned from the pair. Refused, changing nothing, with:
//   Not found "Imported txn {id} not found" (no such pending import),
//   Not found "Local txn {id} not found",
//   Validation "Cannot match transactions from different accounts",
//   Validation "A pending import can't be matched to itself.",
//   Validation "Local txn {id} is a pending import. Accept or delete it first.",
//   Validation "Local txn {id} is already matched to a bank transaction.",
//   Validation "This transaction is part of a transfer or has splits, so it
//     can't be matched to a downloaded row." (one whose amount differs from
//     the bank's)
Result<void> accept_match(const db::Database& db, std::int64_t imported_id, std::int64_t local_id);

// The pending import becomes a cleared ledger row, categorised from its
// payee's history first when it has none. Not found "Imported txn {id} not
// found" when no row has the id; a row that is not (or no longer) pending is
// left as it is, and that is no error.
Result<void> accept_as_new(const db::Database& db, std::int64_t imported_id);

// Every pending import of the account without any ranked candidate is
// accepted as new; the others are left. Parse "Bad imported date {date}:
// {why}" for a stored date that does not read fails the whole call.
Result<AutoMatchSummary> accept_all_new(const db::Database& db, std::int64_t account_id);

// Every pending import of the account with an automatic candidate is matched
// to the first in ranked order; none is added as new. Fails as accept_all_new.
Result<AutoMatchSummary> accept_all_matches(const db::Database& db, std::int64_t account_id);

// ---- Passes for a caller's transaction ----

// The account's pending imports, oldest first (date, then id).
Result<std::vector<PendingImportRow>> query_account_pending_imports(db::Connection& conn, std::int64_t account_id);

// The body of accept_all_new, on `conn` inside the caller's transaction.
Result<AutoMatchSummary> accept_imports_as_new(db::Connection& conn, std::int64_t account_id);

// The automatic matching pass, on `conn` inside the caller's write
// transaction; opens and commits nothing, logs nothing. Each pending import,
// oldest first, is matched to its first automatic candidate; with `add_new`
// one without any ranked candidate is accepted as new (the sync appliers, for
// an account that auto-adds imports). An import that stopped being pending
// during the pass is skipped and counted nowhere. The first error (a stored
// date that does not read included) ends the pass: the caller rolls back.
Result<AutoMatchSummary> auto_match_pending_imports(db::Connection& conn, std::int64_t account_id, bool add_new);

}  // namespace quillora::services::matching
