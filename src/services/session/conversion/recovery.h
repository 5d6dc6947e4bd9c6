// Settling a conversion that a stop interrupted. The files beside the ledger
// say how far it got: the change is finished (a verified copy and its key
// file wait), undone (the plaintext ledger was moved aside and the copy never
// took its place), a stale marker is cleared, leftovers are reported, or,
// when the files contradict each other, nothing is touched and the reason
// becomes the application state's recovery note.
//
// Thread safety: runs on the calling thread (the setup hook at start-up, a
// command thread before it opens a ledger); writes the migration slot only
// through its own locks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/result.h"

namespace quillora::state {
class Migration;
}

namespace quillora::services::conversion {

struct ChangeAssessment {
  enum class Kind { kNothing, kRollForward, kRollBack, kClearMarker, kAmbiguous };
  Kind kind = Kind::kNothing;
  std::vector<std::filesystem::path> debris;  // kNothing: leftovers that exist
  std::filesystem::path from;                 // kRollBack: the kept plaintext copy
  std::string message;                        // kAmbiguous
};

struct RecoveryOutcome {
  enum class Kind { kNothing, kRolledForward, kRolledBack, kClearedMarker, kAmbiguous };
  Kind kind = Kind::kNothing;
  std::vector<std::filesystem::path> debris;        // kNothing
  std::optional<std::filesystem::path> retained;    // kRolledForward
  std::filesystem::path from;                       // kRolledBack
  std::string message;                              // kAmbiguous
};

// The variant's name with its fields: `Nothing { debris: [..] }`,
// `RolledForward { retained: .. }`, `RolledBack { from: .. }`,
// `Ambiguous(..)`, `ClearedMarker`.
std::string debug_text(const RecoveryOutcome& outcome);

// Reads only.
Result<ChangeAssessment> assess_interrupted_change(const std::filesystem::path& ledger_path);
// Acts on the assessment.
Result<RecoveryOutcome> recover_interrupted_change(const std::filesystem::path& ledger_path);
// A verified marker (or one that cannot be read) and a copy (or one that
// cannot be seen): a change waits to be installed. Never fails.
bool verified_change_pending(const std::filesystem::path& ledger_path);

// Recovers and records the result: logs every outcome; an ambiguous one or a
// failure becomes the recovery note, and a failure with a verified change
// still pending marks the migration interrupted. Never fails its caller.
void settle_interrupted_change(state::Migration& migration, const std::filesystem::path& ledger_path);

// At start-up (the setup hook): settles the ledger the configuration points
// to. A path that cannot be resolved is only logged.
void settle_interrupted_change_at_start(state::Migration& migration);

}  // namespace quillora::services::conversion
