/*
 * Encrypts credentials with AES-256-GCM under a key derived from a secret with Argon2id, and opens
 * them again. A blob is one version byte, the salt, the nonce and then the sealed output; salt and
 * nonce are stored in the clear because decryption needs them to rebuild the key and open the
 * data. The secret-based functions derive a key for each blob, while the field-key functions let a
 * caller derive once and reuse the key for blobs that share its salt. The header check has to come
 * before salt or nonce is read from a blob.
 */
#include "services/credential_blob/credential_blob.h"

#include <fmt/format.h>

#include "platform/aes_gcm.h"
#include "platform/argon2.h"
#include "platform/random.h"

namespace quillora::services::credential_blob {
namespace {

// One message covers every failed open, since GCM authentication cannot tell a wrong key from
// altered data.
AppError decryption_failed() {
  return AppError::encryption("Credential decryption failed (wrong password or tampered data)");
}

// A view of the same bytes, not a copy, so it is valid only as long as the string behind it.
std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

Result<void> check_blob_header(std::span<const unsigned char> blob) {
  // A blob of exactly the header size passes: this check only makes the fixed offsets of version,
  // salt and nonce readable.
  if (blob.size() <= kBlobHeaderSize - 1) {
    return AppError::encryption(fmt::format("Credential blob too short: {} bytes", blob.size()));
  }
  if (blob[0] != kBlobVersion) {
    return AppError::encryption(fmt::format("Unsupported credential blob version: {}", static_cast<unsigned>(blob[0])));
  }
  return {};
}

// Needs a blob that has passed check_blob_header, because the offsets are used without another
// size check.
Result<platform::SecretBytes> open_checked(const FieldKey& key, std::span<const unsigned char> blob) {
  const std::span<const unsigned char, kBlobNonceSize> nonce(blob.data() + 1 + kBlobSaltSize, kBlobNonceSize);
  auto opened = platform::aes256_gcm_open(key, nonce, blob.subspan(kBlobHeaderSize));
  if (!opened.ok()) return decryption_failed();
  return std::move(opened).value();
}

// The position of the first byte that does not start a valid UTF-8 sequence,
// or -1; `incomplete` when the text ends inside a sequence.
long first_bad_utf8(std::span<const unsigned char> s, size_t& bad_len, bool& incomplete) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    // No length was set: the byte is a stray continuation (0x80 to 0xBF) or 0xF8 and above, which
    // start no sequence.
    if (len == 0) { bad_len = 1; incomplete = false; return static_cast<long>(i); }
    size_t k = 1;
    for (; k < len && i + k < s.size() && (s[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    // The loop stopped early, at the end of the text or at a byte that is no continuation. E2 82
    // at the very end is incomplete; E2 82 41 is an invalid sequence of 2 bytes.
    if (k < len) {
      incomplete = i + k == s.size();
      bad_len = k;
      return static_cast<long>(i);
    }
    // The smallest code point for each sequence length, so overlong forms fail: C0 AF decodes to
    // 0x2F, below the 0x80 that two bytes need.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad_len = 1;
      incomplete = false;
      return static_cast<long>(i);
    }
    i += len;
  }
  return -1;
}

}  // namespace

Result<FieldKey> derive_field_key(std::string_view secret, std::span<const unsigned char, kBlobSaltSize> salt) {
  FieldKey key{};
  auto derived = platform::argon2id_derive_key(as_bytes(secret), salt, platform::kArgon2WriteParams, key);
  if (!derived.ok()) {
    platform::wipe(key.data(), key.size());
    return AppError::encryption("Argon2 key derivation failed: " + derived.error().detail());
  }
  return key;
}

// The salt is only copied into the blob, not checked against the key. It must be the one the key
// was derived from, or decrypt_credential_bytes will derive a different key and fail to open the
// blob.
Result<CredentialBlob> encrypt_with_field_key(const FieldKey& key, std::span<const unsigned char, kBlobSaltSize> salt,
                                              std::span<const unsigned char> plaintext) {
  // Each call draws a new nonce, because AES-GCM loses its guarantees when a nonce repeats under
  // one key and callers may reuse the key.
  std::array<unsigned char, kBlobNonceSize> nonce{};
  if (auto r = platform::fill_random(nonce.data(), nonce.size()); !r.ok()) {
    return AppError::encryption("Random source failed: " + r.error().detail());
  }
  auto sealed = platform::aes256_gcm_seal(key, nonce, plaintext);
  if (!sealed.ok()) return AppError::encryption("AES-GCM encrypt failed: " + sealed.error().detail());
  CredentialBlob blob;
  blob.reserve(kBlobHeaderSize + sealed->size());
  blob.push_back(kBlobVersion);
  blob.insert(blob.end(), salt.begin(), salt.end());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), sealed->begin(), sealed->end());
  return blob;
}

Result<CredentialBlob> encrypt_credential(std::string_view secret, std::span<const unsigned char> plaintext) {
  std::array<unsigned char, kBlobSaltSize> salt{};
  if (auto r = platform::fill_random(salt.data(), salt.size()); !r.ok()) {
    return AppError::encryption("Random source failed: " + r.error().detail());
  }
  FieldKey key = QTRY(derive_field_key(secret, salt));
  // The result is held, not returned at once, so that the key is wiped after success and failure
  // alike.
  auto blob = encrypt_with_field_key(key, salt, plaintext);
  platform::wipe(key.data(), key.size());
  return blob;
}

// The blob's own salt is not used here, so the caller must already hold the key derived from it.
Result<platform::SecretBytes> decrypt_with_field_key(const FieldKey& key, std::span<const unsigned char> blob) {
  QTRY(check_blob_header(blob));
  return open_checked(key, blob);
}

Result<platform::SecretBytes> decrypt_credential_bytes(std::string_view secret, std::span<const unsigned char> blob) {
  QTRY(check_blob_header(blob));
  const std::span<const unsigned char, kBlobSaltSize> salt(blob.data() + 1, kBlobSaltSize);
  FieldKey key = QTRY(derive_field_key(secret, salt));
  auto opened = open_checked(key, blob);
  platform::wipe(key.data(), key.size());
  return opened;
}

Result<std::string> decrypt_credential(std::string_view secret, std::span<const unsigned char> blob) {
  const platform::SecretBytes plain = QTRY(decrypt_credential_bytes(secret, blob));
  size_t bad_len = 0;
  bool incomplete = false;
  const long bad = first_bad_utf8({plain.data(), plain.size()}, bad_len, incomplete);
  // The error gives only a position and a length, which keeps the decrypted bytes out of the
  // message.
  if (bad >= 0) {
    return AppError::encryption(fmt::format(
        "Decrypted credential is not valid UTF-8: {}",
        incomplete ? fmt::format("incomplete utf-8 byte sequence from index {}", bad)
                   : fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad_len, bad)));
  }
  return std::string(reinterpret_cast<const char*>(plain.data()), plain.size());
}

// The file key in hex is preferred and the current password is the fallback. A blob written under
// one does not open under the other.
Result<platform::SecretString> field_secret(const db::Database& database) {
  // The file-key lock is released (inside file_key()) before the password
  // lock is taken, so the two are never held together.
  std::optional<db::FileKey> key = QTRY(database.file_key());
  if (key) return platform::SecretString(db::hex_key(*key));
  return platform::SecretString(QTRY(database.current_password()));
}

}  // namespace quillora::services::credential_blob
