/*
 * Hands addresses and folders to xdg-open in a separate process. Opening an address is checked
 * against the scope and revealing a file against the file system; both then go through launch_,
 * which is spawn_detached unless the constructor was given a launcher. With spawn_detached,
 * success means the program started, not that it finished well.
 */
#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace quillora::platform {

bool url_in_scope(std::string_view url, const std::vector<std::string>& scope) {
  for (const auto& pattern : scope) {
    std::string_view p = pattern;
    if (!p.empty() && p.back() == '*') {
      std::string_view prefix = p.substr(0, p.size() - 1);
      if (url.size() > prefix.size() && url.substr(0, prefix.size()) == prefix) return true;
    } else if (url == p) {
      return true;
    }
  }
  return false;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return AppError::internal("nothing to start");
  std::vector<char*> args;
  // The pointers borrow the strings in argv, which outlive the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  // posix_spawnp returns the error number itself, so rc is used here and not errno.
  if (rc != 0) return AppError::io(std::string("could not start ") + argv[0] + ": " + std::strerror(rc), rc);
  // Reap it in the background so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

Opener::Opener(std::vector<std::string> scope, Launcher launch)
    : scope_(std::move(scope)), launch_(launch ? std::move(launch) : Launcher(spawn_detached)) {}

Result<void> Opener::open_url(const std::string& url) const {
  if (!url_in_scope(url, scope_)) return AppError::message("Not allowed to open url " + url);
  return launch_({"xdg-open", url});
}

Result<void> Opener::reveal_item_in_dir(const std::string& path) const {
  std::filesystem::path p(path);
  if (!p.is_absolute()) return AppError::validation("Path must be absolute");
  std::error_code ec;
  // With ec given, a failed lookup yields false instead of throwing, so it is reported as not
  // found too.
  if (!std::filesystem::exists(p, ec)) return AppError::not_found(path);
  return launch_({"xdg-open", p.parent_path().string()});
}

}  // namespace quillora::platform
