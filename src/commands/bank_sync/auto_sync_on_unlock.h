// The automatic bank sync after unlock. No bank connection can exist in this build yet, so the
// pass syncs nothing and answers the empty summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::bank_sync {

struct AutoSyncFailure {
  std::int64_t connection_id = 0;
  std::string account_name;
  std::string error;
};

struct AutoSyncWarning {
  std::int64_t connection_id = 0;
  std::string account_name;
  std::string message;
  std::int64_t warning_count = 0;
};

struct AutoSyncSummary {
  std::int64_t synced = 0;
  std::int64_t new_transactions = 0;
  std::int64_t skipped_throttled = 0;
  std::vector<AutoSyncFailure> failed;
  std::vector<AutoSyncWarning> warnings;
};

void write_json(JsonWriter& w, const AutoSyncFailure& r);
void write_json(JsonWriter& w, const AutoSyncWarning& r);
void write_json(JsonWriter& w, const AutoSyncSummary& r);

Result<AutoSyncSummary> auto_sync_on_unlock(state::AppState& state);

}  // namespace quillora::commands::bank_sync
