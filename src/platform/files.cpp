#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logging/log.h"

namespace quillora::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code rename_once(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (std::rename(source.c_str(), target.c_str()) != 0) return last_error();
  return {};
}

// The first refusal is logged and the rename tried once more after `delay`.
std::error_code rename_retrying_once(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::chrono::milliseconds delay) {
  const std::error_code first = rename_once(source, target);
  if (!first) return {};
  // The same words for every caller: config, key file, conversion files, backups.
  logging::warn("quillora_lib::commands::app", "Backup publish blocked; retrying once error={}", first);
  std::this_thread::sleep_for(delay);
  return rename_once(source, target);
}

std::error_code sync_path(const std::filesystem::path& path, int flags) {
  std::error_code ec;
  File file = File::open(path, flags, 0, ec);
  if (ec) return ec;
  // Only the flush is in question here; the descriptor was opened to read.
  return file.sync();
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return dir;
}

// Steps (1) and (2) of write_file_durably.
std::error_code write_sibling(const std::filesystem::path& tmp, const FileFiller& fill, mode_t mode) {
  std::error_code ec;
  // Removing a link or a second name leaves the file behind it alone; a name
  // that cannot be removed makes the exclusive create below refuse.
  std::filesystem::remove(tmp, ec);
  File file = File::create_new(tmp, mode, ec);
  if (ec == std::errc::file_exists) {
    // A folder that would not go (it holds something) is named as such, as an
    // open of that name to write has always answered.
    std::error_code status_ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(tmp, status_ec))) {
      return std::make_error_code(std::errc::is_a_directory);
    }
  }
  if (ec) return ec;
  ec = fill(file);
  if (!ec) ec = file.sync();
  const std::error_code closed = file.close();
  return ec ? ec : closed;
}

}  // namespace

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File File::open(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    ec = last_error();
    return File();
  }
  ec.clear();
  return File(fd);
}

File File::read_only(const std::filesystem::path& path, std::error_code& ec) { return open(path, O_RDONLY, 0, ec); }

File File::create_new(const std::filesystem::path& path, mode_t mode, std::error_code& ec) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode, ec);
}

std::error_code File::write_all(std::span<const unsigned char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write that takes nothing would loop for ever; only a full disk does that.
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    done += static_cast<size_t>(n);
  }
  return {};
}

std::error_code File::write_all(std::string_view bytes) {
  return write_all(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

size_t File::read(std::span<unsigned char> buffer, std::error_code& ec) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) {
      ec.clear();
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) {
      ec = last_error();
      return 0;
    }
  }
}

std::error_code File::sync() {
  if (::fsync(fd_) != 0) return last_error();
  return {};
}

std::error_code File::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return last_error();
  return {};
}

DurableWrite write_file_durably(const std::filesystem::path& target, const FileFiller& fill, mode_t mode,
                                std::optional<std::chrono::milliseconds> rename_retry) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  auto failed = [&tmp](DurableStep step, std::error_code ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return DurableWrite{step, ec, {}};
  };
  if (std::error_code ec = write_sibling(tmp, fill, mode)) return failed(DurableStep::kWrite, ec);
  const std::error_code renamed = rename_retry ? rename_retrying_once(tmp, target, *rename_retry)
                                               : rename_once(tmp, target);
  if (renamed) return failed(DurableStep::kRename, renamed);
  return DurableWrite{DurableStep::kDone, {}, sync_path(folder_of(target), O_RDONLY | O_DIRECTORY)};
}

DurableWrite write_file_durably(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                                mode_t mode, std::optional<std::chrono::milliseconds> rename_retry) {
  return write_file_durably(target, [bytes](File& file) { return file.write_all(bytes); }, mode, rename_retry);
}

DurableWrite write_file_durably(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                                std::optional<std::chrono::milliseconds> rename_retry) {
  return write_file_durably(target, [bytes](File& file) { return file.write_all(bytes); }, mode, rename_retry);
}

std::error_code create_owner_only_folders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // The missing tail of the path, nearest the root first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (it->filename().empty()) continue;  // a trailing separator names the folder before it
    if (::mkdir(it->c_str(), kOwnerOnlyFolderMode) != 0) {
      if (errno != EEXIST) return last_error();
      struct stat st{};
      if (::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      continue;  // made meanwhile by someone else: not ours to change
    }
    // The umask may have taken owner bits too; the folder must stay usable.
    if (::chmod(it->c_str(), kOwnerOnlyFolderMode) != 0) return last_error();
  }
  return {};
}

void restrict_to_owner(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (st.st_uid != ::geteuid() || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) == 0) return;
  (void)::chmod(path.c_str(), mode & ~static_cast<mode_t>(07077));
}

std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  // Kernels or file systems without the flag: a link refuses a taken name too.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return {err, std::generic_category()};
  if (::link(source.c_str(), target.c_str()) != 0) return last_error();
  if (::unlink(source.c_str()) != 0) {
    const int saved = errno;
    ::unlink(target.c_str());  // leave one name, the old one
    return {saved, std::generic_category()};
  }
  return {};
}

Result<void> sync_file(const std::filesystem::path& path) {
  if (std::error_code ec = sync_path(path, O_RDONLY)) return AppError::io(ec);
  return {};
}

Result<void> sync_dir(const std::filesystem::path& dir) {
  if (std::error_code ec = sync_path(dir, O_RDONLY | O_DIRECTORY)) return AppError::io(ec);
  return {};
}

}  // namespace quillora::platform
