// What every report shares: its log target and the check of its date bounds.
#pragma once

#include <string_view>

#include "error/result.h"

namespace quillora::services::reports {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::reports";

// Each bound must be a real calendar date written "%Y-%m-%d", else
// "Validation error: Invalid date: {bound} (expected YYYY-MM-DD)" (the first
// bound checked first); an empty bound is refused the same way. A range
// whose end is before its start is no error; it simply matches nothing.
Result<void> check_date_bounds(std::string_view from, std::string_view to);

}  // namespace quillora::services::reports
