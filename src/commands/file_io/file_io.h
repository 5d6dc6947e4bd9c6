// Bodies of the two file commands the page uses: reading a file the user picked for an
// import, and writing a text the page built (its CSV exports) to a file the user picked.
//
// Both take no application state and work before any ledger is open; their
// table rows open each command's span under kLogTarget. They accept only a
// path a file dialog returned this session (platform/file_grants.h), for reading one an
// open dialog returned and for writing one a save dialog returned, and never the ledger,
// its key file or their companion files, whatever alias names them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::commands::file_io {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::file_io";

// Files larger than this are refused before any byte is read.
inline constexpr std::uintmax_t kMaxReadBytes = 64ull * 1024 * 1024;

// The whole file, byte for byte. Validation errors: the path was not chosen in a dialog,
// it is a ledger file, or the file is over kMaxReadBytes; IO error with the system's
// message when it cannot be read (missing, a folder, no permission).
Result<std::vector<std::uint8_t>> read_file_bytes(std::string path);

// Replaces the file with the UTF-8 byte-order mark followed by `content`: written to a
// ".tmp" sibling, flushed to disk, then renamed over the target, so the target is never
// half-written. Whatever already stands at the sibling's name is removed first, never
// written through (a link there leaves the file it names untouched). The same refusals as read_file_bytes (no size limit); IO error when the
// write, flush or rename fails, after which the sibling is removed.
Result<void> write_export_file(std::string path, std::string content);

// The writer every export shares. The checks of write_export_file on `path` (a dialog
// chose it, it is none of the ledger's files) answer the resolved target; run them before
// the ledger is read, so a refused path costs no read.
Result<std::filesystem::path> checked_export_path(const std::string& path);

// Replaces `target` (a checked_export_path answer) with `bytes` as given, no mark added,
// created with `mode` less the umask: through a fresh ".tmp" sibling, flushed and renamed,
// as write_export_file does. IO error when `target` is a folder or a step fails.
Result<void> write_export_bytes(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Hands an export's bytes to its file as they are made; an error is the writer's answer.
using ExportWriter = std::function<Result<void>(std::string_view bytes)>;

// write_export_bytes for an export written as it is made: `fill` gives every
// part of the file to the writer it is handed, in order. A failure of
// `fill` (its own error, or the writer's IO error, which it passes on)
// leaves `target` as it stood and no sibling behind, and is the answer.
Result<void> write_export_stream(const std::filesystem::path& target,
                                 const std::function<Result<void>(const ExportWriter& write)>& fill, mode_t mode);

// On the page's hosts (platform::page_names_paths) a ledger path the page sends to
// initialize_database, set_db_path or open_db_file must be one a dialog returned this
// session, a recent file or the program's default ledger path: Validation "Choose this file
// again with the file picker." otherwise. Off those hosts, and for a blank or relative
// path (which the commands refuse or default themselves), nothing is checked.
Result<void> check_page_ledger_path(const std::string& path);

// The same for set_backup_dir's folder: one chosen for writing into (a folder picker's
// answer) or the default "backups" folder beside the ledger; Validation "Choose this
// folder again with the folder picker." otherwise.
Result<void> check_page_backup_dir(const std::string& dir);

// Validation error when `resolved` is the configured ledger, its key file, or one of
// their companions (journal, WAL, shared memory, temporary files, files moved aside, and
// the encryption conversion's copy, marker and kept plaintext copies).
Result<void> refuse_ledger_file(const std::filesystem::path& resolved);

}  // namespace quillora::commands::file_io
