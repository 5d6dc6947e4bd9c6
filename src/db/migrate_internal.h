// Pieces of the migration runner that tests drive directly.
#pragma once

#include <cstddef>
#include <string_view>

#include "db/migrate.h"

namespace quillora::db::internal {

// run_migrations, stopping after the first `step_count` steps of migrations()
// (all of them when step_count is at least their number). `today` is the
// local date "%Y-%m-%d" that the step-003 fix-up measures from.
Result<void> run_migrations_through(const Database& db, const MigrationFixups& fixups, size_t step_count,
                                    std::string_view today);

}  // namespace quillora::db::internal
