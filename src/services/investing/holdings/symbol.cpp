/*
 * Trims, then upper-cases symbol text, so " abc " and "ABC" reach the exact database comparisons
 * as one symbol.
 */
#include "services/investing/holdings/symbol.h"

#include "platform/text.h"

namespace quillora::services::holdings {

Result<std::string> normalize_symbol(std::string_view symbol) {
  std::string upper = platform::to_upper(platform::trim_white_space(symbol));
  if (upper.empty()) return AppError::validation("Symbol cannot be empty");
  return upper;
}

}  // namespace quillora::services::holdings
