// Verification of minisign signatures, with which program releases are signed.
//
// A public key is minisign's two-line text: "untrusted comment: ..." and a
// Base64 line of 42 bytes: the algorithm "Ed", the 8-byte key id and the
// 32-byte Ed25519 key. The build carries that text Base64-encoded as a whole.
//
// A signature is minisign's four-line text:
//   untrusted comment: <free text>
//   <Base64 of 74 bytes: algorithm "Ed" or "ED", key id, 64-byte signature>
//   trusted comment: <text>
//   <Base64 of the 64-byte global signature>
// "Ed" signs the file itself, "ED" its BLAKE2b-512 digest; the global
// signature signs the 64 signature bytes followed by the trusted comment's
// text, so the trusted comment cannot be changed either. Release manifests
// carry the signature text Base64-encoded as a whole.
//
// Thread safety: plain functions without shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard Base64 (with padding); nothing for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::uint8_t* data, std::size_t size);

// The key from its text, or from the Base64 of its text (the build's form).
// Message errors name what is wrong.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The signature from its text, or from the Base64 of its text (the manifest's form).
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Succeeds only when the signature was made by `key` (same key id) over
// `data` and its global signature covers the trusted comment. Fails with a
// Message saying why the file was not accepted.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const std::vector<std::uint8_t>& data);

// The key id as minisign prints it: 16 upper-case hex digits of the
// little-endian number.
std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id);

}  // namespace quillora::platform
