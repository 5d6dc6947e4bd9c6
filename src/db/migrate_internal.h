// Pieces of the migration runner that tests drive directly.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "db/migrate.h"

namespace quillora::db::internal {

// run_migrations, stopping after the first `step_count` steps of migrations()
// (all of them when step_count is at least their number). The schema
// additions run only when step_count covers every step. `today` is the
// local date "%Y-%m-%d" that the step-003 fix-up measures from.
Result<void> run_migrations_through(const Database& db, const MigrationFixups& fixups, size_t step_count,
                                    std::string_view today);

// Applies `additions` in one transaction, skipping a column addition whose
// column is already there.
Result<void> apply_schema_additions(const Database& db, std::span<const SchemaAddition> additions);

}  // namespace quillora::db::internal
