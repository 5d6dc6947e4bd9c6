/*
 * Appends lines to one file per UTC day and deletes the oldest of these files before opening
 * another. The zero-padded date ends the name, so comparing names as text gives date order, both
 * for choosing what to delete and for deciding when a line needs a newer file. Problems during
 * writing go to standard error, as the log itself cannot record them.
 */
#include "logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "logging/log.h"

namespace quillora::logging {
namespace {

namespace fs = std::filesystem;

// Checks the shape only: the prefix, a dot, then ten characters with dashes at indexes 4 and 7 and
// digits elsewhere. Files with other names are never listed or swept.
bool is_daily_name(std::string_view name) {
  const std::string prefix = std::string(kLogFilePrefix) + ".";
  if (name.size() != prefix.size() + 10 || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view date = name.substr(prefix.size());
  for (size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  return true;
}

void report(std::string_view what, const std::error_code& ec) {
  std::fputs(fmt::format("quillora log writer: {}: {}\n", what, ec.message()).c_str(), stderr);
}

}  // namespace

std::string daily_log_name(std::chrono::system_clock::time_point at) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(at)};
  return fmt::format("{}.{:04}-{:02}-{:02}", kLogFilePrefix, static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::vector<fs::path> list_log_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_daily_name(it->path().filename().native())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return files;
}

void sweep_log_files(const fs::path& dir, size_t max_files) {
  std::vector<fs::path> files = list_log_files(dir);
  if (max_files == 0 || files.size() < max_files) return;
  // Leaves room for the file about to be opened: with max_files 30 and 32 files present, 32 - 29 =
  // 3 are deleted. A max_files of 0 turns the sweep off.
  const size_t excess = files.size() - (max_files - 1);
  for (size_t i = 0; i < excess; ++i) {
    std::error_code ec;
    fs::remove(files[i], ec);
    if (ec) report("could not delete " + files[i].native(), ec);
  }
}

DailyLogFile::DailyLogFile(fs::path dir, size_t max_files) : dir_(std::move(dir)), max_files_(max_files) {}

DailyLogFile::~DailyLogFile() {
  if (file_) std::fclose(file_);
}

Result<void> DailyLogFile::open(std::chrono::system_clock::time_point now) { return open_name(daily_log_name(now)); }

Result<void> DailyLogFile::open_name(const std::string& name) {
  sweep_log_files(dir_, max_files_);
  const fs::path path = dir_ / name;
  // Owner-only whatever the umask, and narrowed when an earlier run left it wider.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return AppError::io(std::error_code(errno, std::generic_category()));
  struct stat st{};
  // Only the owner may change the mode, hence the uid test. The mask keeps the owner's bits, so
  // 0644 becomes 0600.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    (void)::fchmod(fd, st.st_mode & 0700);
  }
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) {
    // Saved first, because close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    return AppError::io(std::error_code(err, std::generic_category()));
  }
  // The old stream is closed only once the new one is ready, so a failed open leaves file_, name_
  // and path_ as they were.
  if (file_) std::fclose(file_);
  file_ = file;
  name_ = name;
  path_ = path;
  return {};
}

void DailyLogFile::write(std::string_view line, std::chrono::system_clock::time_point at) {
  // Lines from several threads may arrive slightly out of time order; only a
  // later day rolls over, never back.
  if (std::string name = daily_log_name(at); name > name_) {
    if (file_) std::fflush(file_);
    // After a failure name_ is still the earlier day: this line goes to the old file if one is
    // open, and the next line of the new day tries again.
    if (Result<void> r = open_name(name); !r) {
      std::fputs(fmt::format("quillora log writer: could not open {}: {}\n", (dir_ / name).native(),
                             r.error().display())
                     .c_str(),
                 stderr);
    }
  }
  if (!file_) return;
  // Output is buffered, so a disk error may first show up in flush().
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fputc('\n', file_) == EOF) {
    report("write failed", std::error_code(errno, std::generic_category()));
  }
}

void DailyLogFile::flush() {
  if (file_ && std::fflush(file_) != 0) report("flush failed", std::error_code(errno, std::generic_category()));
}

}  // namespace quillora::logging
