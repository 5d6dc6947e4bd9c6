/*
 * Works out per-user paths from environment variables, the password database and the user-dirs
 * file. known_folder is the hub: the project and user folder sets are built from its answers, and
 * the data directory comes from the project set unless the override variable is usable. An unknown
 * folder travels upward as an empty optional, and resolve_data_dir is the one that turns it into
 * an error.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so callers need just one fallback path.
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> home() {
  if (auto h = absolute_env("HOME")) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr || !found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into buf, so the path has to be copied out before buf is destroyed on return.
  fs::path p(found->pw_dir);
  if (p.empty() || !p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> data_home() {
  if (auto d = absolute_env("XDG_DATA_HOME")) return d;
  if (auto h = home()) return *h / ".local" / "share";
  return std::nullopt;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs, the way
// xdg-user-dir reads it: a quoted value, either absolute or "$HOME/...".
std::optional<fs::path> xdg_documents(const fs::path& home_dir) {
  fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(home_dir / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  // The loop does not stop at a match, so the last usable line wins; a malformed later line leaves
  // the earlier result in place.
  std::optional<fs::path> result;
  for (std::string line; std::getline(in, line);) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    const std::string_view entry = trim_ascii_start(line, " \t");
    if (!entry.starts_with(kKey)) continue;
    std::string value(entry.substr(kKey.size()));
    if (value.size() < 2 || value.front() != '"') continue;
    const size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    value = value.substr(1, close - 1);
    if (value.rfind("$HOME", 0) == 0) {
      const std::string rest = value.substr(5);
      // "$HOMER/x" leaves "R/x" here and is skipped, since the name only begins with $HOME.
      if (!rest.empty() && rest.front() != '/') continue;
      // relative_path drops the leading slash: joining home_dir with "/Documents" as it stands
      // would discard home_dir and give "/Documents".
      result = rest.empty() ? home_dir : home_dir / fs::path(rest).relative_path();
    } else if (!value.empty() && value.front() == '/') {
      result = fs::path(value);
    }
  }
  return result;
}

}  // namespace

std::optional<fs::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::kLocalAppData:
    case KnownFolder::kRoamingAppData:
      return data_home();
    case KnownFolder::kProfile:
      return home();
    case KnownFolder::kDocuments: {
      const auto h = home();
      if (!h) return std::nullopt;
      if (auto d = xdg_documents(*h)) return d;
      return *h / "Documents";
    }
  }
  return std::nullopt;
}

std::optional<ProjectFolders> project_folders(std::string_view, std::string_view organization,
                                              std::string_view application) {
  if (!known_folder(KnownFolder::kLocalAppData)) return std::nullopt;
  const auto roaming = known_folder(KnownFolder::kRoamingAppData);
  if (!roaming) return std::nullopt;
  return ProjectFolders{*roaming / organization / application / "data"};
}

std::optional<UserFolders> user_folders() {
  auto profile = known_folder(KnownFolder::kProfile);
  if (!profile) return std::nullopt;
  return UserFolders{*profile, known_folder(KnownFolder::kDocuments)};
}

Result<fs::path> resolve_data_dir() {
  if (auto overridden = absolute_env(kDataDirEnvVar)) return *overridden;
  auto folders = project_folders("com", "Quillora", "Quillora");
  if (!folders) return AppError::internal("Could not determine app data directory");
  return folders->data_dir;
}

// Applies the same test as resolve_data_dir, so the two agree on whether the override is in force.
bool data_dir_overridden() { return absolute_env(kDataDirEnvVar).has_value(); }

}  // namespace quillora::platform
