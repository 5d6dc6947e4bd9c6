// A fresh directory under the system temp folder, removed with its contents.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace quillora::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Uniqueness rests on the two random numbers, since create_directories also accepts an
    // existing directory.
    path_ = std::filesystem::temp_directory_path() /
            ("quillora-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the directory while the original still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Only builds the path; creates nothing on disk.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillora::testing
