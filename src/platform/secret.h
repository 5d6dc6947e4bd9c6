// Buffers for secrets (keys, passwords, decrypted credentials) that wipe
// themselves with OPENSSL_cleanse when they go away, so a freed heap block
// never keeps a copy.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillora::platform {

inline void wipe(void* data, size_t size) {
  if (size > 0) OPENSSL_cleanse(data, size);
}
inline void wipe(std::string& s) {
  // Wipe the whole capacity: a shorter string may still hold an older secret.
  s.resize(s.capacity());
  wipe(s.data(), s.size());
  s.clear();
}
inline void wipe(std::vector<unsigned char>& v) {
  v.resize(v.capacity());
  wipe(v.data(), v.size());
  v.clear();
}

// A byte vector that is wiped when destroyed or reassigned.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size) : bytes_(size, 0) {}
  explicit SecretBytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(const unsigned char* data, size_t size) : bytes_(data, data + size) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = std::move(other.bytes_);
    }
    return *this;
  }
  ~SecretBytes() { wipe(bytes_); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// A string that is wiped when destroyed; for passwords and secrets in transit.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string s) : s_(std::move(s)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : s_(std::move(other.s_)) {}
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe(s_);
      s_ = std::move(other.s_);
    }
    return *this;
  }
  ~SecretString() { wipe(s_); }

  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

 private:
  std::string s_;
};

}  // namespace quillora::platform
