/*
 * Links a ledger to SimpleFIN accounts: claims a setup token, saves the chosen accounts as
 * connections, drops an unfinished claim, or gives existing connections a fresh Access URL.
 * claim_simplefin_token leaves the sealed Access URL and the account list in AppState under a
 * random session id, and save_simplefin_connections or cancel_simplefin_session takes them out by
 * that id. Re-linking needs no session and stores its result directly. In both the claim and the
 * re-link, one LedgerGuard spans the network calls, and the ledger is consulted before the
 * single-use token is spent.
 */
#include "services/bank/simplefin/linking.h"

#include <any>
#include <set>
#include <span>
#include <utility>

#include "db/access.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/random.h"
#include "services/register/accounts/recalculate.h"
#include "services/bank/bank_sync/landing.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/bank/simplefin/client/client.h"
#include "services/bank/simplefin/wire.h"
#include "state/app_state.h"

namespace quillora::services::simplefin {
namespace {

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// The Access URL sealed under the open ledger's field secret.
Result<std::vector<unsigned char>> seal(const db::Database& db, const platform::SecretString& access_url) {
  const platform::SecretString secret = QTRY(credential_blob::field_secret(db));
  const auto& url = access_url.str();
  // The span views the secret's own buffer, so no further plain copy of the URL is made here.
  return credential_blob::encrypt_credential(
      secret.str(), std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(url.data()), url.size()));
}

}  // namespace

Result<SimpleFinClaim> claim_simplefin_token(std::string setup_token, state::AppState& state) {
  logging::Span span("claim_simplefin_token", kLogTarget);
  platform::SecretString token(std::move(setup_token));
  state::LedgerGuard ledger(state);
  // Does nothing but reach the ledger: if with_db fails, the claim ends here, before the
  // single-use token is sent.
  QTRY(ledger.with_db([](const db::Database&) -> Result<void> { return {}; }));
  logging::info(kLogTarget, "Claiming SimpleFIN setup token");
  // The token is spent once this succeeds. A later failure, in the download, the parsing or the
  // storing, means the user needs a new one.
  const platform::SecretString access_url = QTRY(claim_setup_token(token.str()));
  const auto [start, end] = bank_sync::sync_window(std::nullopt);
  const std::string body = QTRY(fetch_accounts(access_url.str(), start, end));
  SimpleFinResponse response = QTRY(parse_account_set(body));
  // The server's texts go to the page as they are otherwise: whatever of the
  // Access URL they echo is taken out first.
  redact_response_errors(response.errors, access_url.str());
  // Errors stop the claim only when no account came with them; with at least one account they
  // travel on as warnings.
  if (response.accounts.empty()) {
    if (!response.errors.empty()) {
      return AppError::validation("SimpleFIN returned no accounts: " + joined(response.errors, "; ") +
                                  ". Fix the connection in the SimpleFIN portal, then claim a NEW setup token (tokens "
                                  "are single-use).");
    }
    return AppError::validation("SimpleFIN returned no accounts. Link a bank in the SimpleFIN portal first.");
  }
  if (!response.errors.empty()) {
    // The texts name the user's banks: only their number is logged.
    logging::info(kLogTarget, "SimpleFIN claim carries per-org warnings; proceeding warnings={}",
                  response.errors.size());
  }
  SimpleFinClaim claim;
  // Has to come before response.accounts is moved into the pending session below.
  claim.accounts = claimed_accounts(response.accounts);
  claim.warnings = response.errors;
  claim.session_id = QTRY(platform::random_uuid_v4());
  // Sealed and stored in one step on the ledger the claim began on, so a
  // claim of a ledger locked meanwhile is never kept.
  QTRY(ledger.with_db([&](const db::Database& db) -> Result<void> {
    state::PendingSimpleFinClaim pending;
    // Only the sealed form is kept in the session, and the claim handed back carries the session
    // id instead of the Access URL.
    pending.sealed_access_url = QTRY(seal(db, access_url));
    pending.accounts = std::move(response.accounts);
    // A steady clock doesn't jump when the system time is changed.
    pending.created_at = std::chrono::steady_clock::now();
    state.insert_simplefin_session(claim.session_id, std::move(pending));
    return {};
  }));
  logging::info(kLogTarget, "SimpleFIN session created session_id={} n_accounts={}", logging::key(claim.session_id),
                claim.accounts.size());
  return claim;
}

