// The entry of due bills when a ledger is unlocked or created: every
// unhandled occurrence of an active auto-entering bill, from its start date
// through today plus its days ahead, in one transaction, so a pass lands
// whole or not at all. Runs before the ledger is reachable by any command.
#pragma once

#include <string_view>

#include "error/result.h"
#include "state/auto_enter_report.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::recurring {

inline constexpr std::string_view kAutoEnterLogTarget = "quillora_lib::commands::app";

// Runs the pass and answers what it entered and which bills it held back (a
// start date that is not a real "YYYY-MM-DD" date between 1900 and 2100). A
// failure rolls the whole pass back. A balance recalculation failing after
// the commit is logged and the report still lists what was entered.
Result<state::AutoEnterReport> auto_enter_after_unlock(const db::Database& db);

}  // namespace quillora::services::recurring
