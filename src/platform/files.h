// File operations shared by every crash-safe writer (config file, key file,
// conversion files, backups, exports): an owning descriptor handle, the
// durable replace of a whole file, and the flushes and renames beneath it.
// Error texts are the callers' own: these functions answer with the system's
// error code and, for a durable write, the step that failed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "error/result.h"

namespace quillora::platform {

// An open file descriptor, closed when the handle is destroyed. Copying is
// deleted; a moved-from handle is empty. One thread at a time.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // open(2) of `path` with `flags` (close-on-exec is always added) and, for a
  // file it creates, `mode` less the process umask. On failure the handle is
  // empty and `ec` holds the system's error.
  static File open(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec);

  // Opens an existing `path` to read (open with O_RDONLY).
  static File read_only(const std::filesystem::path& path, std::error_code& ec);

  // Creates `path` afresh for writing: fails with std::errc::file_exists when
  // anything (a file, a second name of one, a link, even a dangling one) is
  // already at the name, so nothing is ever written through it.
  static File create_new(const std::filesystem::path& path, mode_t mode, std::error_code& ec);

  bool is_open() const { return fd_ >= 0; }
  // The descriptor, still owned by the handle (valid while it is open); -1 when empty.
  int fd() const { return fd_; }

  // Writes all of `bytes`, carrying on after interrupted and short writes.
  std::error_code write_all(std::span<const unsigned char> bytes);
  std::error_code write_all(std::string_view bytes);
  // Reads up to `buffer.size()` bytes; 0 at the end of the file or on an error.
  size_t read(std::span<unsigned char> buffer, std::error_code& ec);
  // Flushes the contents to disk (fsync).
  std::error_code sync();
  // Closes now, answering close(2)'s error; the handle is empty afterwards
  // whatever the answer. Closing an empty handle answers no error.
  std::error_code close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Where write_file_durably stopped.
enum class DurableStep {
  kDone,    // the new contents are in place under the target's name
  kWrite,   // creating, filling, flushing or closing the temporary sibling failed
  kRename,  // moving the temporary sibling over the target failed
};

struct [[nodiscard]] DurableWrite {
  DurableStep step = DurableStep::kDone;
  std::error_code error;   // why `step` failed; empty with kDone
  // With kDone only: the folder would not flush, so the new name may not
  // survive a power cut (each caller decides whether that is an error).
  std::error_code folder;

  bool ok() const { return step == DurableStep::kDone; }
};

// Writes the new contents of a file, given to the open temporary sibling.
// A returned error stops the write at DurableStep::kWrite.
using FileFiller = std::function<std::error_code(File&)>;

// Replaces `target` as a whole, so that a reader or a crash finds either the
// old file or the new one, never a mixture:
//   (1) the sibling "<target>.tmp" is created afresh with `mode` (less the
//       umask): whatever stands at that name first is removed, so a link or a
//       second name there goes and the file behind it is left alone (a folder
//       that holds something stays, and the step fails with is_a_directory);
//   (2) the contents are written and flushed to disk (fsync), the sibling closed;
//   (3) it is renamed over `target`; with `rename_retry`, a refused rename is
//       logged as a warning and tried once more after that delay, and the
//       second refusal is the answer;
//   (4) the folder is flushed, so the rename itself is durable.
// After a failed step (1) to (3) the old `target` is untouched and no sibling
// is left behind.
DurableWrite write_file_durably(const std::filesystem::path& target, std::span<const unsigned char> bytes,
                                mode_t mode, std::optional<std::chrono::milliseconds> rename_retry = std::nullopt);
DurableWrite write_file_durably(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                                std::optional<std::chrono::milliseconds> rename_retry = std::nullopt);
// The same with the contents written by `fill`, for writers that stream.
DurableWrite write_file_durably(const std::filesystem::path& target, const FileFiller& fill, mode_t mode,
                                std::optional<std::chrono::milliseconds> rename_retry = std::nullopt);

// The program's own files (ledger, key file, config, backups, logs, their
// temporary copies) and the folders it keeps them in are the owner's alone:
// a ledger and its key file readable by others could be copied and the
// password guessed offline.
inline constexpr mode_t kOwnerOnlyFileMode = 0600;
inline constexpr mode_t kOwnerOnlyFolderMode = 0700;

// create_directories, where every folder it makes is 0700 whatever the umask.
// Folders already there are left as they are (a parent the user chose keeps
// its mode). An entry in the way that is not a folder is std::errc::not_a_directory.
std::error_code create_owner_only_folders(const std::filesystem::path& dir);

// Takes the group's and others' bits off a file or folder the program made
// earlier under a looser umask. Only an entry this user owns is changed, and
// never through a link; a missing entry or a refused change is left alone
// (the program works on, as it did before).
void restrict_to_owner(const std::filesystem::path& path);

// Renames `source` to `target` only when nothing is at `target`: the kernel's
// no-replace rename, or a hard link and an unlink where the file system
// refuses that. A taken name is std::errc::file_exists; nothing is replaced.
std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes a file's contents to disk (fsync).
Result<void> sync_file(const std::filesystem::path& path);

// Flushes a directory entry list to disk, so a rename inside it is durable.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace quillora::platform