Result<std::vector<std::int64_t>> save_simplefin_connections(std::string session_id,
                                                             std::vector<SimpleFinMapping> mappings,
                                                             state::AppState& state) {
  logging::Span span("save_simplefin_connections", kLogTarget);
  // This check and ensure_not_connected run before the session is taken, so mappings they refuse
  // leave it in place and the user can correct them and save again.
  QTRY(check_mappings(mappings));
  state::LedgerGuard ledger(state);
  QTRY(ledger.with_db([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return ensure_not_connected(conn, mappings); });
  }));
  // Taking the session removes it, so two saves can't both use one claim. If a later step fails,
  // the setup token has to be pasted again.
  std::optional<state::PendingSimpleFinClaim> claim = state.take_simplefin_session(session_id);
  if (!claim) return AppError::validation("SimpleFIN session not found or expired. Paste the setup token again.");
  // any_cast gives null unless the stored type is exactly this vector, so the type that
  // claim_simplefin_token stores and the one named here must change together.
  const auto* accounts = std::any_cast<std::vector<SimpleFinAccount>>(&claim->accounts);
  if (!accounts) return AppError::internal("SimpleFIN session holds no account list");
  QTRY(check_remote_ids(mappings, *accounts));
  // The Access URL is passed on still sealed; saving never needs it in plain form.
  const SavedLinks saved = QTRY(ledger.with_db([&](const db::Database& db) {
    return db::with_conn_mut(db, [&](db::Connection& writer) {
      return save_links(writer, mappings, *accounts, claim->sealed_access_url, platform::local_today());
    });
  }));
  logging::info(kLogTarget, "SimpleFIN connections saved n_created={} n_accounts_created={}",
                saved.connection_ids.size(), saved.created_accounts.size());
  // The links are already saved, so a failed recalculation is logged, the loop goes on to the next
  // account, and the connection ids are still returned.
  for (const std::int64_t account_id : saved.created_accounts) {
    Result<void> recalculated =
        ledger.with_db([&](const db::Database& db) { return accounts::recalculate(db, account_id); });
    if (!recalculated.ok()) {
      logging::warn(kLogTarget,
                    "Post-create balance recalc failed; the first sync will recalculate account_id={} error={}",
                    account_id, recalculated.error());
    }
  }
  return saved.connection_ids;
}

// An unknown or already taken session id is no error, so cancelling twice succeeds.
Result<void> cancel_simplefin_session(std::string session_id, state::AppState& state) {
  (void)state.take_simplefin_session(session_id);
  return {};
}

Result<void> relink_simplefin_connections(std::vector<std::int64_t> connection_ids, std::string setup_token,
                                          state::AppState& state) {
  logging::Span span("relink_simplefin_connections", kLogTarget);
  platform::SecretString token(std::move(setup_token));
  if (connection_ids.empty()) return AppError::validation("No connections to re-link");
  state::LedgerGuard ledger(state);
  // Collects the remote ids the new token has to cover and the number of SimpleFIN rows among the
  // given connections.
  const RelinkTargets targets = QTRY(ledger.with_db([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return query_relink_targets(conn, connection_ids); });
  }));
  // Before the token is spent: it must be good for at least one connection.
  if (targets.simplefin_rows == 0) return AppError::validation("No connections to re-link");
  logging::info(kLogTarget, "Claiming fresh SimpleFIN token for re-link n_connections={} n_remote_ids={}",
                connection_ids.size(), targets.remote_ids.size());
  const platform::SecretString access_url = QTRY(claim_setup_token(token.str()));
  // No date bounds are given: only the errors and the account ids of this answer are used.
  const std::string body = QTRY(fetch_accounts(access_url.str(), std::nullopt, std::nullopt));
  SimpleFinResponse response = QTRY(parse_account_set(body));
  redact_response_errors(response.errors, access_url.str());
  // Stricter than the claim: a single error refuses the re-link even when accounts came with it,
  // and the stored credentials stay as they are.
  if (!response.errors.empty()) {
    return AppError::validation("SimpleFIN returned errors: " + joined(response.errors, "; "));
  }
  std::set<std::string, std::less<>> offered;
  for (const SimpleFinAccount& a : response.accounts) offered.insert(a.id);
  std::vector<std::string> missing;
  // Every linked id must be offered, while extra accounts are ignored. With A and B linked and B
  // and C offered, A is reported missing and nothing is stored.
  for (const std::string& id : targets.remote_ids) {
    if (!offered.contains(id)) missing.push_back(id);
  }
  if (!missing.empty()) {
    return AppError::validation("New SimpleFIN token doesn't cover " + std::to_string(missing.size()) +
                                " previously-linked account(s). Re-link those banks in the SimpleFIN portal first, "
                                "then try again. Missing remote ids: " +
                                joined(missing, ", "));
  }
  QTRY(ledger.with_db([&](const db::Database& db) -> Result<void> {
    // Sealed once, inside with_db, because the field secret comes from the open ledger; the one
    // blob then serves the whole list of connections.
    const std::vector<unsigned char> sealed = QTRY(seal(db, access_url));
    return db::with_conn_mut(db, [&](db::Connection& writer) {
      return store_relinked_token(writer, sealed, connection_ids, targets.simplefin_rows);
    });
  }));
  logging::info(kLogTarget, "SimpleFIN connections re-linked n={}", connection_ids.size());
  return {};
}

}  // namespace quillora::services::simplefin
