/*
 * Turns the raw bytes of an import file into UTF-8 text, then cleans and cuts that text for the
 * parsers. Decoding comes first and picks one encoding for the whole file; the trimming and
 * cutting helpers then return views into the decoded string, which has to outlive them. The
 * character filters build new strings instead, so their results stand alone. No state is kept
 * between calls: a walk over lines lives in the position that the caller holds and next_line
 * moves.
 */
#include "services/import/import_text/import_text.h"

#include "platform/text.h"

namespace quillora::services::import_text {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white-space character at `pos`, or 0 when none starts
// there. ASCII is settled without decoding: the parsers call this per byte.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  // Reads the byte unguarded, so `pos` must lie inside the text. Without the unsigned cast, a byte
  // of 0x80 or above would be negative where char is signed and would pass the ASCII test below.
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return is_ascii_white_space(static_cast<char>(b)) ? 1 : 0;
  const platform::DecodedScalar d = platform::decode_utf8_at(s, pos);
  return d.valid && platform::is_white_space(d.scalar) ? d.length : 0;
}

// The text without its white space and without the ASCII bytes of `drop`.
// Bytes outside ASCII that are not white space are copied whole, bad ones too.
std::string drop_white_space_and(std::string_view text, std::string_view drop) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!is_ascii_white_space(text[i]) && drop.find(text[i]) == std::string_view::npos) out.push_back(text[i]);
      ++i;
      continue;
    }
    const platform::DecodedScalar d = platform::decode_utf8_at(text, i);
    if (!(d.valid && platform::is_white_space(d.scalar))) out.append(text, i, d.length);
    i += d.length;
  }
  return out;
}

// The ASCII bytes of `keep`, in order. Every byte of a character outside
// ASCII is 0x80 or above, so a byte test keeps no part of one.
std::string keep_only(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (keep.find(c) != std::string_view::npos) out.push_back(c);
  }
  return out;
}

std::string drop_only(std::string_view text, char drop) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != drop) out.push_back(c);
  }
  return out;
}

}  // namespace

char32_t windows1252_scalar(std::uint8_t byte) {
  // Byte 0x80 takes entry 0 (U+20AC) and 0x9F entry 31 (U+0178); outside that range the byte's
  // value is already its code point.
  if (byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
  return byte;
}

std::optional<std::uint8_t> windows1252_byte(char32_t scalar) {
  // Scalars from 0x80 to 0x9F must go through the table, not this shortcut: U+0081 stands in it at
  // index 1 and gives 0x81, while U+0080 is not in it and gives none, because byte 0x80 means
  // U+20AC.
  if (scalar < 0x80 || (scalar >= 0xA0 && scalar <= 0xFF)) return static_cast<std::uint8_t>(scalar);
  for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
    if (kWindows1252High[i] == scalar) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string windows1252_to_string(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Bytes above 0x7F become two or three bytes in UTF-8. The extra eighth is an estimate that
  // saves regrowth for mostly ASCII text, not a limit.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const std::uint8_t b : bytes) platform::append_utf8(out, windows1252_scalar(b));
  return out;
}

std::string decode_file_bytes(std::span<const std::uint8_t> bytes) {
  const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The test covers the whole file, so one malformed sequence makes every byte read as
  // Windows-1252, and a well-formed "é" (0xC3 0xA9) elsewhere in it then reads as two characters.
  // Plain ASCII comes out the same either way.
  if (platform::is_valid_utf8(as_text)) return std::string(as_text);
  return windows1252_to_string(bytes);
}

std::string_view drop_byte_order_mark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_ascii_white_space(text[begin])) ++begin;
  while (end > begin && is_ascii_white_space(text[end - 1])) --end;
  const std::string_view rest = text.substr(begin, end - begin);
  // The empty test has to come first, since front() and back() are undefined on an empty view. A
  // no-break space before "5" starts with byte 0xC2 and so takes the decoding path below.
  if (rest.empty() || (static_cast<unsigned char>(rest.front()) < 0x80 && static_cast<unsigned char>(rest.back()) < 0x80)) {
    return rest;
  }
  // A character outside ASCII at an end may be white space of its own.
  return platform::trim_white_space(rest);
}

std::string drop_commas(std::string_view text) { return drop_only(text, ','); }

// Signs and brackets survive, so "($1,234.50)" becomes "(1234.50)" and the caller can still see a
// negative amount.
std::string drop_space_dollar_comma(std::string_view text) { return drop_white_space_and(text, "$,"); }

