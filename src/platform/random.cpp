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

}  // namespace quillora::platform
