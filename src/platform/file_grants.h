// The process-wide record of files the user chose in a file dialog this session.
//
// The page may read or write a file only through a path that an open or save dialog
// returned; a path typed or built by the page is refused. Paths are compared in their
// resolved form (symlinks followed, "." and ".." removed), so an alias of a granted file is
// the same file and an alias of any other file stays refused.
//
// Thread safety: every function may be called from any thread; the record has its own lock.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora::platform {

// The path with symlinks followed as far as it exists and "."/".." removed; a path that
// cannot be resolved comes back lexically normalised and absolute.
std::filesystem::path resolve_file_path(const std::filesystem::path& path);

// Records one chosen path. An empty path is ignored.
void grant_file_path(const std::filesystem::path& path);

// Records what a file dialog answered: a path, a list of paths, or null (nothing chosen).
// Anything else is ignored.
void grant_dialog_answer(const nlohmann::json& answer);

// True when a dialog returned this path (compared after resolving both).
bool is_file_granted(const std::filesystem::path& path);

// Forgets every grant (tests).
void clear_file_grants();

}  // namespace quillora::platform
