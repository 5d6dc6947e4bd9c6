// Trimming of the names a user types for accounts, groups and categories.
// Leading and trailing characters with the Unicode White_Space property are
// dropped (blanks, tabs, line breaks, no-break spaces, ideographic space...);
// white space inside the name stays. Bytes that are not valid UTF-8 are never
// white space, so a damaged name is kept as it came.
#pragma once

#include <string>
#include <string_view>

namespace quillora::services::accounts {

std::string trim_white_space(std::string_view text);

// True when `text` holds nothing but White_Space characters (or nothing).
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quillora::services::accounts
