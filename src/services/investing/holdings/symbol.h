// The one rule for ticker symbols, applied by every command that takes one,
// and the symbol reserved for an account's uninvested cash.
#pragma once

#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::services::holdings {

// The symbol of the uninvested-cash row; no trade or hand-kept position may take it.
inline constexpr std::string_view kCashSymbol = "$CASH";

// `symbol` without Unicode white space at either end, in full Unicode upper
// case ("ß" gives "SS"). Nothing left is "Validation error: Symbol cannot be
// empty".
Result<std::string> normalize_symbol(std::string_view symbol);

}  // namespace quillora::services::holdings
