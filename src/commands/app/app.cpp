/*
 * Guards the automatic-backup settings: the retention check runs before the service is called, so
 * 0 is turned away and 1 passes through.
 */
#include "commands/app/app.h"

#include "logging/log.h"
#include "services/app_config/app_config.h"

namespace quillora::commands::app {

Result<void> update_auto_backup_settings(bool enabled, std::int32_t retention) {
  logging::Span span("update_auto_backup_settings", "quillora_lib::commands::app");
  if (retention < 1) return AppError::validation("Retention must be at least 1");
  return services::app_config::update_auto_backup_settings(enabled, retention);
}

}  // namespace quillora::commands::app
