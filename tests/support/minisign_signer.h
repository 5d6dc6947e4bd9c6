// A tiny minisign signer for tests of the updater: a fresh Ed25519 key with
// a random key id, its public-key text, and signatures in minisign's text
// form, both as the build and a release manifest carry them (Base64 of the
// whole text).
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/updater_signature.h"

namespace quillora::testing {

class MinisignSigner {
 public:
  MinisignSigner() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
    size_t n = public_key_.size();
    EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &n);
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
  }

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  void set_key_id(const std::array<std::uint8_t, 8>& id) { key_id_ = id; }

  // "untrusted comment: minisign public key <ID>\n<Base64 of Ed|id|key>"
  std::string public_key_text() const {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), public_key_.begin(), public_key_.end());
    return "untrusted comment: minisign public key " + platform::key_id_hex(key_id_) + "\n" +
           platform::encode_base64(raw.data(), raw.size());
  }
  std::string public_key_base64() const { return b64(public_key_text()); }

  // The four-line signature text over `data`; "ED" (prehashed) unless `legacy`.
  std::string signature_text(const std::vector<std::uint8_t>& data, bool legacy = false,
                             const std::string& trusted_comment = "timestamp:1765800000\tfile:quillora") const {
    std::vector<std::uint8_t> message = data;
    if (!legacy) {
      std::array<std::uint8_t, 64> digest{};
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_blake2b512(), nullptr);
      message.assign(digest.begin(), digest.end());
    }
    const auto sig = sign(message);
    std::vector<std::uint8_t> raw = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), sig.begin(), sig.end());
    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    const auto global = sign(global_message);
    return "untrusted comment: signature from minisign secret key\n" + platform::encode_base64(raw.data(), raw.size()) +
           "\ntrusted comment: " + trusted_comment + "\n" + platform::encode_base64(global.data(), global.size()) +
           "\n";
  }
  std::string signature_base64(const std::vector<std::uint8_t>& data, bool legacy = false) const {
    return b64(signature_text(data, legacy));
  }

  static std::string b64(const std::string& text) {
    return platform::encode_base64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

 private:
  std::array<std::uint8_t, 64> sign(const std::vector<std::uint8_t>& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    size_t len = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) != 1) {
      throw std::runtime_error("Ed25519 signing failed");
    }
    return sig;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 8> key_id_{};
};

}  // namespace quillora::testing
