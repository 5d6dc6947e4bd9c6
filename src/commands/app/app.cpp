#include "commands/app/app.h"

namespace quillora::commands::app {

Result<void> update_auto_backup_settings(bool enabled, std::int32_t retention) {
  (void)enabled;
  if (retention < 1) return AppError::validation("Retention must be at least 1");
  // The config-file write lands with the config store.
  return AppError::internal("not implemented: update_auto_backup_settings");
}

}  // namespace quillora::commands::app
