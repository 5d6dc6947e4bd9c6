// The operating system's cryptographic random source (getrandom(2)), for file
// keys, salts, nonces and recovery keys. Nothing here is seeded or buffered in
// user space.
//
// Thread safety: may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "error/result.h"

namespace quillora::platform {

// Fills `out[0, size)` with random bytes, waiting until the kernel's pool is
// ready. Failure (which Linux only reports for bad arguments or an old
// kernel) is an Io error naming the system's error text.
Result<void> fill_random(unsigned char* out, size_t size);

template <size_t N>
Result<std::array<unsigned char, N>> random_array() {
  std::array<unsigned char, N> out{};
  QTRY(fill_random(out.data(), out.size()));
  return out;
}

// A random UUID, version 4 (RFC 4122 variant), as 36 lower-case characters
// in groups of 8, 4, 4, 4 and 12 hex digits joined by "-". Fails as
// fill_random does.
Result<std::string> random_uuid_v4();

}  // namespace quillora::platform
