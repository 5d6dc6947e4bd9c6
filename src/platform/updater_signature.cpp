/*
 * Turns minisign texts into fixed-size keys and signatures and checks data against them with
 * OpenSSL. Both parsers take the same path: unwrap the outer Base64 if there is one, split into
 * lines, decode the Base64 lines and check sizes and algorithm letters before copying bytes out.
 * Verification then works on the parsed structures alone and needs two Ed25519 checks to pass, one
 * for the data and one for the trusted comment. Parse failures share one message per kind of
 * input, while verification tells its reasons apart.
 */
#include "platform/updater_signature.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "platform/text.h"

namespace quillora::platform {
namespace {

// A character's position is its 6-bit value, so the same table serves decoding by find() and
// encoding by index.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUntrusted = "untrusted comment:";
// The final blank is part of the prefix, since the text after it is signed byte for byte.
constexpr std::string_view kTrusted = "trusted comment: ";

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Signature files are trimmed of blanks and line ends, not of \v or \f.
constexpr std::string_view kLineBlanks = " \t\r\n";

// Lines without their "\r\n" or "\n"; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller must keep that string alive while using them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // `<=` lets the piece after the last line feed count even when empty: "a\n" gives "a" and "",
  // and the loop at the end drops the second. Without a further line feed, `start` becomes size +
  // 1 and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && trim_ascii(lines.back(), kLineBlanks).empty()) lines.pop_back();
  return lines;
}

// The text itself when it is minisign text, else the text it is the Base64 of.
std::optional<std::string> minisign_text(std::string_view input) {
  const std::string_view t = trim_ascii(input, kLineBlanks);
  // The two forms cannot be confused: the prefix contains a blank and a colon, which are not
  // Base64 characters.
  if (t.starts_with(kUntrusted)) return std::string(t);
  auto decoded = decode_base64(t);
  if (!decoded) return std::nullopt;
  std::string text(decoded->begin(), decoded->end());
  if (!trim_ascii(text, kLineBlanks).starts_with(kUntrusted)) return std::nullopt;
  return text;
}

// `sig` must point to 64 bytes. An OpenSSL failure and a wrong signature both give false, so an
// error never counts as a match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, const std::uint8_t* msg,
                    std::size_t len) {
  PKey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  // No digest is named because Ed25519 does its own hashing; it also requires the one-shot
  // EVP_DigestVerify() instead of piecewise updates.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(const std::vector<std::uint8_t>& data) {
  std::array<std::uint8_t, 64> out{};
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_blake2b512(), nullptr) != 1 || n != out.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Empty text passes and decodes to an empty vector, so callers check the decoded size
  // themselves.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only in the last group's last one or two places.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++pad;
        v <<= 6;
        continue;
      }
      // A character after padding is refused, as in "QQ=A".
      if (pad) return std::nullopt;
      const auto pos = kAlphabet.find(c);
      if (pos == std::string_view::npos) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(pos);
    }
    // `v` holds 24 bits, with padding counted as zeros. "QUI=" has the values 16, 20 and 8, giving
    // 0x414200: 0x41 and 0x42 are written and the third byte is left out.
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::string encode_base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // Missing input bytes become "=". The single byte 0x41 gives 0x410000, whose first two 6-bit
    // groups are both 16, hence "QQ==".
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id) {
  std::string out;
  // Runs from the last byte to the first: 01 02 03 04 05 06 07 08 prints as "0807060504030201".
  // Testing before the decrement ends the unsigned counter at zero.
  for (std::size_t i = key_id.size(); i-- > 0;) out += fmt::format("{:02X}", key_id[i]);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view input) {
  const auto bad = [] { return AppError::message("The update signing key of this build is not a minisign public key."); };
  const std::optional<std::string> text = minisign_text(input);
  if (!text) return bad();
  const auto lines = lines_of(*text);
  if (lines.size() != 2) return bad();
  const auto raw = decode_base64(trim_ascii(lines[1], kLineBlanks));
  // The size is tested before any byte is read, which also keeps the two copies in range: 2 + 8 +
  // 32 = 42.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad();
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view input) {
  const auto bad = [] { return AppError::message("The update's signature is not a minisign signature."); };
  const std::optional<std::string> text = minisign_text(input);
  if (!text) return bad();
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[2].starts_with(kTrusted)) return bad();
  const auto raw = decode_base64(trim_ascii(lines[1], kLineBlanks));
  const auto global = decode_base64(trim_ascii(lines[3], kLineBlanks));
  // 74 is 2 + 8 + 64, the layout the copies below rely on.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return bad();
  MinisignSignature sig;
  if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) return bad();
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Not trimmed: the global signature covers these exact characters, so removing a trailing blank
  // would make verification fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const std::vector<std::uint8_t>& data) {
  // Compared first to give a clearer message. The id is just a label in the signature text, so a
  // match proves nothing until the signatures below verify.
  if (signature.key_id != key.key_id) {
    return AppError::message(fmt::format("The update was signed with key {}, not with this program's key {}.",
                                         key_id_hex(signature.key_id), key_id_hex(key.key_id)));
  }
  bool ok = false;
  if (signature.prehashed) {
    const auto digest = blake2b512(data);
    // A failed digest leaves `ok` false, so the file is refused.
    ok = digest && ed25519_verify(key.key, signature.signature.data(), digest->data(), digest->size());
  } else {
    ok = ed25519_verify(key.key, signature.signature.data(), data.data(), data.size());
  }
  if (!ok) return AppError::message("The downloaded update does not match its signature.");
  // The order matters: 64 signature bytes, then the comment. A 10-byte comment makes a 74-byte
  // message.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key.key, signature.global_signature.data(), global_message.data(), global_message.size())) {
    return AppError::message("The update's trusted comment does not match its signature.");
  }
  return {};
}

}  // namespace quillora::platform
