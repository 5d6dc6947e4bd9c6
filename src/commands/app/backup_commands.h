// Bodies of the backup commands: choosing the backup folder, a backup made
// now, the automatic backup after unlock and the listing.
#pragma once

#include <string>
#include <vector>

#include "commands/results.h"
#include "error/result.h"

namespace quillora::state {
class AppState;
}

namespace quillora::commands::app {

Result<void> set_backup_dir(std::string dir, state::AppState& state);
Result<BackupInfo> create_backup(state::AppState& state);
// Always answers null; problems are only logged.
Result<void> auto_backup_on_unlock(state::AppState& state);
Result<std::vector<BackupInfo>> list_backups(state::AppState& state);

}  // namespace quillora::commands::app
