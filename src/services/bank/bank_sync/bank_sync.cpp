/*
 * Sorts the active connections into throttled, SimpleFIN and other, syncs what is due and tallies
 * the outcome in one summary. auto_sync_on_unlock claims the in-flight flag, checks the setting
 * and reads the candidates through a LedgerGuard, then starts a Pass. Pass::run groups the due
 * SimpleFIN candidates by Access URL, so sync_group downloads once and applies the response member
 * by member; the others follow one at a time. Results meet in summary_, which run moves out at the
 * end, so a Pass serves one run.
 */
#include "services/bank/bank_sync/bank_sync.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <date/date.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/secret.h"
#include "services/app/app_config/app_config.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/landing.h"
#include "services/bank/bank_sync/simplefin_apply.h"
#include "services/bank/bank_sync/sync.h"
#include "services/bank/simplefin/client/client.h"
#include "services/bank/simplefin/simplefin.h"
#include "state/app_state.h"

namespace quillora::services::bank_sync {
namespace {

namespace bc = bank_connections;
namespace sf = simplefin;

// The row mapper in auto_sync_on_unlock reads these columns by position, so the order here and
// there must change together. The inner join leaves out a connection whose account row is gone.
constexpr std::string_view kActiveConnections =
    "SELECT bc.id, a.name, bc.last_sync, bc.provider, bc.last_good_sync\n"
    "FROM bank_connections bc\n"
    "JOIN accounts a ON a.id = bc.account_id\n"
    "WHERE bc.is_active = 1";

constexpr std::string_view kSyncStatus =
    "SELECT last_sync_status, last_sync_error, last_sync_warning_count\n"
    "FROM bank_connections WHERE id = ?1";

// Elapsed seconds a last_sync may lie before now (inclusive) and after it.
constexpr std::int64_t kThrottleSeconds = 599;
// A stamp further ahead than this counts as due, so a clock that was set back cannot hold a
// connection off until the time catches up with it.
constexpr std::int64_t kFutureToleranceSeconds = 59;

struct Candidate {
  std::int64_t id = 0;
  std::string account_name;
  std::optional<std::string> last_sync;
  std::string provider;
  // The download window is measured from this one; last_sync moves on recorded failures too and
  // serves the throttle.
  std::optional<std::string> last_good_sync;
};

// The due SimpleFIN candidates holding one Access URL, in candidate order.
struct TokenGroup {
  platform::SecretString access_url;
  std::vector<Candidate> members;
};

bool is_ledger_changed(const AppError& e) { return e.display() == state::ledger_changed().display(); }

// A prefixed failure text, except the guard's own, which stands alone.
std::string failure_text(std::string_view prefix, const AppError& e) {
  return is_ledger_changed(e) ? e.display() : std::string(prefix) + e.display();
}

Result<void> still_same_ledger(state::LedgerGuard& ledger) {
  return ledger.with_db([](const db::Database&) -> Result<void> { return {}; });
}

class Pass {
 public:
  explicit Pass(state::LedgerGuard& ledger) : ledger_(ledger) {}

  void fail(const Candidate& c, std::string text) {
    summary_.failed.push_back({c.id, c.account_name, std::move(text)});
  }

  // A connection that ended with a warning counts as synced and gets a warning entry as well. The
  // warning is read back from the connection's row, so this belongs after the apply step.
  void applied(const Candidate& c, const SyncResult& result) {
    ++summary_.synced;
    summary_.new_transactions += result.inserted;
    collect_sync_warning(c);
  }

  void apply_failed(const Candidate& c, const AppError& e) {
    logging::warn(kLogTarget, "Auto-sync: connection failed connection_id={} error={}", c.id, e);
    fail(c, e.display());
  }

