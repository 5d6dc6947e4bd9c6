/*
 * Remembers, until cleared, which files may be read or written. Grants and checks both pass
 * through resolve_file_path, so two spellings of one file meet at the same map key. The map has
 * one mutex, taken only after resolving, so file system work does not hold up other callers. The
 * flag for paths named by the page is separate and does not affect the checks here.
 */
#include "platform/file_grants.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace quillora::platform {
namespace {

// One bit per access, so a path can hold both: read then write gives 1 | 2 = 3, and neither
// implies the other.
constexpr unsigned bit(FileAccess access) { return access == FileAccess::kRead ? 1u : 2u; }

struct Grants {
  std::mutex mutex;
  std::map<std::filesystem::path, unsigned> paths;  // resolved form -> access bits; guarded by mutex
};

Grants& grants() {
  static Grants g;
  return g;
}

std::atomic<bool> page_paths{false};

}  // namespace

std::filesystem::path resolve_file_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  // weakly_canonical follows every symlink of the part that exists, so a save target that
  // does not exist yet still resolves through its folder.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(abs, ec);
  // When resolving fails the path is only tidied as text, so ".." is folded away but symlinks
  // stay.
  if (ec) return abs.lexically_normal();
  return resolved;
}

void grant_file_path(const std::filesystem::path& path, FileAccess access) {
  if (path.empty()) return;
  auto resolved = resolve_file_path(path);
  std::lock_guard lock(grants().mutex);
  grants().paths[std::move(resolved)] |= bit(access);
}

void grant_dialog_answer(const nlohmann::json& answer, FileAccess access) {
  if (answer.is_string()) {
    grant_file_path(answer.get<std::string>(), access);
  } else if (answer.is_array()) {
    for (const auto& p : answer) {
      if (p.is_string()) grant_file_path(p.get<std::string>(), access);
    }
  }
}

bool is_file_granted(const std::filesystem::path& path, FileAccess access) {
  if (path.empty()) return false;
  auto resolved = resolve_file_path(path);
  std::lock_guard lock(grants().mutex);
  const auto it = grants().paths.find(resolved);
  return it != grants().paths.end() && (it->second & bit(access)) != 0;
}

bool is_path_chosen(const std::filesystem::path& path) {
  return is_file_granted(path, FileAccess::kRead) || is_file_granted(path, FileAccess::kWrite);
}

void clear_file_grants() {
  std::lock_guard lock(grants().mutex);
  grants().paths.clear();
}

void set_page_names_paths(bool on) { page_paths.store(on); }
bool page_names_paths() { return page_paths.load(); }

}  // namespace quillora::platform
