// The amount an account will still hold just before its next recurring
// income, with the bills and budgeted spending expected until then.
#pragma once

#include <date/date.h>

#include <cstdint>

#include "error/result.h"
#include "services/planning/projections/projections.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::projections {

// Runs the projection over today + days_ahead (clamped to 0..3660). The next
// income is the first unhandled positive occurrence dated today or later;
// amountLeft is the projected balance on the day before it (today when it
// falls today, the last day without one) and the two totals count what falls
// before its date (before the last day without one).
Result<projections::WhatsLeft> compute_whats_left(const db::Database& db, std::int64_t account_id,
                                                  std::int32_t days_ahead, date::year_month_day today);

}  // namespace quillora::services::projections
