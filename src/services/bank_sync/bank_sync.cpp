/*
 * Answers the unlock command with a default-constructed summary and ignores the ledger argument.
 */
#include "services/bank_sync/bank_sync.h"

namespace quillora::services::bank_sync {

Result<AutoSyncSummary> auto_sync_on_unlock(db::LazyDatabase /*ledger*/) { return AutoSyncSummary{}; }

}  // namespace quillora::services::bank_sync
