// Sets the process umask for a scope and restores the previous one afterwards,
// so a test of a created file's mode does not depend on the shell's umask.
#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace quillora::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of the file at `p` (not following a link).
inline mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

}  // namespace quillora::testing
