// Applying one SimpleFIN download to the connections it serves. One account
// set answers every connection holding the same Access URL; each connection
// takes its own remote account from it and lands it in one write transaction:
// its transactions as pending imports (landing.h), its holdings as the
// bank-fed rows of an investment account with the uninvested-cash row beside
// them, the automatic matching pass when the account asks for it, and the
// connection's status "ok" or "warning". Balances are recalculated after.
//
// Holdings rows have owners: a row with a remote holding id or of source
// 'simplefin' is bank-fed and follows the downloads (updated, or deleted when
// its symbol leaves them); the '$CASH' row is the cash sleeve; every other row
// is the user's and is never touched, even when a download carries its
// symbol. Amounts, shares and values are read with parse_simplefin_number
// (finite only); an unreadable one costs its row, not the download.
//
// Thread safety: apply_simplefin_account runs on the writer its caller holds;
// apply_simplefin_connection takes the ledger through the guard it is lent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "error/result.h"
#include "services/bank/bank_sync/sync_records.h"
#include "services/bank/simplefin/wire.h"

namespace quillora::state {
class LedgerGuard;
}

namespace quillora::services::bank_sync {

// The upstream warning a response carries for `account`: none without
// errors; all errors joined with "; " when the organisation has no name (or a
// blank one); else the errors whose lower-cased text holds the lower-cased
// trimmed name, joined, or none when no error does.
std::optional<std::string> simplefin_upstream_warning(const simplefin::SimpleFinResponse& response,
                                                      const simplefin::SimpleFinAccount& account);

struct LandedCounts {
  std::int64_t inserted = 0;
  std::int64_t skipped_existing = 0;  // already landed, or taken back by a "legacy:" row
  std::int64_t skipped_pending = 0;   // still pending at the bank
};

// The account's transactions that are not pending and whose amount and
// posted date read, landed as pending imports on `tx` inside the caller's
// transaction (insert_bank_transaction, each payee from the rules): exactly
// the rows an opening-balance seed counts (simplefin_opening_seed).
Result<LandedCounts> land_simplefin_transactions(db::Connection& tx, std::int64_t account_id,
                                                 const simplefin::SimpleFinAccount& account);

// Lands `account` for the connection in one transaction on `writer` and
// answers its SyncResult (groupInserted = inserted, groupAccountCount 1).
// Any failure rolls everything back and leaves the status as it was.
Result<SyncResult> apply_simplefin_account(db::Connection& writer, std::int64_t connection_id,
                                           std::int64_t account_id, const simplefin::SimpleFinAccount& account,
                                           const std::optional<std::string>& warning);

// Finds the connection's remote account in the response and applies it, then
// recalculates the account, each step through `ledger`. Errors: "Validation
// error: SimpleFIN connection has no remote account id (re-link required)"
// (nothing recorded); the missing account's "Remote account {id} not in
// SimpleFIN response (it may have been removed)" or "... not in SimpleFIN
// response: {errors}", recorded as "missing_account" or "simplefin_error";
// the ledger guard's text when the ledger changed (nothing recorded).
Result<SyncResult> apply_simplefin_connection(state::LedgerGuard& ledger, std::int64_t connection_id,
                                              const SyncConnection& connection,
                                              const simplefin::SimpleFinResponse& response);

}  // namespace quillora::services::bank_sync

namespace quillora::services::bank_connections {
struct ConnectionCredentials;
}

namespace quillora::services::bank_sync {

// The SimpleFIN path of sync_bank_connection: one download (the stored
// Access URL must be https) applied to every member of the connection's
// token group in its own transaction; the clicked connection's result with
// groupInserted and groupAccountCount over the members applied. A failed
// download or parse is recorded on every member.
Result<SyncResult> sync_simplefin(std::int64_t connection_id, const SyncConnection& connection,
                                  const bank_connections::ConnectionCredentials& credentials,
                                  std::optional<std::int64_t> days_back, state::LedgerGuard& ledger);

}  // namespace quillora::services::bank_sync