std::string drop_white_space(std::string_view text) { return drop_white_space_and(text, {}); }

// A minus sign or bracket is lost here, as in keep_number_chars: "-5.00" gives "5.00". A caller
// that needs the sign must read it from the original text.
std::string keep_amount_chars(std::string_view text) { return keep_only(text, "0123456789,."); }

std::string keep_number_chars(std::string_view text) { return keep_only(text, "0123456789."); }

std::string settle_decimal_mark(std::string_view text) {
  // Positions are judged on this reduced copy, so in "12,50 EUR" two characters follow the comma,
  // not six. The result is still built from the full text.
  const std::string marks = keep_amount_chars(text);
  const std::size_t last_comma = marks.rfind(',');
  // Without a comma nothing is changed, so "1.234" keeps its point and is not taken for grouped
  // thousands.
  if (last_comma == std::string::npos) return std::string(text);
  const std::size_t last_point = marks.rfind('.');
  bool comma_is_decimal = false;
  if (last_point != std::string::npos) {
    // "1.234,56" has its comma last and becomes "1234.56"; "1,234.56" has its point last and only
    // loses the comma.
    comma_is_decimal = last_comma > last_point;
  } else if (marks.find(',') == last_comma) {
    // With no "." and one ",", only digits follow it among the marks.
    const std::size_t after = marks.size() - last_comma - 1;
    // "12,5" has one digit after the comma and becomes "12.5"; "1,234" has three and becomes
    // "1234". Repeated commas without a point, as in "1,234,567", never get here and count as
    // grouping.
    comma_is_decimal = after == 1 || after == 2;
  }
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (comma_is_decimal) {
      if (c == '.') continue;
      out.push_back(c == ',' ? '.' : c);
    } else if (c != ',') {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> lowercase_fields(const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const std::string& f : fields) out.push_back(platform::to_lower(platform::trim_white_space(f)));
  return out;
}

std::size_t line_end_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  if (text[pos] == '\n') return 1;
  if (text[pos] != '\r') return 0;
  // Taking "\r\n" as one end keeps next_line from reporting an empty line between the two bytes.
  // The bounds test lets a "\r" that is the last byte count as 1.
  return pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
}

bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  // For "a\r\nb" the calls give "a" with `pos` at 3, then "b" with `pos` at 4, then false. On
  // false `line` keeps its former value, so it must not be read.
  if (pos >= text.size()) return false;
  // A plain loop: find_first_of("\r\n") searches the set once per byte.
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  line = text.substr(pos, end - pos);
  pos = end + line_end_length(text, end);
  return true;
}

std::vector<std::string_view> collect_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (next_line(text, pos, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string_view> collect_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t ws = white_space_at(text, i)) {
      i += ws;
      continue;
    }
    const std::size_t start = i;
    // Steps by whole characters, so white space of several bytes is tested at its first byte and
    // ends the word there.
    while (i < text.size() && white_space_at(text, i) == 0) {
      const auto b = static_cast<unsigned char>(text[i]);
      i += b < 0x80 ? 1 : platform::decode_utf8_at(text, i).length;
    }
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::size_t split_parts_into(std::string_view text, char separator, std::span<std::string_view> out) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    const std::string_view part = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    // Parts beyond the span are counted but not stored: "a,b,c" with room for two stores "a" and
    // "b" and returns 3, so the caller can tell that there were too many. When there are fewer
    // parts than slots, the remaining slots keep their old contents.
    if (count < out.size()) out[count] = part;
    ++count;
    if (at == std::string_view::npos) return count;
    start = at + 1;
  }
}

std::string iso_date_text(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Even three values of 19 digits, the longest an int64 can have, and two dashes take 59
  // characters, so the buffer holds any input that is not negative.
  char out[64];
  std::size_t at = 0;
  const auto put = [&](std::int64_t v, int width) {
    char digits[20];
    int n = 0;
    // Digits come out lowest first and are written back in reverse after the padding: 7 at width 2
    // gives "07". The do-while makes 0 yield one digit, so it pads to "00". A negative value would
    // give characters that are not digits.
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    for (int i = n; i < width; ++i) out[at++] = '0';
    while (n > 0) out[at++] = digits[--n];
  };
  put(year, 4);
  out[at++] = '-';
  put(month, 2);
  out[at++] = '-';
  put(day, 2);
  return std::string(out, at);
}

std::vector<std::string_view> collect_split_parts(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace quillora::services::import_text
