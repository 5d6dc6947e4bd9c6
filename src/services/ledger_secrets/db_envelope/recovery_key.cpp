/*
 * Encodes random bytes as grouped key text, and reduces typed text to the same characters without
 * the dashes. Both directions use the alphabet and lengths declared in the header, so a generated
 * key always normalises to itself minus its separators. The normaliser makes one pass from left to
 * right and wipes its partial output before each refusal.
 */
#include "services/ledger_secrets/db_envelope/recovery_key.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "platform/random.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace quillora::services::db_envelope {
namespace {

constexpr size_t kRecoveryKeyBytes = 20;  // 160 bits = 32 groups of 5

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
  // 32 + 32 / 4 - 1 = 39 characters, so the string never has to grow and leave part of the key in
  // a freed buffer.
  out.reserve(kRecoveryKeyLength + kRecoveryKeyLength / kRecoveryKeyGroup - 1);
  // RFC 4648 bit order: most significant bit of the first byte first.
  uint32_t acc = 0;
  int bits = 0;
  size_t emitted = 0;
  for (unsigned char b : bytes) {
    // Bits already emitted stay above the pending ones; the 0x1F mask ignores them and later
    // shifts push them out. Bytes FF 00 give 11111, 11100, 00000, which is "ZW0", with one bit
    // carried over.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      // The dash goes in before a character, so the last group has none after it.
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
  out.reserve(kRecoveryKeyLength);
  for (size_t i = 0; i < typed.size();) {
    // A malformed byte counts as one character U+FFFD, which is refused; it is
    // quoted as U+FFFD so the sentence stays valid UTF-8.
    const platform::DecodedScalar d = platform::decode_utf8_at(typed, i);
    const char32_t cp = d.scalar;
    const std::string_view as_typed = d.valid ? typed.substr(i, d.length) : platform::kUtf8Replacement;
    i += d.length;
    if (platform::is_white_space(cp) || cp == '-' || cp == '_') continue;
    // This must come before the cast to char: U+0141 would be cut down to 0x41 and pass as 'A'.
    if (cp >= 0x80) {
      platform::wipe(out);
      return refused_character(as_typed);
    }
    char c = static_cast<char>(cp);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Upper-casing has already happened, so i, l and o are covered too. The alphabet has none of
    // these letters, so the mapping is unambiguous; U is also absent but is refused.
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (kRecoveryKeyAlphabet.find(c) == std::string_view::npos) {
      platform::wipe(out);
      return refused_character(as_typed);
    }
    out.push_back(c);
  }
  // Separators are not counted: a key lacking one character is reported as 31, and empty input as
  // 0.
  if (out.size() != kRecoveryKeyLength) {
    const size_t kept = out.size();
    platform::wipe(out);
    return AppError::message(fmt::format(
        "That doesn't look like a recovery key: it has {} characters, and a recovery key has {}.", kept,
        kRecoveryKeyLength));
  }
  return out;
}

}  // namespace quillora::services::db_envelope
