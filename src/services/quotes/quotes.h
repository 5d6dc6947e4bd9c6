// Price quotes for holdings. Only the daily refresh after unlock exists so
// far, and no quote key can be saved in this build yet, so the refresh never
// runs and the answer is always null.
#pragma once

#include <string_view>

#include "db/lazy_database.h"
#include "error/result.h"

namespace quillora::services::quotes {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::quotes";

// The command auto_refresh_quotes_on_unlock. It would read the holdings from
// the ledger; with no key to refresh with it answers before it needs one, so
// a closed ledger answers null too.
Result<void> auto_refresh_quotes_on_unlock(db::LazyDatabase ledger);

}  // namespace quillora::services::quotes
