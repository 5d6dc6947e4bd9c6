// The schema steps of a ledger and the runner that brings a ledger up to this
// build's schema when it is opened.
//
// A ledger's schema version is the set of step names recorded in its
// `_migrations` table; there is no separate number. Each step runs once, in
// its own transaction together with its `_migrations` row, so a ledger holds
// exactly the result of the steps it records. Steps are never edited once
// released: a change is a new step.
//
// Once every step is recorded, the runner also applies the schema additions:
// statements safe to run on every open (an index IF NOT EXISTS, a column added
// only where missing) that record no `_migrations` row, so the list of steps,
// the forward-skew check and older builds see the ledger as before.
//
// The runner also refuses a ledger that a newer build changed incompatibly
// (a recorded step this build does not know, flagged breaking) and leaves it
// untouched; a newer build's compatible steps only give a warning.
//
// Two steps carry data fix-ups that need domain services (balance
// recalculation, occurrence dates). Those live above this layer, so the
// caller hands them in as MigrationFixups.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::db {

class Database;

// One step: its name ("001_initial_schema" ...) and its SQL batch.
struct Migration {
  std::string_view name;
  std::string_view sql;
};

// The 31 steps of this build, in the order they run.
std::span<const Migration> migrations();

// One schema addition. With `column` set, `sql` runs only when `table` lacks
// that column (SQLite has no ADD COLUMN IF NOT EXISTS); otherwise `sql` must
// be idempotent itself. Names used here are never used by a numbered step.
struct SchemaAddition {
  std::string_view table;
  std::string_view column;
  std::string_view sql;
};

// This build's schema additions, in the order they run.
std::span<const SchemaAddition> schema_additions();

// True when `name` is on this build's list of steps that an older build may
// still open (an exact text comparison). Every step of this build is on it.
bool is_non_breaking_migration(std::string_view name);

// One `_migrations` row as read back.
struct AppliedMigration {
  std::string name;
  bool breaking = false;
};

// How the steps recorded in a ledger compare with the steps this build knows.
struct ForwardSkew {
  enum class Kind {
    kNone,         // every recorded step is known
    kNonBreaking,  // unknown steps, none breaking: open with a warning
    kBreaking,     // at least one unknown breaking step: refuse
  };
  Kind kind = Kind::kNone;
  // The unknown names in the order read; for kBreaking only the breaking ones.
  std::vector<std::string> unknown;

  bool operator==(const ForwardSkew&) const = default;
};

// The domain services the fix-ups of steps 003 and 015 call.
struct MigrationFixups {
  // Recomputes one account's balances; takes the writer lock itself, so it is
  // only called while the runner holds no lock.
  std::function<Result<void>(const Database&, int64_t account_id)> recalculate_account;
  // The occurrence dates of a schedule inside [window_start, window_end],
  // ascending (see services::occurrence_generator::occurrence_dates).
  std::function<std::vector<std::string>(std::string_view start_date, std::optional<std::string_view> end_date,
                                         std::string_view frequency, int32_t interval_count,
                                         std::optional<int32_t> day_of_month, std::optional<int32_t> day_of_week,
                                         std::string_view window_start, std::string_view window_end)>
      occurrence_dates;
};

// Brings the ledger to this build's schema. Runs on the writer while the
// Database is not yet shared (before the readers are added, or at least
// before any other thread can reach it).
//
// Outcomes:
//  - ok: every step of this build is recorded and every schema addition is
//    in place (nothing logged when nothing was missing);
//  - Message error with the refusal sentence: the ledger carries a breaking
//    step this build does not know; nothing was changed besides creating
//    `_migrations` and its `breaking` column where missing;
//  - Database error: a step failed; its transaction was rolled back, earlier
//    steps of this run stay applied, and the next open continues from it;
//    no schema addition was run. Or the schema additions failed: all of them
//    were rolled back together, every step stays recorded;
//  - Internal error: step 020 could not widen the account types, or the
//    integrity check after it failed (that step stays recorded).
// A failed step-003 fix-up rolls back step 003 with it. A failed step-015
// recalculation of one account is logged and the others go on.
Result<void> run_migrations(const Database& db, const MigrationFixups& fixups);

// Classifies the recorded steps this build does not know. Also used after a
// successful open to remember the non-breaking names for the user.
Result<ForwardSkew> check_forward_skew(const Database& db);

// The refusal sentence for a ledger with an unknown breaking step.
std::string breaking_skew_message();

}  // namespace quillora::db
