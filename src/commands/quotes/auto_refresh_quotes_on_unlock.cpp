/*
 * Opens a log span and returns success at once; the state parameter is unnamed because nothing
 * reads it.
 */
#include "commands/quotes/auto_refresh_quotes_on_unlock.h"

#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands::quotes {

Result<void> auto_refresh_quotes_on_unlock(state::AppState& /*state*/) {
  logging::Span span("auto_refresh_quotes_on_unlock", "quillora_lib::commands::quotes");
  return {};
}

}  // namespace quillora::commands::quotes
