// The process-wide record of files the user chose in a file dialog this session, and of
// what each choice allows.
//
// The page may read or write a file only through a path that a dialog returned; a path
// typed or built by the page is refused. A file chosen in an open dialog may be read, not
// written; only a save dialog's choice may be written, and a folder chosen in an open
// dialog counts as chosen for writing into. Paths are compared in their resolved form
// (symlinks followed, "." and ".." removed), so an alias of a granted file is the same file
// and an alias of any other file stays refused.
//
// Thread safety: every function may be called from any thread; the record has its own lock.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora::platform {

enum class FileAccess { kRead, kWrite };

// The path with symlinks followed as far as it exists and "."/".." removed; a path that
// cannot be resolved comes back lexically normalised and absolute.
std::filesystem::path resolve_file_path(const std::filesystem::path& path);

// Records one chosen path for `access`. An empty path is ignored.
void grant_file_path(const std::filesystem::path& path, FileAccess access);

// Records what a file dialog answered for `access`: a path, a list of paths, or null
// (nothing chosen). Anything else is ignored.
void grant_dialog_answer(const nlohmann::json& answer, FileAccess access);

// True when a dialog returned this path for `access` (compared after resolving both).
bool is_file_granted(const std::filesystem::path& path, FileAccess access);

// True when a dialog returned this path for any access.
bool is_path_chosen(const std::filesystem::path& path);

// Forgets every grant (tests).
void clear_file_grants();

// Whether the host's page names the paths of the ledger and backup commands (the window
// and the loopback host). When set, those commands take only a chosen path, a recent file
// or the program's own default places; --stdio, which has no page, leaves it unset.
void set_page_names_paths(bool on);
bool page_names_paths();

}  // namespace quillora::platform
