// One running program per data directory: the first start holds a lock file there; a
// second start asks the first to bring its window to the front and then leaves.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace quillora::platform {

class SingleInstance {
 public:
  // Takes the lock in `data_dir`. When another process holds it, signals that process and
  // returns an instance whose primary() is false. `on_second_start` runs (on a thread of
  // this class) each time a later start signals this one.
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_dir,
                                                 std::function<void()> on_second_start);
  ~SingleInstance();

  bool primary() const { return primary_; }

 private:
  SingleInstance() = default;
  bool primary_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

inline constexpr const char* kInstanceLockFile = ".quillora.lock";
inline constexpr const char* kInstanceSocketFile = ".quillora.sock";

}  // namespace quillora::platform
