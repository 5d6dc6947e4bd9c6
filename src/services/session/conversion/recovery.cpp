/*
 * Works out how far a stopped encryption change got from the files beside the ledger, then
 * finishes it, undoes it or reports it. assess_interrupted_change only looks and sorts what it
 * finds into a case; recover_interrupted_change runs that assessment again on each call and acts
 * on the case. settle_interrupted_change turns the result into log lines, a recovery note and,
 * when a verified change could not be installed, the interrupted mark. No state is kept between
 * calls: the files on disk are the whole record, so changing a step's file order changes what a
 * later assessment concludes.
 */
#include "services/session/conversion/recovery.h"

#include <fmt/format.h>

#include "db/database.h"
#include "logging/log.h"
#include "services/app/app_config/app_config.h"
#include "services/session/conversion/conversion.h"
#include "services/session/conversion/marker.h"
#include "services/session/conversion/paths.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "state/migration.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;
using Assessment = ChangeAssessment::Kind;
using Outcome = RecoveryOutcome::Kind;

std::string quoted(const fs::path& p) { return "\"" + path_to_string(p) + "\""; }

std::string_view presence(bool present) { return present ? "present" : "missing"; }

// The message becomes the recovery note in settle_interrupted_change, so it has to make sense to
// the user on its own.
ChangeAssessment ambiguous(std::string message) {
  ChangeAssessment a;
  a.kind = Assessment::kAmbiguous;
  a.message = std::move(message);
  return a;
}

// Called without debris when there is no ledger; leftovers are listed only when a ledger stands
// beside them.
ChangeAssessment nothing(std::vector<fs::path> debris = {}) {
  ChangeAssessment a;
  a.kind = Assessment::kNothing;
  a.debris = std::move(debris);
  return a;
}

// The marker vouches for the copy, so the copy's presence is tested first. While the copy is
// there, the ledger flag is ignored: the stop may have come before or after the plaintext ledger
// was moved aside, and both cases roll forward.
Result<ChangeAssessment> assess_verified(const MigrationPaths& paths, bool ledger, bool copy, bool key_file) {
  if (copy) {
    if (key_file) return ChangeAssessment{Assessment::kRollForward, {}, {}, {}};
    return ambiguous(fmt::format(
        "{} says {} was checked and is ready to take the place of {}, but {} is not there. Finishing would install "
        "a database nothing can ever open, so Quillora has left everything alone.",
        path_to_string(paths.marker_path), path_to_string(paths.copy_path), path_to_string(paths.ledger_path),
        path_to_string(paths.ledger_key_file)));
  }
  // With the copy gone, a ledger that has its key file and no plaintext header is taken as the
  // installed copy, so only the marker is stale. A plaintext header here contradicts the marker
  // and falls through to the ambiguous answer.
  if (ledger && key_file) {
    const std::vector<unsigned char> header = QTRY(db_envelope::read_header(paths.ledger_path));
    if (!is_plaintext_header(header)) return ChangeAssessment{Assessment::kClearMarker, {}, {}, {}};
  }
  // The copy is reported with a fixed false because the branch above has already returned whenever
  // it exists.
  return ambiguous(fmt::format(
      "{} is present but the files it describes are not: {} {}, {} {}, {} {}. Quillora will not guess. Nothing has "
      "been changed or deleted.",
      path_to_string(paths.marker_path), path_to_string(paths.ledger_path), presence(ledger),
      path_to_string(paths.copy_path), presence(false), path_to_string(paths.ledger_key_file), presence(key_file)));
}

// Without a marker nothing vouches for the copy. Beside an existing ledger it is mere debris;
// without a ledger it serves as evidence that a change was under way.
Result<ChangeAssessment> assess_without_marker(const MigrationPaths& paths, bool ledger, bool copy) {
  if (ledger) {
    std::vector<fs::path> debris;
    for (const fs::path& p : debris_paths(paths)) {
      if (QTRY(path_exists(p))) debris.push_back(p);
    }
    return nothing(std::move(debris));
  }
  // The ledger is missing. A kept plaintext copy alone may be old, so it is restored only when an
  // encrypted copy under construction is there too; otherwise it is just logged. The list is
  // sorted, so back() picks the newest.
  const std::vector<fs::path> kept = QTRY(list_plaintext_copies(paths.ledger_path));
  if (kept.empty()) return nothing();
  if (copy) return ChangeAssessment{Assessment::kRollBack, {}, kept.back(), {}};
  logging::warn(kLogTarget,
                "No ledger at this path, and the plaintext copy an earlier encryption change kept is beside it. "
                "Nothing has been restored: there is no evidence a migration was in flight here. live={} retained={}",
                paths.ledger_path, kept.back());
  return nothing();
}

}  // namespace

// Two leftovers a and b give Nothing { debris: ["a", "b"] }; the separator is left out only while
// the list is still empty.
std::string debug_text(const RecoveryOutcome& outcome) {
  switch (outcome.kind) {
    case Outcome::kNothing: {
      std::string list;
      for (const fs::path& p : outcome.debris) list += (list.empty() ? "" : ", ") + quoted(p);
      return "Nothing { debris: [" + list + "] }";
    }
    case Outcome::kRolledForward:
      return "RolledForward { retained: " + (outcome.retained ? "Some(" + quoted(*outcome.retained) + ")" : "None") +
             " }";
    case Outcome::kRolledBack: return "RolledBack { from: " + quoted(outcome.from) + " }";
    case Outcome::kClearedMarker: return "ClearedMarker";
    case Outcome::kAmbiguous: return "Ambiguous(\"" + outcome.message + "\")";
  }
  return "Nothing";
}

