#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "logging/log.h"

namespace quillora::platform {
namespace {

std::error_code rename_once(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

Result<void> sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return AppError::io(std::error_code(errno, std::generic_category()));
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return AppError::io(std::error_code(saved, std::generic_category()));
  return {};
}

}  // namespace

Result<void> rename_with_retry(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::chrono::milliseconds delay) {
  std::error_code first = rename_once(source, target);
  if (!first) return {};
  // The same words for every caller: config, key file, conversion files, backups.
  logging::warn("quillora_lib::commands::app", "Backup publish blocked; retrying once error={}", first);
  std::this_thread::sleep_for(delay);
  if (std::error_code second = rename_once(source, target)) return AppError::io(second);
  return {};
}

std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // Kernels or file systems without the flag: a link refuses a taken name too.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::generic_category()};
  if (::link(source.c_str(), target.c_str()) != 0) return {errno, std::generic_category()};
  if (::unlink(source.c_str()) != 0) {
    const int saved = errno;
    ::unlink(target.c_str());  // leave one name, the old one
    return {saved, std::generic_category()};
  }
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) { return sync_path(path, O_RDONLY); }

Result<void> sync_dir(const std::filesystem::path& dir) { return sync_path(dir, O_RDONLY | O_DIRECTORY); }

}  // namespace quillora::platform