  // Appends the warning entry when the connection's status is now exactly
  // "warning"; any other status, or a failed read, adds nothing.
  void collect_sync_warning(const Candidate& c) {
    struct Status {
      std::optional<std::string> status;
      std::optional<std::string> error;
      std::int64_t warning_count = 0;
    };
    Result<std::optional<Status>> read = ledger_.with_db([&](const db::Database& db) {
      return db::with_conn(db, [&](db::Connection& conn) {
        return conn.query_optional(kSyncStatus, {c.id}, [](const db::Row& r) {
          return Status{r.get<std::optional<std::string>>(0), r.get<std::optional<std::string>>(1),
                        r.get<std::int64_t>(2)};
        });
      });
    });
    if (!read.ok() || !*read || (*read)->status != "warning") return;
    const Status& s = **read;
    summary_.warnings.push_back({c.id, c.account_name, s.error.value_or("upstream warning"), s.warning_count});
  }

  // One download serves the group, so it reaches back as far as the member
  // that has waited longest needs.
  void sync_group(const TokenGroup& group, std::string_view now) {
    // With a member last good 40 days ago and another 3 days ago, catch_up_seconds gives 42 and 30
    // days, and the shared download covers 42. Zero is just the starting point for the maximum.
    std::int64_t span = 0;
    for (const Candidate& c : group.members) {
      span = std::max(span, catch_up_seconds(c.last_good_sync, now, kSimpleFinLimitDays));
    }
    const auto [start, end] = sync_window(std::nullopt, span);
    // Without record_as the failure stays in the summary and the connection rows are untouched, so
    // last_sync does not move and the members remain due. With it, the status is stored and
    // last_sync advances, which throttles a pass that follows soon after.
    const auto fail_all = [&](const std::string& text, std::optional<std::string_view> record_as) {
      for (const Candidate& c : group.members) {
        if (record_as) record_sync_failure(ledger_.lazy(), c.id, *record_as, text);
        fail(c, text);
      }
    };
    // No request on behalf of a ledger that is no longer the one open.
    if (Result<void> same = still_same_ledger(ledger_); !same.ok()) return fail_all(same.error().display(), {});
    if (Result<void> https = bc::validate_simplefin_url(group.access_url.str()); !https.ok()) {
      return fail_all(https.error().display(), {});
    }
    logging::info(kLogTarget, "Auto-sync: fetching shared SimpleFIN token once for {} connection(s) connections={}",
                  group.members.size(), group.members.size());
    Result<std::string> body = sf::fetch_accounts(group.access_url.str(), start, end);
    // Checked before the body's outcome is looked at, so that after a change of ledger the members
    // report the guard's text rather than a network error, and no failure is recorded.
    if (Result<void> same = still_same_ledger(ledger_); !same.ok()) return fail_all(same.error().display(), {});
    // Error texts from the download and the parser may quote the address, which carries
    // credentials, and they end up in the summary and in last_sync_error.
    const auto redacted = [&](const std::string& text) { return sf::redact_access_url(text, group.access_url.str()); };
    if (!body.ok()) return fail_all(redacted("network: " + body.error().display()), "error");
    Result<sf::SimpleFinResponse> response = sf::parse_account_set(*body);
    if (!response.ok()) return fail_all(redacted("parse: " + response.error().display()), "parse_error");
    // Warnings and missing-account messages quote these texts.
    sf::redact_response_errors(response->errors, group.access_url.str());
    for (const Candidate& c : group.members) {
      Result<SyncConnection> connection = ledger_.with_db([&](const db::Database& db) {
        return db::with_conn(db, [&](db::Connection& conn) { return query_sync_connection(conn, c.id); });
      });
      if (!connection.ok()) {
        fail(c, failure_text("config load: ", connection.error()));
        continue;
      }
      Result<SyncResult> result = apply_simplefin_connection(ledger_, c.id, *connection, *response);
      if (result.ok()) {
        applied(c, *result);
      } else {
        apply_failed(c, result.error());
      }
    }
  }

