/*
 * Answers the refresh command with success, without touching the ledger.
 */
#include "services/quotes/quotes.h"

namespace quillora::services::quotes {

Result<void> auto_refresh_quotes_on_unlock(db::LazyDatabase /*ledger*/) { return {}; }

}  // namespace quillora::services::quotes
