/*
 * Wraps the backup service for the page: each body opens a log span, calls the service and, where
 * a backup is answered, converts the service's BackupInfo into the command's own.
 */
#include "commands/app/backup_commands.h"

#include "logging/log.h"
#include "services/backup/backup.h"

namespace quillora::commands::app {
namespace {

namespace backup = services::backup;
constexpr std::string_view kTarget = "quillora_lib::commands::app";

// The cast is written out because braces reject an implicit narrowing conversion.
BackupInfo to_result(const backup::BackupInfo& b) {
  return BackupInfo{b.file_name, b.full_path, static_cast<std::int64_t>(b.size_bytes), b.modified};
}

}  // namespace

Result<void> set_backup_dir(std::string dir, state::AppState& state) {
  logging::Span span("set_backup_dir", kTarget);
  return backup::set_backup_dir(dir, state);
}

Result<BackupInfo> create_backup(state::AppState& state) {
  logging::Span span("create_backup", kTarget);
  return to_result(QTRY(backup::create_backup(state)));
}

Result<void> auto_backup_on_unlock(state::AppState& state) {
  logging::Span span("auto_backup_on_unlock", kTarget);
  // Nothing from this call is examined, so the command answers success after it.
  backup::auto_backup_on_unlock(state);
  return {};
}

Result<std::vector<BackupInfo>> list_backups(state::AppState& state) {
  logging::Span span("list_backups", kTarget);
  // A failed listing returns here, so an empty list means success with no backups found.
  const auto found = QTRY(backup::list_backups(state));
  std::vector<BackupInfo> out;
  out.reserve(found.size());
  for (const auto& b : found) out.push_back(to_result(b));
  return out;
}

}  // namespace quillora::commands::app
