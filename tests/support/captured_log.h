// The process log installed for one test into a temporary folder, its console
// lines kept in memory instead of printed. Only one log may be installed in
// the process at a time, so a test holds at most one. The lines are written
// by the log's own thread: stop() (or the end of the object) writes out what
// is queued, after which lines(), count() and file_lines() hold every line
// raised while it ran.
//
//   CapturedLog log;
//   ASSERT_TRUE(log.started()) << log.start_error();
//   do_something();
//   log.stop();
//   EXPECT_EQ(log.count("the warning"), 1);
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log.h"
#include "support/temp_dir.h"

namespace quillora::testing {

class CapturedLog {
 public:
  // `options.console_sink` is replaced by the capture.
  explicit CapturedLog(logging::LoggingOptions options = {}) {
    options.console_sink = [this](std::string_view line) {
      std::scoped_lock lock(mutex_);
      lines_.emplace_back(line);
    };
    auto guard = logging::init_logging(folder(), std::move(options));
    if (guard.ok()) {
      guard_.emplace(std::move(guard).value());
    } else {
      start_error_ = guard.error().display();
    }
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  bool started() const { return guard_.has_value(); }
  // Why the log could not be installed ("" when it was).
  const std::string& start_error() const { return start_error_; }

  // Writes out what is queued and uninstalls the log.
  void stop() { guard_.reset(); }

  // The log folder (the daily files are written here).
  std::filesystem::path folder() const { return dir_.path() / "logs"; }

  // The console lines so far, in order.
  std::vector<std::string> lines() const {
    std::scoped_lock lock(mutex_);
    return lines_;
  }
  // How many console lines hold `needle`.
  int count(std::string_view needle) const {
    std::scoped_lock lock(mutex_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
  }
  bool contains(std::string_view needle) const { return count(needle) > 0; }

  // The lines of the log files (they follow the file filter, not the
  // console's), file by file in name order.
  std::vector<std::string> file_lines() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files) {
      std::ifstream in(f);
      for (std::string l; std::getline(in, l);) out.push_back(std::move(l));
    }
    return out;
  }

 private:
  TempDir dir_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
  std::string start_error_;
  std::optional<logging::LoggingGuard> guard_;  // last: stopped before the lines go
};

}  // namespace quillora::testing
