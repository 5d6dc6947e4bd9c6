// The per-user folders the program keeps its files in, and the data
// directory. On this Linux build the known folders map as:
//   local and roaming application data: $XDG_DATA_HOME, else ~/.local/share
//   profile: $HOME (the password database's home when HOME is unset)
//   documents: XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents
// Only absolute values count; a relative or empty one is ignored. Nothing is
// cached and nothing is created: every call reads the environment afresh.
//
// Thread safety: no shared state; any thread may call these (the
// environment must not be changed concurrently).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "error/result.h"

namespace quillora::platform {

enum class KnownFolder { kLocalAppData, kRoamingAppData, kProfile, kDocuments };

// The folder's path, or nothing when it cannot be determined.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// The application folder set; only its data folder is used.
struct ProjectFolders {
  std::filesystem::path data_dir;  // <roaming>/<organization>/<application>/data
};
// Nothing when the local or the roaming application-data folder is unknown.
// The qualifier is not part of the path.
std::optional<ProjectFolders> project_folders(std::string_view qualifier, std::string_view organization,
                                              std::string_view application);

struct UserFolders {
  std::filesystem::path profile;
  std::optional<std::filesystem::path> documents;
};
// Nothing when the profile folder is unknown.
std::optional<UserFolders> user_folders();

// The environment variable that moves the data directory.
inline constexpr const char* kDataDirEnvVar = "QUILLORA_DATA_DIR";

// QUILLORA_DATA_DIR when set, not empty and absolute; otherwise
// <roaming>/Quillora/Quillora/data. Fails with Internal "Could not determine
// app data directory". Neither creates nor checks the folder.
Result<std::filesystem::path> resolve_data_dir();

// Whether QUILLORA_DATA_DIR is set, not empty and absolute.
bool data_dir_overridden();

}  // namespace quillora::platform
