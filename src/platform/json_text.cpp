/*
 * Decodes single pieces of a JSON string for readers that walk the text themselves: one function
 * maps an escape letter to its character, the other reads hex digits through a cursor the caller
 * owns and goes on using.
 */
#include "platform/json_text.h"

namespace quillora::platform {

std::optional<char> json_simple_escape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
  }
}

JsonHex4 read_json_hex4(std::string_view text, std::size_t& pos) {
  JsonHex4 out;
  for (int i = 0; i < 4; ++i) {
    if (pos >= text.size()) return {0, JsonHex4::Fault::kEnd};
    const char c = text[pos];
    char32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<char32_t>(c - 'A' + 10);
    } else {
      return {0, JsonHex4::Fault::kNotHex};
    }
    // Earlier digits move up one hex place: "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233.
    out.value = out.value * 16 + digit;
    ++pos;
  }
  return out;
}

}  // namespace quillora::platform
