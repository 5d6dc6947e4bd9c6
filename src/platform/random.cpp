#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace quillora::platform {

Result<void> fill_random(unsigned char* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    // getrandom returns at most 32 MiB - 1 per call and may be interrupted by
    // a signal for requests above 256 bytes, so loop until the buffer is full.
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return AppError::io(std::error_code(errno, std::generic_category()));
    }
    filled += static_cast<size_t>(n);
  }
  return {};
}

Result<std::string> random_uuid_v4() {
  std::array<unsigned char, 16> b = QTRY(random_array<16>());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace quillora::platform
