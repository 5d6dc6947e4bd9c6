// Backups of the open ledger: one ZIP archive per backup in the ledger's
// backup folder, holding an online copy of the database and, for an
// encrypted ledger, its key file re-bound to that copy. Also the backup
// folder, the listing, and the automatic backup after unlock with its tidy-up
// of leftovers and pruning to the configured retention.
//
// Invariants:
//  (1) A final archive name only ever appears by one rename of a complete,
//      fsynced "<archive>.tmp"; the staging copy and the temporary archive of
//      an attempt are removed whatever its outcome (a failed deletion is
//      logged).
//  (2) The writer never changes the ledger or its key file.
//  (3) Backups of one ledger are serialised by one process-wide mutex per
//      ledger path, held around the whole write with the stamp taken inside
//      it; an archive already named by the stamp makes the writer wait for
//      the next second, so two backups never share file names. The automatic
//      backup's 24-hour check runs under the same mutex.
//  (4) The tidy-up never touches the open ledger's own "-wal", "-shm" or
//      "-journal" files.
//
// Thread safety: all functions may run on any thread; the commands hold the
// read side of the ledger slot for their whole run (the binding's with_db).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/result.h"
#include "services/app/backup/backup_names.h"
#include "db/lazy_database.h"

namespace quillora::services::backup {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::app";
inline constexpr std::string_view kDefaultFolderName = "backups";
inline constexpr uint64_t kZip64Threshold = uint64_t{1} << 32;
// The newest backup younger than this makes the automatic backup skip.
inline constexpr int64_t kAutoBackupIntervalSeconds = 86400;

struct BackupInfo {
  static constexpr const char* kRecordName = "BackupInfo";
  std::string file_name;
  std::string full_path;
  uint64_t size_bytes = 0;
  std::string modified;  // last-write time in local time, "%Y-%m-%d %H:%M:%S"
  bool operator==(const BackupInfo&) const = default;
  template <class V> void fields(V& v) {
    v.required("fileName", file_name);
    v.required("fullPath", full_path);
    v.required("sizeBytes", size_bytes);
    v.required("modified", modified);
  }
};

struct WriteOptions {
  // Staging copies of at least this size are written with ZIP64 information.
  uint64_t zip64_threshold = kZip64Threshold;
};

// The backup folder, first match wins: the ledger setting "backup_dir" when
// it holds an absolute path (anything else, and every read failure, counts
// as not set); the ledger file's folder + "backups"; the current directory +
// "backups". Creates nothing, reports no failure.
std::filesystem::path resolve_backup_dir(const db::Database& db);

// Writes one archive of the open ledger into `folder` (created with its
// parents) and describes it. For an encrypted ledger whose key file is not
// beside it, refuses (Message) and leaves nothing behind.
// Test seam: tests call it to pass a ZIP64 threshold no caller does.
Result<BackupInfo> write_backup(const db::Database& db, const std::filesystem::path& folder,
                                const WriteOptions& options = {});

// Deletes each path; "not found" is silent, other failures log
// "Failed to remove <kind>".
void remove_leftovers(const std::vector<std::filesystem::path>& paths, std::string_view kind);

// ---- The backup commands ----

// Trims, refuses a non-absolute path ("Directory must be absolute"), creates
// the folder, then stores it as the ledger's "backup_dir": the path is
// checked before the ledger is needed.
Result<void> set_backup_dir(db::LazyDatabase ledger, const std::string& dir);
Result<BackupInfo> create_backup(const db::Database& db);
// Never fails: every problem is logged as a warning (a closed ledger silently).
Result<void> auto_backup_on_unlock(db::LazyDatabase ledger);
// The ledger's backups in its folder, newest first; a missing folder gives none.
Result<std::vector<BackupInfo>> list_backups(const db::Database& db);

}  // namespace quillora::services::backup
