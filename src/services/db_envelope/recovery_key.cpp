/*
 * Makes recovery keys from random bytes and turns a typed key back into the plain form, upper case
 * and without separators. Generation spreads 160 random bits over characters of five bits each,
 * with a dash between groups. Normalizing walks the input one UTF-8 character at a time, drops
 * separators, folds look-alikes and refuses the rest with a message for the user. Both wipe the
 * buffers they name for wiping, so an edit that adds an exit has to keep the wipe ahead of it.
 */
#include "services/db_envelope/recovery_key.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "platform/random.h"
#include "platform/secret.h"

namespace quillora::services::db_envelope {
namespace {

constexpr size_t kRecoveryKeyBytes = 20;  // 160 bits = 32 groups of 5

// U+200B, the zero-width space, lies just past the last range, so it is refused rather than
// skipped.
bool is_unicode_white_space(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Decodes one UTF-8 character at `i`; returns its length (>= 1). A malformed
// sequence counts as one character U+FFFD one byte long, which is refused.
size_t decode_utf8(std::string_view s, size_t i, uint32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  if (c < 0x80) { cp = c; return 1; }
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  // A length of 0 means a stray continuation byte or a lead byte of 0xF8 and up. The size check
  // keeps the loop below from reading past a sequence cut off at the end.
  if (len == 0 || i + len > s.size()) { cp = 0xFFFD; return 1; }
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) { cp = 0xFFFD; return 1; }
    // For C2 A0 the lead leaves 2, and (2 << 6) | 0x20 gives 0xA0, the no-break space.
    cp = (cp << 6) | (cc & 0x3F);
  }
  return len;
}

AppError refused_character(std::string_view as_typed) {
  return AppError::message(fmt::format(
      "'{}' isn't a character a recovery key can contain. A recovery key is {} letters and digits, usually shown "
      "in groups of {}.",
      as_typed, kRecoveryKeyLength, kRecoveryKeyGroup));
}

}  // namespace

Result<std::string> try_new_recovery_key() {
  std::array<unsigned char, kRecoveryKeyBytes> bytes{};
  QTRY(platform::fill_random(bytes.data(), bytes.size()));
  std::string out;
  out.reserve(kRecoveryKeyLength + kRecoveryKeyLength / kRecoveryKeyGroup - 1);
  // RFC 4648 bit order: most significant bit of the first byte first.
  uint32_t acc = 0;
  int bits = 0;
  size_t emitted = 0;
  for (unsigned char b : bytes) {
    // Old bits may run off the top of acc: at most 4 are left over when 8 more arrive, so only the
    // low 12 matter. From 0xAB the first character takes 10101 (21), and 011 waits for the next
    // byte.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      if (emitted > 0 && emitted % kRecoveryKeyGroup == 0) out.push_back('-');
      out.push_back(kRecoveryKeyAlphabet[(acc >> bits) & 0x1F]);
      ++emitted;
    }
  }
  platform::wipe(bytes.data(), bytes.size());
  acc = 0;
  return out;
}

std::string new_recovery_key() {
  auto key = try_new_recovery_key();
  if (!key.ok()) throw std::system_error(key.error().code(), std::generic_category(), key.error().detail());
  return std::move(key).value();
}

Result<std::string> normalize_recovery_key(std::string_view typed) {
  std::string out;
  // Room for a whole key up front, so a key of the right length grows without leaving partial
  // copies in freed memory.
  out.reserve(kRecoveryKeyLength);
  for (size_t i = 0; i < typed.size();) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(typed, i, cp);
    // A malformed byte is quoted as U+FFFD so the sentence stays valid UTF-8.
    const std::string_view as_typed = cp == 0xFFFD && len == 1 ? std::string_view("\xEF\xBF\xBD") : typed.substr(i, len);
    i += len;
    if (is_unicode_white_space(cp) || cp == '-' || cp == '_') continue;
    // Has to come before the narrowing to char: U+0141 would otherwise be cut to 0x41 and pass as
    // 'A'.
    if (cp >= 0x80) {
      platform::wipe(out);
      return refused_character(as_typed);
    }
    char c = static_cast<char>(cp);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Runs after upper-casing, so "i", "l" and "o" become 1, 1 and 0 as well.
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (kRecoveryKeyAlphabet.find(c) == std::string_view::npos) {
      platform::wipe(out);
      return refused_character(as_typed);
    }
    out.push_back(c);
  }
  if (out.size() != kRecoveryKeyLength) {
    // Taken before the wipe, so the message does not depend on the size the wipe leaves.
    const size_t kept = out.size();
    platform::wipe(out);
    return AppError::message(fmt::format(
        "That doesn't look like a recovery key: it has {} characters, and a recovery key has {}.", kept,
        kRecoveryKeyLength));
  }
  return out;
}

}  // namespace quillora::services::db_envelope
