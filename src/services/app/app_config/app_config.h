// The machine-level config file "quillora.config.json" in the data
// directory: which ledger the program opens, the automatic backup and sync
// switches, the backup retention and the recently opened ledgers.
//
// Invariants:
//  (1) The file is only ever replaced whole: a complete "<name>.tmp" sibling
//      is renamed over it, so a reader sees the old or the new file.
//  (2) Every read-modify-write holds config_lock() from before the read until
//      after the write; plain readers take no lock.
//  (3) Defaults (true, 14, true) are applied by readers, never stored: unset
//      fields are written as null.
//
// Paths are compared exactly: on Linux two names that differ in letter case
// are two files.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::services::app_config {

inline constexpr std::string_view kConfigFileName = "quillora.config.json";
inline constexpr std::string_view kLegacyDbFileName = "quillora.db";
inline constexpr size_t kMaxRecentFiles = 10;
inline constexpr int32_t kDefaultBackupRetention = 14;
// The delay before the one retry of a refused rename, as every durable writer uses.
inline constexpr std::chrono::milliseconds kRenameRetryDelay{100};

inline constexpr std::string_view kRemoveActiveRefusal =
    "That is the file Quillora is set to open. Switch to another file first, then remove this one from the list.";
inline constexpr std::string_view kRetentionRefusal = "Retention must be at least 1";

struct RecentFile {
  std::string path;         // the ledger path's text
  std::string last_opened;  // local RFC 3339 time with a numeric offset
  bool operator==(const RecentFile&) const = default;
};

struct AppConfig {
  std::optional<std::string> db_path;
  std::optional<std::string> backup_dir;  // carried through, never set here
  std::optional<bool> auto_backup_enabled;
  std::optional<int32_t> backup_retention;
  std::optional<bool> auto_sync_enabled;
  std::vector<RecentFile> recent_files;  // newest first, at most kMaxRecentFiles

  bool auto_backup() const { return auto_backup_enabled.value_or(true); }
  // The stored retention, at least 1.
  int32_t retention() const;
  bool auto_sync() const { return auto_sync_enabled.value_or(true); }

  bool operator==(const AppConfig&) const = default;
};

// One recent file as list_recent_files answers it.
struct RecentFileEntry {
  static constexpr const char* kRecordName = "RecentFileEntry";
  std::string path;
  std::string last_opened;
  bool exists = false;     // the file system reports the path present
  bool is_active = false;  // byte-equal to the ledger the program resolves to
  template <class V> void fields(V& v) {
    v.required("path", path);
    v.required("lastOpened", last_opened);
    v.required("exists", exists);
    v.required("isActive", is_active);
  }
};

// The process-wide lock of invariant (2). Released on an exception like any
// scoped lock, so a failed holder never blocks later callers.
std::mutex& config_lock();

// The config file's path in the data directory; Internal when the data
// directory cannot be determined.
Result<std::filesystem::path> config_path();

// Parses the file's text: an object (keys exact, unknown keys skipped, a
// known key twice refused) or an array of the six fields in order.
// Internal "Invalid config file: {}" on any fault.
Result<AppConfig> parse_config(std::string_view text);
// The written form: two-space pretty JSON, every key, no final newline.
// Internal "Serialize config: {}" when a text is not valid UTF-8.
Result<std::string> serialize_config(const AppConfig& config);

// The defaults when no file is there (any metadata failure counts as none);
// Io when it cannot be read or is not UTF-8; Internal when it is not valid.
Result<AppConfig> load_config();
// Writes the whole config through "quillora.config.json.tmp" and a rename.
// Io on a write failure; after a failed rename the old file stays intact.
Result<void> save_config(const AppConfig& config);

// Puts the ledger at the head of recentFiles (dropping an equal entry and
// anything after the tenth) and saves.
Result<void> record_recent_file(const std::filesystem::path& path);
// Removes every entry equal to `path_text`; refuses the configured dbPath.
Result<void> forget_recent_file(std::string_view path_text);
// Sets dbPath to the path's text and saves.
Result<void> set_config_db_path(const std::filesystem::path& path);
// Validation kRemoveActiveRefusal when `path_text` names `path`.
Result<void> refuse_removing_active_file(std::string_view path_text, const std::filesystem::path& path);

// The ledger the program opens, first match wins: an absolute dbPath
// (present or not); the newest recent file that is absolute and present; the
// legacy "quillora.db" in the data directory when present; default_db_path.
Result<std::filesystem::path> resolve_db_path();
// Where a new ledger goes: the overridden data directory's "quillora.db";
// else Documents/Quillora/quillora.db; else the data directory's. Creates nothing.
Result<std::filesystem::path> default_db_path();

// ---- Bodies of the config commands ----

// Each recent file in stored order, with presence and whether it is active.
Result<std::vector<RecentFileEntry>> list_recent_files();
// Refuses the resolved ledger and the configured dbPath; removing a path not
// in the list is not an error (the file is rewritten unchanged).
Result<void> remove_recent_file(const std::string& path_text);
// Validation kRetentionRefusal below 1, leaving the file untouched.
Result<void> update_auto_backup_settings(bool enabled, int32_t retention);
Result<void> update_auto_sync_settings(bool enabled);

}  // namespace quillora::services::app_config
