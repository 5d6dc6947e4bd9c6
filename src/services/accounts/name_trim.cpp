#include "services/accounts/name_trim.h"

#include <cstdint>

namespace quillora::services::accounts {
namespace {

// The White_Space code points of Unicode (PropList.txt).
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the code point starting at `pos`; its byte length goes to `len`.
// Returns false for anything that is not a well-formed sequence.
bool decode_at(std::string_view s, size_t pos, char32_t& cp, size_t& len) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    len = 1;
    return true;
  }
  size_t n;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { n = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { n = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { n = 4; cp = b0 & 0x07; min = 0x10000; }
  else return false;
  if (pos + n > s.size()) return false;
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF) return false;
  len = n;
  return true;
}

// Start of the code point that ends just before `end`, or npos.
size_t start_before(std::string_view s, size_t end) {
  size_t i = end;
  for (int k = 0; k < 4 && i > 0; ++k) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len;
    if (!decode_at(text, begin, cp, len) || !is_white_space(cp)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = start_before(text, end);
    if (start == std::string_view::npos || start < begin) break;
    char32_t cp;
    size_t len;
    if (!decode_at(text, start, cp, len) || start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace quillora::services::accounts
