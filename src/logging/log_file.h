// The daily log files: "quillora.log." plus the UTC date (YYYY-MM-DD) in the
// log folder, appended to, a new file from 00:00 UTC. Before a file is
// opened (at start and at each roll-over), when `max_files` or more files of
// that pattern exist, the oldest by the date in their names are deleted
// until max_files - 1 remain (file creation times are not reliable here).
//
// Thread safety: a DailyLogFile belongs to the one writer thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::logging {

// "quillora.log.2026-12-15" for any moment of that UTC day.
std::string daily_log_name(std::chrono::system_clock::time_point at);

// The files of the daily pattern in `dir`, oldest first. A missing or
// unreadable folder gives an empty list.
std::vector<std::filesystem::path> list_log_files(const std::filesystem::path& dir);

// Deletes the oldest files of the pattern until max_files - 1 are left, when
// max_files or more exist. Failures to delete are reported on standard error.
void sweep_log_files(const std::filesystem::path& dir, size_t max_files);

class DailyLogFile {
 public:
  DailyLogFile(std::filesystem::path dir, size_t max_files);
  ~DailyLogFile();
  DailyLogFile(const DailyLogFile&) = delete;
  DailyLogFile& operator=(const DailyLogFile&) = delete;

  // Sweeps and opens the file of `now`'s UTC day; fails with the OS's text.
  Result<void> open(std::chrono::system_clock::time_point now);

  // Appends `line` and a newline to the file of `at`'s day, rolling over
  // first when that day is later than the open file's. A failure is
  // reported on standard error and the line is lost.
  void write(std::string_view line, std::chrono::system_clock::time_point at);
  void flush();

  // The file being written (empty before open).
  const std::filesystem::path& current_path() const { return path_; }

 private:
  Result<void> open_name(const std::string& name);

  std::filesystem::path dir_;
  size_t max_files_;
  std::string name_;  // compares as the date, names differ only in it
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace quillora::logging