// A file whose existence cannot be checked ends the assessment with an error. Treating it as
// absent could turn a roll forward into a roll back.
Result<ChangeAssessment> assess_interrupted_change(const fs::path& ledger_path) {
  const MigrationPaths paths = migration_paths(ledger_path);
  const bool ledger = QTRY(path_exists(paths.ledger_path));
  const bool copy = QTRY(path_exists(paths.copy_path));
  const bool key_file = QTRY(path_exists(paths.ledger_key_file));
  switch (QTRY(read_verified_marker(paths))) {
    // A marker that exists but is not a verified one outranks everything else, even when the
    // ledger, copy and key file would together suggest an answer.
    case MarkerState::kPresent:
      return ambiguous(fmt::format(
          "{} is not a file Quillora wrote, or is damaged. It normally exists only for a fraction of a second, so "
          "something interrupted an update Quillora was making to this ledger. Nothing has been changed or deleted.",
          path_to_string(paths.marker_path)));
    case MarkerState::kVerified: return assess_verified(paths, ledger, copy, key_file);
    case MarkerState::kAbsent: break;
  }
  return assess_without_marker(paths, ledger, copy);
}

Result<RecoveryOutcome> recover_interrupted_change(const fs::path& ledger_path) {
  const ChangeAssessment assessment = QTRY(assess_interrupted_change(ledger_path));
  const MigrationPaths paths = migration_paths(ledger_path);
  RecoveryOutcome outcome;
  switch (assessment.kind) {
    case Assessment::kNothing:
      if (!assessment.debris.empty()) {
        logging::warn(kLogTarget,
                      "An earlier encryption attempt left files behind; the ledger itself is untouched count={} first={}",
                      assessment.debris.size(), assessment.debris.front());
      }
      // Debris is reported and left where it is, because the ledger is usable without touching it.
      outcome.kind = Outcome::kNothing;
      outcome.debris = assessment.debris;
      return outcome;
    case Assessment::kRollForward:
      // On failure this returns before the log line and the outcome are written, and
      // settle_interrupted_change then asks whether the change is still pending.
      outcome.retained = QTRY(finish_verified_change(paths));
      logging::warn(kLogTarget,
                    "Finished an encryption change that was interrupted after it had been verified live={} retained={}",
                    paths.ledger_path, outcome.retained.value_or(fs::path()));
      outcome.kind = Outcome::kRolledForward;
      return outcome;
    case Assessment::kRollBack:
      // The move refuses a taken name, so a ledger that appeared since the assessment makes this
      // fail instead of being overwritten. The encrypted copy stays; the next assessment finds a
      // ledger without a marker and lists that copy as debris.
      QTRY(move_file(assessment.from, paths.ledger_path));
      logging::warn(kLogTarget, "Restored the plaintext ledger an interrupted encryption change had moved aside from={} to={}",
                    assessment.from, paths.ledger_path);
      outcome.kind = Outcome::kRolledBack;
      outcome.from = assessment.from;
      return outcome;
    case Assessment::kClearMarker:
      // Should the marker survive, the next run meets the same files and comes to this case again.
      remove_migration_marker(paths.marker_path);
      logging::info(kLogTarget, "Cleared the marker of an encryption change that had already completed live={}",
                    paths.ledger_path);
      outcome.kind = Outcome::kClearedMarker;
      return outcome;
    case Assessment::kAmbiguous:
      outcome.kind = Outcome::kAmbiguous;
      outcome.message = assessment.message;
      return outcome;
  }
  return outcome;
}

// Doubt counts as pending, since a wrong yes only keeps the ledger closed while a wrong no could
// let it be opened ahead of the install. An unreadable marker with a visible copy gives true; the
// same marker with the copy known to be absent gives false.
bool verified_change_pending(const fs::path& ledger_path) {
  const MigrationPaths paths = migration_paths(ledger_path);
  auto marker = read_verified_marker(paths);
  if (marker.ok() && *marker != MarkerState::kVerified) return false;
  auto copy = path_exists(paths.copy_path);
  return !copy.ok() || *copy;
}

void settle_interrupted_change(state::Migration& migration, const fs::path& ledger_path) {
  auto outcome = recover_interrupted_change(ledger_path);
  if (!outcome.ok()) {
    logging::error(kLogTarget, "Could not check for an interrupted encryption change error={}", outcome.error());
    migration.set_recovery_note(outcome.error().display());
    // Asked only after a failure. If no verified change waits, the failure leaves a note but does
    // not mark the migration interrupted.
    if (verified_change_pending(ledger_path)) {
      logging::warn(kLogTarget,
                    "A verified encryption change is still waiting to be installed here; the ledger stays closed for "
                    "this session path={}",
                    ledger_path);
      migration.mark_interrupted();
    }
    return;
  }
  switch (outcome->kind) {
    case Outcome::kNothing: return;
    // Ambiguity sets the note alone; the interrupted mark is reserved for failures with a verified
    // change pending.
    case Outcome::kAmbiguous:
      logging::error(kLogTarget, "Refusing to guess at an interrupted encryption change detail={}",
                     logging::error_text(outcome->message));
      migration.set_recovery_note(outcome->message);
      return;
    // Covers the three outcomes that acted on the files: rolled forward, rolled back and marker
    // cleared.
    default:
      logging::info(kLogTarget, "Settled an interrupted encryption change outcome={}",
                    logging::kind(debug_text(*outcome)));
      return;
  }
}

void settle_interrupted_change_at_start(state::Migration& migration) {
  auto path = app_config::resolve_db_path();
  if (!path.ok()) {
    logging::warn(kLogTarget, "Could not resolve the database path to check for an interrupted encryption change error={}",
                  path.error());
    return;
  }
  settle_interrupted_change(migration, *path);
}

}  // namespace quillora::services::conversion
