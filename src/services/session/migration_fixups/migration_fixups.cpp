/*
 * Stores the addresses of two service functions in the record it returns, so an incompatible
 * signature in either service shows up here at compile time.
 */
#include "services/session/migration_fixups/migration_fixups.h"

#include "services/register/balance_calculator/balance_calculator.h"
#include "services/planning/occurrence_generator/occurrence_generator.h"

namespace quillora::services::migration_fixups {

db::MigrationFixups standard_fixups() {
  db::MigrationFixups fixups;
  fixups.recalculate_account = &balance_calculator::recalculate_account;
  fixups.occurrence_dates = &occurrence_generator::occurrence_dates;
  return fixups;
}

}  // namespace quillora::services::migration_fixups
