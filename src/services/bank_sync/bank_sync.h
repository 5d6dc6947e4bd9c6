// Downloading from the bank connections: the records of the automatic pass
// after unlock. The sync of one connection is sync.h, the landing of its
// rows landing.h. The automatic pass itself is not built yet: it syncs
// nothing and answers the empty summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"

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

// The command auto_sync_on_unlock: the empty summary, whether or not a
// ledger is open.
Result<AutoSyncSummary> auto_sync_on_unlock(db::LazyDatabase ledger);

}  // namespace quillora::services::bank_sync
