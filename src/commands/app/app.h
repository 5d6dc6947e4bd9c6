// Bodies of the application and state commands.
#pragma once

#include <cstdint>

#include "error/result.h"

namespace quillora::commands::app {

// Refuses a retention below 1 before anything is stored.
Result<void> update_auto_backup_settings(bool enabled, std::int32_t retention);

}  // namespace quillora::commands::app
