// File operations shared by every crash-safe writer (config file, key file,
// conversion files, backups).
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>

#include "error/result.h"

namespace quillora::platform {

// Renames `source` over `target` (replacing it), retrying once after `delay`
// when the first attempt fails. The first failure is logged and discarded;
// the second attempt's failure is returned as an Io error.
Result<void> rename_with_retry(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::chrono::milliseconds delay);

// Renames `source` to `target` only when nothing is at `target`: the kernel's
// no-replace rename, or a hard link and an unlink where the file system
// refuses that. A taken name is std::errc::file_exists; nothing is replaced.
std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

// Flushes a file's contents to disk (fsync).
Result<void> sync_file(const std::filesystem::path& path);

// Flushes a directory entry list to disk, so a rename inside it is durable.
Result<void> sync_dir(const std::filesystem::path& dir);

}  // namespace quillora::platform
