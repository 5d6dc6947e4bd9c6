// Sealed bank credentials and secret settings. A CredentialBlob carries its
// own salt and nonce and is sealed with AES-256-GCM under a key that Argon2id
// (v0x13, 19456 KiB, 2 passes, 1 lane, fixed by the format) derives from the
// ledger's field secret:
//   0   1   version, always 1
//   1   16  salt, fresh for every encrypt_credential
//   17  12  nonce, fresh for every sealing
//   29  n+16 ciphertext of the n-byte plaintext, then the tag
// The field secret is the file key's lowercase hex for an encrypted ledger and
// the master password for a plaintext one, so a change of either re-seals every
// blob (field_rewrap).
//
// Errors are Encryption errors unless said otherwise. Nothing here logs or
// writes; secrets, keys and plaintexts never appear in an error text.
//
// Thread safety: pure functions, except field_secret, which takes the
// Database's file-key lock and then (released first) its password lock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/result.h"
#include "platform/secret.h"

namespace quillora::services::credential_blob {

using CredentialBlob = std::vector<unsigned char>;

inline constexpr unsigned char kBlobVersion = 1;
inline constexpr size_t kBlobSaltSize = 16;
inline constexpr size_t kBlobNonceSize = 12;
inline constexpr size_t kBlobHeaderSize = 1 + kBlobSaltSize + kBlobNonceSize;  // 29
inline constexpr size_t kBlobOverhead = kBlobHeaderSize + 16;                  // 45

// Seals `plaintext` under `secret` with a fresh salt and nonce. Failures:
// "Argon2 key derivation failed: {}", "AES-GCM encrypt failed: {}", and the
// random source's "Random source failed: {}".
Result<CredentialBlob> encrypt_credential(std::string_view secret, std::span<const unsigned char> plaintext);

// Opens a blob. Checks in order: 28 bytes or fewer ("Credential blob too
// short: {} bytes"), version ("Unsupported credential blob version: {}"), key
// derivation, then authentication: any failure there is "Credential
// decryption failed (wrong password or tampered data)".
Result<platform::SecretBytes> decrypt_credential_bytes(std::string_view secret, std::span<const unsigned char> blob);

// decrypt_credential_bytes, then the plaintext must be UTF-8 ("Decrypted
// credential is not valid UTF-8: {}", naming the first bad byte's position).
Result<std::string> decrypt_credential(std::string_view secret, std::span<const unsigned char> blob);

// The secret the open ledger's blobs are sealed under: the file key's 64
// lowercase hex digits, or else the held master password (may be empty).
// A poisoned lock is Internal ("File-key mutex poisoned: ...", "Password
// mutex poisoned: ...").
Result<platform::SecretString> field_secret(const db::Database& database);

}  // namespace quillora::services::credential_blob
