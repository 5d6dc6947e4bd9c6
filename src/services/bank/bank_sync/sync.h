// The sync of one bank connection: download what is new and land it as
// pending imports. OFX direct connect posts a statement request to the bank's
// server and applies the statement; SimpleFIN downloads once for the token
// group and applies every member (simplefin_apply.h).
//
// Outcomes recorded on the connection (last_sync, last_sync_status,
// last_sync_error) when a request was made:
//   the exchange fails (client, send, read, non-2xx)  "error", "network: " + the error's text
//   the answer does not parse                          "parse_error", "parse: " + the error's text
//   the statement carries a non-zero status code       "ofx_error", the bank's message
//   the statement is applied                           "ok" (with the rows, in one transaction)
// Everything refused before the network (unknown connection, credentials
// that do not open, an unsupported provider, missing or unsendable settings,
// a request that cannot be built) is returned and records nothing.
//
// Invariants:
//  (1) no credential, request body, URL user-info or query appears in an
//      error text, in last_sync_error or in the log;
//  (2) no lock is held while the request is out; each database step holds
//      the ledger for itself only, through one state::LedgerGuard;
//  (3) a step after the network runs only on the ledger the first step met:
//      when it was locked meanwhile, nothing is landed or recorded and the
//      answer is "Not initialized: The ledger was locked before this
//      finished, so nothing more was saved."
//
// Thread safety: runs on a worker of the asynchronous runtime; nothing keeps
// two syncs of one connection apart but the writer connection, on which
// their applies serialise (the landing's duplicate check then holds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/result.h"
#include "services/bank/bank_sync/sync_records.h"

namespace quillora::state {
class AppState;
class LedgerGuard;
}

namespace quillora::services::bank_sync {

// The OFX window: days back clamped to 1..365, 30 when not given.
std::int64_t ofx_window_days(std::optional<std::int64_t> days_back);
// A sync's own OFX window: a given day count as above; without one, from two
// calendar days before the last good sync's date (or 30 days back when that
// is earlier), at most 365.
std::int64_t ofx_window_days(std::optional<std::int64_t> days_back, const std::optional<std::string>& last_good_sync);

// The command sync_bank_connection: the connection's SyncResult, or the first
// failure (see the file comment). Opens its own log span.
Result<SyncResult> sync_bank_connection(std::int64_t connection_id, std::optional<std::int64_t> days_back,
                                        state::AppState& state);

// The same sync on a guard the caller holds, so that a caller syncing several
// connections keeps every step on the ledger its first step met.
Result<SyncResult> sync_one_connection(state::LedgerGuard& ledger, std::int64_t connection_id,
                                       std::optional<std::int64_t> days_back);

}  // namespace quillora::services::bank_sync
