/*
 * Answers the sync request after unlock with a summary of zero counts and empty lists, without
 * touching the state, and turns such summaries into JSON. The writers for failures and warnings
 * give the form of the entries in the summary's two lists.
 */
#include "commands/bank_sync/auto_sync_on_unlock.h"

#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands::bank_sync {

void write_json(JsonWriter& w, const AutoSyncFailure& r) {
  w.begin_object();
  w.field("connectionId", r.connection_id);
  w.field("accountName", r.account_name);
  w.field("error", r.error);
  w.end_object();
}

void write_json(JsonWriter& w, const AutoSyncWarning& r) {
  w.begin_object();
  w.field("connectionId", r.connection_id);
  w.field("accountName", r.account_name);
  w.field("message", r.message);
  w.field("warningCount", r.warning_count);
  w.end_object();
}

void write_json(JsonWriter& w, const AutoSyncSummary& r) {
  w.begin_object();
  w.field("synced", r.synced);
  w.field("newTransactions", r.new_transactions);
  w.field("skippedThrottled", r.skipped_throttled);
  w.field("failed", r.failed);
  w.field("warnings", r.warnings);
  w.end_object();
}

Result<AutoSyncSummary> auto_sync_on_unlock(state::AppState& /*state*/) {
  // Group in command_binding.h refuses a body that takes the state, so the span is opened here and
  // not by the binding.
  logging::Span span("auto_sync_on_unlock", "quillora_lib::commands::bank_sync");
  return AutoSyncSummary{};
}

}  // namespace quillora::commands::bank_sync
