#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillora::platform {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The sequence length a lead byte announces by its bit pattern alone, or 0
// for a continuation byte or 11111xxx. Looser than ICU's U8_COUNT_TRAIL_BYTES
// (which refuses C0, C1 and F5..F7): the rules stated for first_utf8_fault and
// without_cut_last_character are written in these terms.
std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

icu::UnicodeString to_unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

DecodedScalar decode_utf8_at(std::string_view s, std::size_t pos) {
  // ICU indexes with int32_t; four bytes are all one sequence can use.
  const std::size_t window = std::min<std::size_t>(s.size() - pos, 4);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos);
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(p, i, static_cast<int32_t>(window), c);
  if (c < 0) return {U'\uFFFD', 1, false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Runs of ASCII, a word at a time: most text of a ledger is ASCII.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedScalar d = decode_utf8_at(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::size_t utf8_scalar_count(std::string_view s) {
  // In valid UTF-8 each scalar has exactly one byte that is not a continuation byte.
  std::size_t n = 0;
  for (const char c : s) n += !is_continuation(static_cast<unsigned char>(c));
  return n;
}

std::optional<Utf8Fault> first_utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const DecodedScalar d = decode_utf8_at(s, i);
    if (d.valid) {
      i += d.length;
      continue;
    }
    const std::size_t announced = announced_length(static_cast<unsigned char>(s[i]));
    if (announced == 0) return Utf8Fault{i, 1, false};
    std::size_t present = 1;
    while (present < announced && i + present < s.size() && is_continuation(static_cast<unsigned char>(s[i + present]))) {
      ++present;
    }
    if (present < announced) return Utf8Fault{i, present, i + present == s.size()};
    return Utf8Fault{i, 1, false};  // complete but overlong, a surrogate or too large
  }
  return std::nullopt;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const DecodedScalar d = decode_utf8_at(s, i);
    if (d.valid) out.append(s.substr(i, d.length));
    else out += kUtf8Replacement;
    i += d.length;
  }
  return out;
}

std::string_view without_cut_last_character(std::string_view s) {
  std::size_t trail = 0;
  while (trail < 4 && trail < s.size() && is_continuation(static_cast<unsigned char>(s[s.size() - 1 - trail]))) ++trail;
  if (trail == s.size()) return s;
  const std::size_t announced = announced_length(static_cast<unsigned char>(s[s.size() - 1 - trail]));
  if (announced > trail + 1) s.remove_suffix(trail + 1);
  return s;
}

std::string_view without_leading_continuation_bytes(std::string_view s) {
  while (!s.empty() && is_continuation(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

std::u32string utf8_scalars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const DecodedScalar d = decode_utf8_at(s, pos);
    out.push_back(d.scalar);
    pos += d.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t scalar) {
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

bool is_alphabetic(char32_t c) {
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_white_space(char32_t c) {
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const DecodedScalar d = decode_utf8_at(s, begin);
    if (!d.valid || !is_white_space(d.scalar)) break;
    begin += d.length;
  }
  // Backwards, ICU finds the lead byte of the last sequence and checks it is well formed.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  auto end = static_cast<int32_t>(s.size());
  while (static_cast<std::size_t>(end) > begin) {
    int32_t i = end;
    UChar32 c = 0;
    U8_PREV(p, static_cast<int32_t>(begin), i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return s.substr(begin, static_cast<std::size_t>(end) - begin);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::string_view trim_ascii(std::string_view s, std::string_view set) {
  const std::size_t first = s.find_first_not_of(set);
  if (first == std::string_view::npos) return s.substr(s.size());
  const std::size_t last = s.find_last_not_of(set);
  return s.substr(first, last - first + 1);
}

std::string_view trim_ascii_start(std::string_view s, std::string_view set) {
  const std::size_t first = s.find_first_not_of(set);
  return first == std::string_view::npos ? s.substr(s.size()) : s.substr(first);
}

bool is_ascii_blank(std::string_view s, std::string_view set) {
  return s.find_first_not_of(set) == std::string_view::npos;
}

std::string to_lower(std::string_view s) {
  // ASCII lowers to ASCII under every rule; rule patterns and bank texts are
  // mostly ASCII and are lowered by the thousand in a pass.
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return to_utf8(to_unicode(s).toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view s) { return to_utf8(to_unicode(s).toUpper(icu::Locale::getRoot())); }

}  // namespace quillora::platform
