#include "platform/file_grants.h"

#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace quillora::platform {
namespace {

struct Grants {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;  // resolved form; guarded by mutex
};

Grants& grants() {
  static Grants g;
  return g;
}

}  // namespace

std::filesystem::path resolve_file_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  // weakly_canonical follows every symlink of the part that exists, so a save target that
  // does not exist yet still resolves through its folder.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return resolved;
}

void grant_file_path(const std::filesystem::path& path) {
  if (path.empty()) return;
  auto resolved = resolve_file_path(path);
  std::lock_guard lock(grants().mutex);
  grants().paths.insert(std::move(resolved));
}

void grant_dialog_answer(const nlohmann::json& answer) {
  if (answer.is_string()) {
    grant_file_path(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& p : answer) {
      if (p.is_string()) grant_file_path(p.get<std::string>());
    }
  }
}

bool is_file_granted(const std::filesystem::path& path) {
  if (path.empty()) return false;
  auto resolved = resolve_file_path(path);
  std::lock_guard lock(grants().mutex);
  return grants().paths.count(resolved) > 0;
}

void clear_file_grants() {
  std::lock_guard lock(grants().mutex);
  grants().paths.clear();
}

}  // namespace quillora::platform
