// The automatic sync after unlock: one pass over every active bank
// connection not synced in the last ten minutes. SimpleFIN connections that
// hold one Access URL (a token group) share one download, applied to each of
// them; every other connection is synced on its own as sync_bank_connection
// does (sync.h). A connection's failure becomes an entry of the summary and
// the pass goes on; only an unreadable config or connection list fails it.
//
// Invariants:
//  (1) of two overlapping calls one runs the pass; the other answers the
//      empty summary at once and touches nothing. The flag
//      (AppState::auto_sync_in_flight) is cleared on every way out;
//  (2) every ledger step goes through one state::LedgerGuard: once the
//      ledger was locked (or another unlocked) during the pass, each
//      remaining connection is listed in `failed` with the guard's text, and
//      nothing more is downloaded or recorded;
//  (3) a stored Access URL that is not https is refused before any request.
//
// Thread safety: runs on a worker of the asynchronous runtime; a manual sync
// may run beside it, their writes serialising on the writer connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::services::bank_sync {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::bank_sync";

struct AutoSyncFailure {
  static constexpr const char* kRecordName = "AutoSyncFailure";
  std::int64_t connection_id = 0;
  std::string account_name;
  std::string error;
  template <class V> void fields(V& v) {
    v.required("connectionId", connection_id);
    v.required("accountName", account_name);
    v.required("error", error);
  }
};

struct AutoSyncWarning {
  static constexpr const char* kRecordName = "AutoSyncWarning";
  std::int64_t connection_id = 0;
  std::string account_name;
  std::string message;
  std::int64_t warning_count = 0;
  template <class V> void fields(V& v) {
    v.required("connectionId", connection_id);
    v.required("accountName", account_name);
    v.required("message", message);
    v.required("warningCount", warning_count);
  }
};

struct AutoSyncSummary {
  static constexpr const char* kRecordName = "AutoSyncSummary";
  std::int64_t synced = 0;
  std::int64_t new_transactions = 0;
  std::int64_t skipped_throttled = 0;
  std::vector<AutoSyncFailure> failed;
  std::vector<AutoSyncWarning> warnings;
  template <class V> void fields(V& v) {
    v.required("synced", synced);
    v.required("newTransactions", new_transactions);
    v.required("skippedThrottled", skipped_throttled);
    v.required("failed", failed);
    v.required("warnings", warnings);
  }
};

// The throttle: a connection whose last_sync ("%Y-%m-%d %H:%M:%S", local
// wall-clock time) lies between 59 s after `now` and 599 s before it, both
// inclusive, is skipped. An absent or unparseable last_sync is due.
bool sync_throttled(const std::optional<std::string>& last_sync, std::string_view now);

// The command auto_sync_on_unlock (see the file comment). Opens its own log
// span.
Result<AutoSyncSummary> auto_sync_on_unlock(state::AppState& state);

}  // namespace quillora::services::bank_sync
