// UTF-8 text: validity, scalar counts, repair, white space and case, on ICU.
// Every piece of code that looks inside UTF-8 bytes does it through here.
//
// Well formed means RFC 3629: no overlong forms, no surrogates (U+D800..DFFF),
// nothing past U+10FFFF; noncharacters such as U+FFFE are well formed. Where
// callers must treat damaged text differently (one U+FFFD per bad byte, or
// the first bad sequence's offset and length), the variant is named here and
// its rule stated; none of these functions fails or throws.
//
// Thread safety: all functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::platform {

// ---- Decoding and validity ----

// U+FFFD REPLACEMENT CHARACTER, as UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// One step of decoding at a byte offset.
struct DecodedScalar {
  char32_t scalar = 0;      // U+FFFD when `valid` is false
  std::size_t length = 0;   // bytes of the sequence; 1 for a bad byte
  bool valid = false;
};

// The scalar whose well-formed sequence starts at `pos` (< s.size()), or, when
// none does (a stray continuation byte, a bad lead, a truncated, overlong,
// surrogate or too-large sequence), {U+FFFD, 1, false}: the next decode starts
// at the following byte.
DecodedScalar decode_utf8_at(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// The number of Unicode scalar values of valid UTF-8. In damaged text every
// byte that is not a continuation byte (10xxxxxx) counts one, so a stray lead
// counts and a stray continuation byte does not.
std::size_t utf8_scalar_count(std::string_view s);

// Where valid UTF-8 first breaks, judged by the lead byte's bit pattern:
// 110xxxxx, 1110xxxx and 11110xxx announce 2, 3 and 4 bytes (C0, C1 and F5..F7
// included); 10xxxxxx and 11111xxx are bad alone (length 1). When fewer
// continuation bytes follow than announced, `length` counts the lead and those
// that do, and `incomplete` says the text ended there; when all are present but
// the value is overlong, a surrogate or past U+10FFFF, `length` is 1.
struct Utf8Fault {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool incomplete = false;
};
std::optional<Utf8Fault> first_utf8_fault(std::string_view s);

// The text with every byte that does not start a well-formed sequence replaced
// by U+FFFD: one replacement per bad byte ("\xE2\x82" gives two), unlike ICU's
// own conversions, which replace a maximal bad prefix once.
std::string sanitize_utf8(std::string_view s);

// The text without a last character cut short: when the last lead byte (by its
// bit pattern, as in first_utf8_fault) announces more bytes than follow it, it
// and those bytes go. Anything else, valid or not, is kept. For a tail read
// from the end of a file that is still being written.
std::string_view without_cut_last_character(std::string_view s);

// The text from its first byte that is not a continuation byte: for a window
// that starts inside a character.
std::string_view without_leading_continuation_bytes(std::string_view s);

// The scalars of `s`, one U+FFFD for each byte that does not start a
// well-formed sequence (as sanitize_utf8 counts them).
std::u32string utf8_scalars(std::string_view s);

// ---- Encoding ----

// Appends the UTF-8 form of `scalar`, a Unicode scalar value (no surrogate,
// nothing past U+10FFFF; the caller checks).
void append_utf8(std::string& out, char32_t scalar);

// ---- Character classes ----

// The Unicode Alphabetic property: letters of every script, and marks and
// numbers that behave as letters (Roman numerals).
bool is_alphabetic(char32_t c);

// A number by general category: decimal digits (Nd), letter numbers (Nl) and
// other numbers (No), so "²" and "½" count.
bool is_numeric(char32_t c);

// ---- White space ----

// The characters with the Unicode White_Space property: ASCII tab, line feed,
// vertical tab, form feed, carriage return and space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200B (zero
// width space) nor U+180E.
bool is_white_space(char32_t c);

// `s` without leading and trailing White_Space characters; white space inside
// stays. Bytes that are not well formed are never white space, so trimming
// stops at them and damaged text is kept as it came.
std::string_view trim_white_space(std::string_view s);

// True when `s` holds nothing but White_Space characters (or nothing).
bool is_blank(std::string_view s);

// The six ASCII white-space bytes of C's isspace in the "C" locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without leading and trailing bytes from `set` (ASCII bytes only).
std::string_view trim_ascii(std::string_view s, std::string_view set = kAsciiSpace);
// `s` without leading bytes from `set`.
std::string_view trim_ascii_start(std::string_view s, std::string_view set = kAsciiSpace);
// True when `s` holds nothing but bytes from `set` (or nothing).
bool is_ascii_blank(std::string_view s, std::string_view set = kAsciiSpace);

// ---- Case ----

// Full Unicode lower case, independent of locale (root): "ẞ" becomes "ß",
// "İ" becomes "i̇" (i and U+0307), "Σ" becomes "ς" at the end of a word and
// "σ" elsewhere.
// Bad bytes become U+FFFD, one per maximal bad prefix (ICU's rule).
std::string to_lower(std::string_view s);

// Full Unicode upper case, independent of locale (root): "ß" becomes "SS",
// "ﬁ" becomes "FI". Bad bytes as to_lower.
std::string to_upper(std::string_view s);

}  // namespace quillora::platform
