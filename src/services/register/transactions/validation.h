// Checks shared by the register's writes, made before the ledger is touched.
#pragma once

#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::services::transactions {

// The three stored statuses, compared exactly; otherwise
// "Validation error: Invalid status: {text as received}".
Result<void> validate_status(std::string_view status);

// True for a real calendar date written "%Y-%m-%d" with a four-digit year
// (years 0001 to 9999, leap years by the Gregorian rule), nothing around it.
bool is_calendar_date(std::string_view text);

// "Validation error: Invalid date: {text} (expected YYYY-MM-DD)" unless
// is_calendar_date.
Result<void> validate_calendar_date(std::string_view text);

}  // namespace quillora::services::transactions
