// Bodies of the config-file commands: the recent-file list and the automatic
// backup and sync switches. None of them needs the application state.
#pragma once

#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "error/result.h"
#include "services/app_config/app_config.h"

namespace quillora::commands {

// {"path", "lastOpened", "exists", "isActive"} in that order.
void write_json(JsonWriter& w, const services::app_config::RecentFileEntry& r);

namespace app {

Result<std::vector<services::app_config::RecentFileEntry>> list_recent_files();
// Refuses the ledger the program is set to open; a path not in the list is
// not an error.
Result<void> remove_recent_file(std::string path);
Result<void> update_auto_sync_settings(bool enabled);

}  // namespace app
}  // namespace quillora::commands
