// Landing one parsed OFX statement in a connection's account.
#pragma once

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "error/result.h"
#include "services/bank/bank_sync/sync_records.h"
#include "services/import/ofx/parser.h"

namespace quillora::services::bank_sync {

// The text a line lands under: NAME trimmed when not blank, else MEMO
// trimmed when not blank, else TRNTYPE as parsed, else "(unknown)".
std::string ofx_raw_bank_text(const ofx::OfxTransaction& line);

// In one write transaction on `conn` (the writer, held by the caller): every
// line in statement order through the payee-rule lookup and the landing
// (landing.h), then, when the account has auto_add_imports (an
// unreadable flag counts as off), the automatic matching pass with add_new,
// then status "ok" on the connection; commit. A line whose amount is not
// finite is skipped with a warning and counted only in `fetched`. Any failure
// rolls everything back, leaves the connection's status as it was and is
// returned. Balances are the caller's to recalculate after the commit.
//
// The result: fetched (the statement's lines), inserted, skippedExisting,
// skippedPending 0, the statement's status code and message, its ledger
// balance (none when not finite) and date, groupInserted = inserted,
// groupAccountCount 1, no warning.
Result<SyncResult> apply_ofx_statement(db::Connection& conn, std::int64_t connection_id, std::int64_t account_id,
                                       const ofx::OfxStatement& statement);

}  // namespace quillora::services::bank_sync
