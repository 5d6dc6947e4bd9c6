// The domain services the schema runner's fix-ups call, bundled for
// db::run_migrations (which sits below the services layer and cannot reach
// them itself). Whoever opens a ledger passes standard_fixups().
#pragma once

#include "db/migrate.h"

namespace quillora::services::migration_fixups {

// recalculate_account from the balance calculator, occurrence_dates from the
// occurrence generator.
db::MigrationFixups standard_fixups();

}  // namespace quillora::services::migration_fixups
