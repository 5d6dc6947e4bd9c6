/*
 * Generates a recovery key for the open ledger, one request at a time.
 */
#include "commands/app/recovery.h"

#include "state/app_state.h"

namespace quillora::commands::app {

Result<services::ledger_open::RecoveryKeyResult> generate_recovery_key(std::optional<std::string> password,
                                                                       state::AppState& state) {
  // The second is refused, not queued.
  std::optional<state::FlagClaim> claim = state::FlagClaim::try_take(state.recovery_key_setup_busy);
  // The claim is a local object, so it is held while with_db runs; a second request meanwhile gets
  // this validation error.
  if (!claim) return AppError::validation("Quillora is already setting up a recovery key.");
  return state::with_db(state, [&](const db::Database& database) {
    return services::ledger_open::generate_recovery_key(database, password);
  });
}

}  // namespace quillora::commands::app
