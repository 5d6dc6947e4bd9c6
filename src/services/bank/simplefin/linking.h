// The SimpleFIN linking commands: claim a setup token, save the chosen links,
// cancel a claim, and move existing connections to a fresh token. They keep
// the pending claims in the application state; the rules they apply are in
// simplefin.h.
//
// The asynchronous two (claim, re-link) give the ledger up while they wait on
// the network and run every later step through one state::LedgerGuard, so a
// ledger locked (and perhaps another unlocked) meanwhile stores nothing and
// answers "Not initialized: The ledger was locked before this finished, so
// nothing more was saved." The save runs its steps through a guard too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/result.h"
#include "services/bank/simplefin/simplefin.h"

namespace quillora::state {
class AppState;
}

namespace quillora::services::simplefin {

// Claims the token, downloads 30 days of the account set and keeps the
// accounts with the sealed Access URL under a new session id for 30 minutes.
Result<SimpleFinClaim> claim_simplefin_token(std::string setup_token, state::AppState& state);

// Turns the pending claim's mappings into connections (and new accounts);
// answers the new connection ids in mapping order.
Result<std::vector<std::int64_t>> save_simplefin_connections(
    std::string session_id, std::vector<SimpleFinMapping> mappings, state::AppState& state);

// Drops the pending claim, if any. Never fails.
Result<void> cancel_simplefin_session(std::string session_id, state::AppState& state);

// Stores a fresh token's Access URL in the chosen SimpleFIN connections once
// its account set covers every remote account they link.
Result<void> relink_simplefin_connections(std::vector<std::int64_t> connection_ids, std::string setup_token,
                                          state::AppState& state);

}  // namespace quillora::services::simplefin
