// The text helpers of the file-import parsers: reading a file's bytes as
// text, the character filters that clean numbers and dates before they are
// read, and the cutting of texts into lines, words and parts.
//
// Every helper works on Unicode scalar values, never on bytes, except the
// byte decoder. White space is the Unicode White_Space set of platform/text
// (U+FEFF and U+200B are not white space). A byte that is not well-formed
// UTF-8 is never white space and is kept by the filters that drop white space.
//
// The cutting helpers return pieces of their input: the views live as long as
// the text they were cut from.
//
// Thread safety: all functions are pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::services::import_text {

// ---- Bytes to text ----

// Windows-1252 for the bytes 0x80..0x9F, the range where it differs from
// Latin-1 (every other byte b is U+00b). The five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own code point.
inline constexpr std::array<char32_t, 32> kWindows1252High = {
    U'\u20AC', U'\u0081', U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', U'\u008D', U'\u017D', U'\u008F',
    U'\u0090', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', U'\u009D', U'\u017E', U'\u0178',
};

// The character a Windows-1252 byte stands for.
char32_t windows1252_scalar(std::uint8_t byte);

// The Windows-1252 byte of a character, or none when the code page has no
// byte for it (the inverse of windows1252_scalar).
std::optional<std::uint8_t> windows1252_byte(char32_t scalar);

// Every byte as its Windows-1252 character, in UTF-8; never fails.
std::string windows1252_to_string(std::span<const std::uint8_t> bytes);

// A file's text: the bytes as they stand when they are valid UTF-8, otherwise
// read as Windows-1252 (so "Caf" and the byte 0xE9 read as "Café", and 0x80
// as "€"). A byte-order mark is kept; see drop_byte_order_mark.
std::string decode_file_bytes(std::span<const std::uint8_t> bytes);

// The text without one leading U+FEFF.
std::string_view drop_byte_order_mark(std::string_view text);

// ---- Trimming ----

// The text without white space at either end (platform::trim_white_space),
// settled without decoding while both ends are ASCII.
std::string_view trim(std::string_view text);

// ---- Character filters (kept characters stay in order and unchanged) ----

// Without every ",".
std::string drop_commas(std::string_view text);
// Without white space, "$" and ",".
std::string drop_space_dollar_comma(std::string_view text);
// Without white space.
std::string drop_white_space(std::string_view text);
// Only the ASCII digits, "," and ".".
std::string keep_amount_chars(std::string_view text);
// Only the ASCII digits and ".".
std::string keep_number_chars(std::string_view text);

// The decimal mark of an amount, judged on its digits, "," and "." alone: a
// last "," after the last "." is the decimal mark, and so is a lone "," (no
// ".") with one or two digits after it; then every "." goes and "," becomes
// ".". Otherwise every "," groups thousands and goes. Other characters stay.
std::string settle_decimal_mark(std::string_view text);

// ---- Dates ----

// The notice of a file whose dates were read month-first because no date's
// numbers tell the order (the CSV and QIF readers raise it alike).
inline constexpr std::string_view kAmbiguousDayOrderNotice =
    "Dates are ambiguous (every day is 12 or lower), so they were read as US month/day order. If this export uses "
    "day/month order, the month and day may be swapped -- check a date you recognise.";

// ---- Lists ----

// Each field trimmed of white space at both ends and lower-cased (full
// Unicode lower case); same length and order.
std::vector<std::string> lowercase_fields(const std::vector<std::string>& fields);

// The lines of a text: a line ends at "\r\n", at "\n" and at a lone "\r" (old
// Mac files). A text ending in a line end gives no empty last line and an
// empty text gives no line, but "\n" alone is one empty line.
std::vector<std::string_view> collect_lines(std::string_view text);

// The line that starts at `pos` (as collect_lines cuts them), with `pos`
// moved past its line end; false when `pos` is at the end of the text.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line);

// The length of the line end at `pos` ("\r\n" 2, "\n" or "\r" 1), 0 when
// none stands there.
std::size_t line_end_length(std::string_view text, std::size_t pos);

// The words of a text, cut at runs of white space; never an empty word, so a
// blank text gives none.
std::vector<std::string_view> collect_words(std::string_view text);

// The parts of a text between occurrences of `separator` (an ASCII
// character): adjacent separators give an empty part, a separator at either
// end an empty first or last part, and a text without it (the empty text
// included) one part.
std::vector<std::string_view> collect_split_parts(std::string_view text, char separator);

// The parts of collect_split_parts without a vector: the first `out.size()`
// go to `out`, and the count of all of them is returned.
std::size_t split_parts_into(std::string_view text, char separator, std::span<std::string_view> out);

// "YYYY-MM-DD" of a year of 0 to 9999 and a month and a day of 0 or more,
// each padded with zeros to its width; what it names is not checked.
std::string iso_date_text(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace quillora::services::import_text
