/*
 * Seals small secrets into self-contained blobs and opens them again. Both directions derive the
 * same AES key with Argon2id from the caller's secret and the blob's salt: sealing draws the salt
 * at random, opening reads it back once the header has been checked. The derived key lives for one
 * call and is wiped before the result is returned. For an open ledger, field_secret supplies the
 * secret.
 */
#include "services/ledger_secrets/credential_blob/credential_blob.h"

#include <array>

#include <fmt/format.h>

#include "platform/aes_gcm.h"
#include "platform/argon2.h"
#include "platform/random.h"
#include "platform/text.h"

namespace quillora::services::credential_blob {
namespace {

using FieldKey = std::array<unsigned char, 32>;

AppError decryption_failed() {
  return AppError::encryption("Credential decryption failed (wrong password or tampered data)");
}

std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Must pass before the salt and nonce are cut out of the blob: from 29 bytes up both lie in range.
// A blob of 29 to 44 bytes, too short for a tag, passes here and is left to aes256_gcm_open.
Result<void> check_blob_header(std::span<const unsigned char> blob) {
  if (blob.size() <= kBlobHeaderSize - 1) {
    return AppError::encryption(fmt::format("Credential blob too short: {} bytes", blob.size()));
  }
  if (blob[0] != kBlobVersion) {
    return AppError::encryption(fmt::format("Unsupported credential blob version: {}", static_cast<unsigned>(blob[0])));
  }
  return {};
}

Result<platform::SecretBytes> open_checked(const FieldKey& key, std::span<const unsigned char> blob) {
  // The nonce starts at 1 + 16 = 17 and the ciphertext at 29.
  const std::span<const unsigned char, kBlobNonceSize> nonce(blob.data() + 1 + kBlobSaltSize, kBlobNonceSize);
  auto opened = platform::aes256_gcm_open(key, nonce, blob.subspan(kBlobHeaderSize));
  // GCM cannot tell a wrong key from altered bytes, so the inner error is dropped for the one
  // sentence that covers both.
  if (!opened.ok()) return decryption_failed();
  return std::move(opened).value();
}

// The blob key for `secret` and `salt`; the caller wipes it after use.
Result<FieldKey> derive_field_key(std::string_view secret, std::span<const unsigned char, kBlobSaltSize> salt) {
  FieldKey key{};
  // The costs are not written into the blob. Changing kArgon2WriteParams would give another key
  // and leave stored blobs unopenable.
  auto derived = platform::argon2id_derive_key(as_bytes(secret), salt, platform::kArgon2WriteParams, key);
  if (!derived.ok()) {
    platform::wipe(key.data(), key.size());
    return AppError::encryption("Argon2 key derivation failed: " + derived.error().detail());
  }
  return key;
}

// Seals under a key derived from `salt`, which goes into the blob so that
// decrypt_credential_bytes can open it. Fresh nonce.
Result<CredentialBlob> encrypt_with_field_key(const FieldKey& key, std::span<const unsigned char, kBlobSaltSize> salt,
                                              std::span<const unsigned char> plaintext) {
  // Two messages under one key and nonce would break GCM's secrecy and its authentication.
  std::array<unsigned char, kBlobNonceSize> nonce{};
  if (auto r = platform::fill_random(nonce.data(), nonce.size()); !r.ok()) {
    return AppError::encryption("Random source failed: " + r.error().detail());
  }
  auto sealed = platform::aes256_gcm_seal(key, nonce, plaintext);
  if (!sealed.ok()) return AppError::encryption("AES-GCM encrypt failed: " + sealed.error().detail());
  // Opening finds the parts by fixed offsets, so this order is the format. A plaintext of 10 bytes
  // gives 29 + 10 + 16 = 55.
  CredentialBlob blob;
  blob.reserve(kBlobHeaderSize + sealed->size());
  blob.push_back(kBlobVersion);
  blob.insert(blob.end(), salt.begin(), salt.end());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), sealed->begin(), sealed->end());
  return blob;
}

}  // namespace

// Sealing the same text twice gives different blobs, and each call pays for a full Argon2 run.
Result<CredentialBlob> encrypt_credential(std::string_view secret, std::span<const unsigned char> plaintext) {
  std::array<unsigned char, kBlobSaltSize> salt{};
  if (auto r = platform::fill_random(salt.data(), salt.size()); !r.ok()) {
    return AppError::encryption("Random source failed: " + r.error().detail());
  }
  FieldKey key = QTRY(derive_field_key(secret, salt));
  // Kept as a Result instead of unwrapped with QTRY, which would return on failure before the key
  // is wiped.
  auto blob = encrypt_with_field_key(key, salt, plaintext);
  platform::wipe(key.data(), key.size());
  return blob;
}

Result<platform::SecretBytes> decrypt_credential_bytes(std::string_view secret, std::span<const unsigned char> blob) {
  QTRY(check_blob_header(blob));
  const std::span<const unsigned char, kBlobSaltSize> salt(blob.data() + 1, kBlobSaltSize);
  FieldKey key = QTRY(derive_field_key(secret, salt));
  // A failed open is also held back until the key is wiped.
  auto opened = open_checked(key, blob);
  platform::wipe(key.data(), key.size());
  return opened;
}

Result<std::string> decrypt_credential(std::string_view secret, std::span<const unsigned char> blob) {
  const platform::SecretBytes plain = QTRY(decrypt_credential_bytes(secret, blob));
  const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (const std::optional<platform::Utf8Fault> bad = platform::first_utf8_fault(text)) {
    return AppError::encryption(fmt::format(
        "Decrypted credential is not valid UTF-8: {}",
        bad->incomplete ? fmt::format("incomplete utf-8 byte sequence from index {}", bad->offset)
                        : fmt::format("invalid utf-8 sequence of {} bytes from index {}", bad->length, bad->offset)));
  }
  // The view points into `plain`, which ends with this function, so the text has to be copied out.
  return std::string(text);
}

Result<platform::SecretString> field_secret(const db::Database& database) {
  // The file-key lock is released (inside file_key()) before the password
  // lock is taken, so the two are never held together.
  std::optional<db::FileKey> key = QTRY(database.file_key());
  // Argon2 gets the hex digits as text, not the 32 raw bytes. Sealing and opening must both use
  // this form or the derived keys differ.
  if (key) return platform::SecretString(db::hex_key(*key));
  return platform::SecretString(QTRY(database.current_password()));
}

}  // namespace quillora::services::credential_blob
