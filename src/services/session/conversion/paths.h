// The names a conversion gives the files beside a ledger, and the small file
// operations every step of the conversion, its recovery and its tidying use.
//
// For a ledger home.db: the key file home.db.keyenv, the encrypted copy under
// construction home.migrating.db with its key file home.migrating.db.keyenv,
// the verified marker home.migrating.verified, and the kept plaintext copies
// home.pre-encryption-STAMP.db (STAMP "%Y%m%d-%H%M%S", optionally followed
// by "-" and digits).
//
// Nothing here ever replaces a file: moves refuse a taken name.
//
// Thread safety: pure functions of the file system; no state.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::services::conversion {

inline constexpr std::string_view kLogTarget = "quillora_lib::services::db_migrate";

struct MigrationPaths {
  std::filesystem::path ledger_path;
  std::filesystem::path ledger_key_file;
  std::filesystem::path copy_path;
  std::filesystem::path copy_key_file;
  std::filesystem::path marker_path;
};

// The file name up to its last "." (whole when it has none, when its only "."
// is the first character, and for ".."); empty for a path without a name.
std::string ledger_stem(const std::filesystem::path& ledger_path);
// The ledger's folder joined with stem + suffix.
std::filesystem::path sibling_path(const std::filesystem::path& ledger_path, std::string_view suffix);
MigrationPaths migration_paths(const std::filesystem::path& ledger_path);
// What an earlier attempt may have left: the copy, its "-wal", "-shm" and
// "-journal" files, and the copy's key file, in that order.
std::array<std::filesystem::path, 5> debris_paths(const MigrationPaths& paths);

// Eight digits, "-", six digits, optionally followed by "-" and one or more digits.
bool parse_moved_aside_stamp(std::string_view text);
// The sub-second part of the system clock in nanoseconds (0 before 1970).
long long clock_nanoseconds();

// The file name as text when it is valid UTF-8.
std::optional<std::string> utf8_file_name(const std::filesystem::path& path);

// Existence; any failure but absence is the Message "Could not check ...".
Result<bool> path_exists(const std::filesystem::path& path);
// Refuses while "-wal", "-shm" or "-journal" (tested in that order) lies
// beside the database: something else has it open.
Result<void> ensure_no_sidecars(const std::filesystem::path& database_path);

// Moves a file without replacing anything at `to` (one retry after 100 ms),
// then flushes the folder. Message "Could not move {} to {}: {}".
Result<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Flushes the folder a file lies in, so a rename in it survives a crash.
Result<void> sync_parent(const std::filesystem::path& path);

// The kept plaintext copies beside the ledger (stem ".pre-encryption-" STAMP
// ".db", letters in any case), sorted by path; the last is the newest.
Result<std::vector<std::filesystem::path>> list_plaintext_copies(const std::filesystem::path& ledger_path);

// Whether the file begins with the plaintext SQLite header (exactly 16 bytes).
bool is_plaintext_header(const std::vector<unsigned char>& header);

}  // namespace quillora::services::conversion
