/*
 * Passes the recent-file and automatic-sync commands to the app_config service, each inside a log
 * span named after the command, and returns its Result unchanged.
 */
#include "commands/app/config_commands.h"

#include "logging/log.h"

namespace quillora::commands {

namespace {
constexpr std::string_view kTarget = "quillora_lib::commands::app";
}  // namespace

// Sits outside the app namespace, beside the record overloads of the other commands. exists and
// isActive come from the record; nothing is looked up here.
void write_json(JsonWriter& w, const services::app_config::RecentFileEntry& r) {
  w.begin_object();
  w.field("path", r.path);
  w.field("lastOpened", r.last_opened);
  w.field("exists", r.exists);
  w.field("isActive", r.is_active);
  w.end_object();
}

namespace app {

Result<std::vector<services::app_config::RecentFileEntry>> list_recent_files() {
  logging::Span span("list_recent_files", kTarget);
  return services::app_config::list_recent_files();
}

Result<void> remove_recent_file(std::string path) {
  logging::Span span("remove_recent_file", kTarget);
  return services::app_config::remove_recent_file(path);
}

Result<void> update_auto_sync_settings(bool enabled) {
  logging::Span span("update_auto_sync_settings", kTarget);
  return services::app_config::update_auto_sync_settings(enabled);
}

}  // namespace app
}  // namespace quillora::commands
