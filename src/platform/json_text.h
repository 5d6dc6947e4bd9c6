// The low-level core of reading a JSON string by hand: the one-letter
// escapes, the four hex digits of a \u escape, and UTF-16 surrogate pairs.
// The strict readers that call these keep their own fault texts and
// positions; nothing here throws or fails.
//
// Thread safety: all functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillora::platform {

// The character the escape "\" + `letter` stands for: one of " \ / b f n r
// t; none for any other letter, 'u' included.
std::optional<char> json_simple_escape(char letter);

// The four hex digits (either case) of a \u escape.
struct JsonHex4 {
  enum class Fault { kNone, kEnd, kNotHex };
  char32_t value = 0;  // meaningful when fault is kNone
  Fault fault = Fault::kNone;
};

// Reads four hex digits from `pos` on, advancing past each digit read: after
// the fourth when all are there, else at the byte that is not a digit
// (kNotHex) or at the end of `text` (kEnd).
JsonHex4 read_json_hex4(std::string_view text, std::size_t& pos);

inline bool is_leading_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_trailing_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The scalar a leading and a trailing surrogate stand for together.
inline char32_t combine_surrogates(char32_t leading, char32_t trailing) {
  return 0x10000 + ((leading - 0xD800) << 10) + (trailing - 0xDC00);
}

}  // namespace quillora::platform
