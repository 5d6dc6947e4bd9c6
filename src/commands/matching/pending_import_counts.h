// How many downloaded rows wait in review, per account (the sidebar's review dots).
#pragma once

#include <cstdint>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::matching {

struct PendingImportCount {
  std::int64_t account_id = 0;
  std::int64_t count = 0;
};

void write_json(JsonWriter& w, const PendingImportCount& r);

// One entry per account with pending imports, by account id; accounts without any are absent.
Result<std::vector<PendingImportCount>> list_pending_import_counts(state::AppState& state);

}  // namespace quillora::commands::matching
