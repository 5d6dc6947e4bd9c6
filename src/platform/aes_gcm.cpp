/*
 * Encrypts and decrypts whole buffers with OpenSSL, each call using its own cipher context, which
 * is freed on every return path. Sealing writes the ciphertext and then the tag into one buffer;
 * opening splits that buffer again, decrypts the front part and checks the tag last. The nonce is
 * not part of the output, so the caller must keep it for opening, and must not use it twice with
 * the same key.
 */
#include "platform/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

namespace quillora::platform {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// Reports the oldest queued OpenSSL error, then empties this thread's queue so that a later
// failure does not pick up a leftover entry. With nothing queued, the step name alone is the
// detail.
AppError openssl_error(const char* what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return AppError::encryption(what);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return AppError::encryption(std::string(what) + ": " + buf);
}

}  // namespace

Result<std::vector<unsigned char>> aes256_gcm_seal(std::span<const unsigned char, kAesGcmKeySize> key,
                                                   std::span<const unsigned char, kAesGcmNonceSize> nonce,
                                                   std::span<const unsigned char> plaintext) {
  // EVP takes lengths as int, so a larger size would not survive the cast below.
  if (plaintext.size() > static_cast<size_t>(INT32_MAX)) return AppError::encryption("plaintext too long");
  CipherCtx ctx = new_ctx();
  if (!ctx) return openssl_error("cipher context");
  // The default IV length of EVP_aes_256_gcm is the 12 bytes we use.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return openssl_error("init");
  }
  std::vector<unsigned char> out(plaintext.size() + kAesGcmTagSize);
  int len = 0;
  // Empty plaintext skips the update and yields just the 16-byte tag.
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
    return openssl_error("update");
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) return openssl_error("final");
  // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag belongs
  // directly after it.
  if (static_cast<size_t>(len + tail) != plaintext.size()) return AppError::encryption("unexpected output length");
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, out.data() + plaintext.size()) != 1) {
    return openssl_error("tag");
  }
  return out;
}

Result<SecretBytes> aes256_gcm_open(std::span<const unsigned char, kAesGcmKeySize> key,
                                    std::span<const unsigned char, kAesGcmNonceSize> nonce,
                                    std::span<const unsigned char> sealed) {
  if (sealed.size() < kAesGcmTagSize) return AppError::encryption("ciphertext shorter than the tag");
  // A 48-byte input has a 32-byte body and a 16-byte tag; exactly 16 bytes means an empty
  // plaintext.
  const size_t body = sealed.size() - kAesGcmTagSize;
  if (body > static_cast<size_t>(INT32_MAX)) return AppError::encryption("ciphertext too long");
  CipherCtx ctx = new_ctx();
  if (!ctx) return openssl_error("cipher context");
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return openssl_error("init");
  }
  SecretBytes out(body);
  int len = 0;
  if (body > 0 && EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(body)) != 1) {
    return openssl_error("update");
  }
  // The tag is only read by EVP; the const_cast is for the ctrl signature.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize,
                          const_cast<unsigned char*>(sealed.data() + body)) != 1) {
    return openssl_error("tag");
  }
  int tail = 0;
  // The final step compares the tag, which must be set before it. Until it succeeds, the bytes in
  // out are unauthenticated and must not leave this function.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1) {
    ERR_clear_error();
    return AppError::encryption("authentication failed");
  }
  return out;
}

}  // namespace quillora::platform
