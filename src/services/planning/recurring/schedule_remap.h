// Keeping a bill's occurrence overrides on its schedule when the schedule
// changes: each override stranded on a date the new series no longer has
// moves to the nearest free new date close enough to it; collisions with an
// override already there are settled in favour of an entered stamp.
//
// Afterwards, while the frequency and interval stay the same, a payment left
// on an old date must not leave its period's new date to be paid again: the
// first unhandled new date after it, up to today or within the last paid
// period, is dismissed.
#pragma once

#include <cstdint>

#include "error/result.h"
#include "services/planning/recurring/recurring.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::recurring {

// Runs on the caller's connection inside its transaction, after the new
// schedule is stored; `old_schedule` is the one read before.
Result<void> remap_overrides_for_schedule(db::Connection& conn, std::int64_t bill_id, const BillSchedule& old_schedule);

}  // namespace quillora::services::recurring
