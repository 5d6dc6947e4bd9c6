// AES-256-GCM through OpenSSL's EVP interface: 32-byte key, 96-bit nonce,
// 16-byte tag appended to the ciphertext, no associated data.
//
// Thread safety: pure functions.
#pragma once

#include <span>
#include <vector>

#include "error/result.h"
#include "platform/secret.h"

namespace quillora::platform {

inline constexpr size_t kAesGcmKeySize = 32;
inline constexpr size_t kAesGcmNonceSize = 12;
inline constexpr size_t kAesGcmTagSize = 16;

// Ciphertext followed by the tag (plaintext.size() + 16 bytes). A failure is
// an Encryption error whose detail is OpenSSL's reason text.
Result<std::vector<unsigned char>> aes256_gcm_seal(std::span<const unsigned char, kAesGcmKeySize> key,
                                                   std::span<const unsigned char, kAesGcmNonceSize> nonce,
                                                   std::span<const unsigned char> plaintext);

// Opens ciphertext-and-tag. Any failure (input shorter than a tag, a tag that
// does not authenticate, an OpenSSL fault) gives an Encryption error; callers
// that must not tell these apart replace it with their own.
Result<SecretBytes> aes256_gcm_open(std::span<const unsigned char, kAesGcmKeySize> key,
                                    std::span<const unsigned char, kAesGcmNonceSize> nonce,
                                    std::span<const unsigned char> sealed);

}  // namespace quillora::platform
