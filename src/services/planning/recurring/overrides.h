// Per-occurrence changes: skipping, dismissing, editing the values of one
// occurrence and forgetting every change made to it. Each statement commits
// on its own. Skip, dismiss and an edit that writes take only a real
// calendar date; undo takes any text, so a stored oddity can be removed.
#pragma once

#include <cstdint>
#include <string>

#include "error/result.h"
#include "services/planning/recurring/recurring.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::recurring {

// Marks the occurrence skipped, keeping what else its override carries.
Result<void> skip_occurrence(const db::Database& db, std::int64_t recurring_bill_id, const std::string& occurrence_date);

// Marks the occurrence dismissed, keeping what else its override carries.
Result<void> dismiss_occurrence(const db::Database& db, std::int64_t recurring_bill_id,
                                const std::string& occurrence_date);

// Sets (a value) or removes (null) the amount, payee and memo of one
// occurrence; a record giving none of them changes nothing and checks nothing.
Result<void> edit_occurrence_override(const db::Database& db, const EditOccurrenceInput& input);

// Removes the occurrence's override. Refused while it names an entered row
// that still exists: un-enter it first. An unknown bill is not an error.
Result<void> undo_occurrence_override(const db::Database& db, std::int64_t recurring_bill_id,
                                      const std::string& occurrence_date);

}  // namespace quillora::services::recurring