  AutoSyncSummary run(std::vector<Candidate> candidates) {
    // Taken once, so throttling and the catch-up spans of the whole pass are measured from the
    // same moment however long the downloads take.
    const std::string now = local_sync_time();
    std::vector<TokenGroup> groups;
    std::vector<Candidate> others;
    for (Candidate& c : candidates) {
      if (sync_throttled(c.last_sync, now)) {
        ++summary_.skipped_throttled;
        continue;
      }
      if (c.provider != "simplefin") {
        others.push_back(std::move(c));
        continue;
      }
      Result<bc::ConnectionCredentials> credentials =
          ledger_.with_db([&](const db::Database& db) { return bc::load_connection_credentials(db, c.id); });
      if (!credentials.ok()) {
        fail(c, failure_text("credential decrypt: ", credentials.error()));
        continue;
      }
      if (!credentials->simplefin_access_url) {
        fail(c, "SimpleFIN connection has no Access URL stored");
        continue;
      }
      platform::SecretString& url = *credentials->simplefin_access_url;
      TokenGroup* group = nullptr;
      for (TokenGroup& g : groups) {
        if (g.access_url.str() == url.str()) group = &g;
      }
      // Growing groups may relocate its elements, so the pointer is used at once and looked up
      // afresh for the next candidate.
      if (!group) group = &groups.emplace_back(TokenGroup{std::move(url), {}});
      group->members.push_back(std::move(c));
    }

    for (const TokenGroup& group : groups) sync_group(group, now);
    for (const Candidate& c : others) {
      Result<SyncResult> result = sync_one_connection(ledger_, c.id, std::nullopt);
      if (result.ok()) {
        applied(c, *result);
      } else {
        apply_failed(c, result.error());
      }
    }
    logging::info(kLogTarget, "Auto-sync pass complete synced={} new_transactions={} skipped={} failed={}",
                  summary_.synced, summary_.new_transactions, summary_.skipped_throttled, summary_.failed.size());
    return std::move(summary_);
  }

 private:
  state::LedgerGuard& ledger_;
  AutoSyncSummary summary_;
};

}  // namespace

// With now at 12:00:00, a last_sync of 11:50:01 is 599 seconds old and is skipped, while 11:50:00
// makes 600 and is due. A stamp of 12:00:59 gives -59 and is skipped; 12:01:00 is due. An
// unreadable now also answers false, so the sync runs.
bool sync_throttled(const std::optional<std::string>& last_sync, std::string_view now) {
  if (!last_sync) return false;
  const std::optional<date::local_seconds> then = parse_local_sync_time(*last_sync);
  const std::optional<date::local_seconds> at = parse_local_sync_time(now);
  if (!then || !at) return false;
  const std::int64_t elapsed = (*at - *then).count();
  return elapsed >= -kFutureToleranceSeconds && elapsed <= kThrottleSeconds;
}

Result<AutoSyncSummary> auto_sync_on_unlock(state::AppState& state) {
  logging::Span span("auto_sync_on_unlock", kLogTarget);
  // The claim must live until the function returns: the flag is given back when it goes out of
  // scope, on the early returns of QTRY too.
  const std::optional<state::FlagClaim> claim = state::FlagClaim::try_take(state.auto_sync_in_flight);
  if (!claim) {
    logging::info(kLogTarget, "Auto-sync already in flight; skipping duplicate invocation");
    return AutoSyncSummary{};
  }
  const app_config::AppConfig config = QTRY(app_config::load_config());
  if (!config.auto_sync()) return AutoSyncSummary{};
  // Built before the candidates are read, so the list and the steps of the pass are tied to the
  // same ledger.
  state::LedgerGuard ledger(state);
  std::vector<Candidate> candidates = QTRY(ledger.with_db([](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) {
      return conn.query_map(kActiveConnections, {}, [](const db::Row& r) {
        return Candidate{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::optional<std::string>>(2),
                         r.get<std::string>(3), r.get<std::optional<std::string>>(4)};
      });
    });
  }));
  return Pass(ledger).run(std::move(candidates));
}

}  // namespace quillora::services::bank_sync
