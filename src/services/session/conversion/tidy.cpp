/*
 * Deletes what earlier conversions left beside a ledger, in two passes with different proof.
 * Moved-aside debris is recognised by name alone and swept first; plaintext copies go only after
 * the ledger itself is confirmed to be encrypted, free of an unfinished change and equipped with a
 * readable key file. Each copy is then inspected again on its own before it is unlinked. One
 * TidyReport is passed through the steps and collects counts and problems, so trouble with one
 * file does not stop the work on the others.
 */
#include "services/session/conversion/tidy.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "db/database.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/session/conversion/marker.h"
#include "services/session/conversion/paths.h"
#include "services/ledger_secrets/db_envelope/key_file.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;

// Both codes mean that nothing lies at the path, the second because a parent in it is not a
// folder. Callers treat this as nothing left to do, not as a problem to report.
bool is_absence(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// unlink, so that a file gone meanwhile is reported as such.
std::error_code delete_file(const fs::path& p) {
  // unlink removes a symbolic link itself, not its target. errno is read at once, before another
  // call can overwrite it.
  if (::unlink(p.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

void sweep_debris(const fs::path& ledger_path, TidyReport& report) {
  const fs::path folder = ledger_path.parent_path();
  // A bare name such as home.db has an empty parent path, so the sweep is skipped rather than run
  // on a guessed folder.
  if (folder.empty() || ledger_path.filename().empty()) return;
  const std::string stem = path_to_string(fs::path(ledger_stem(ledger_path)));
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (!is_absence(ec)) report.deferred.push_back(fmt::format("{}: {}", path_to_string(folder), ec.message()));
    return;
  }
  // A failed increment makes the iterator equal to end, so the loop stops and ec is reported below
  // it. Deletion errors use their own variable so that they cannot be mistaken for a failed
  // listing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    const std::optional<std::string> name = utf8_file_name(entry);
    if (!name || !is_debris_name(*name, stem)) continue;
    if (const std::error_code failed = delete_file(entry)) {
      report.deferred.push_back(fmt::format("{}: {}", path_to_string(entry), failed.message()));
      continue;
    }
    ++report.swept;
    logging::info(kLogTarget, "Removed debris from an earlier conversion attempt path={}", entry);
  }
  if (ec) report.deferred.push_back(fmt::format("{}: {}", path_to_string(folder), ec.message()));
}

// Whether the ledger is confirmed to be a complete encrypted ledger; any
// doubt is written into the report.
bool ledger_confirmed_encrypted(const fs::path& ledger_path, TidyReport& report) {
  auto header = db_envelope::read_header(ledger_path);
  if (!header.ok()) {
    report.deferred.push_back(
        fmt::format("Could not read {}: {}. Quillora will not tidy up around a ledger it cannot inspect.",
                    path_to_string(ledger_path), header.error().display()));
    return false;
  }
  // A plaintext ledger is an ordinary state, not a doubt, so this returns without a line in the
  // report. Its kept copies stay as they are.
  if (is_plaintext_header(*header)) return false;

  const MigrationPaths paths = migration_paths(ledger_path);
  auto still_here = [&](const fs::path& p) {
    return fmt::format("{} is still here, so Quillora has left the files beside this ledger alone.",
                       path_to_string(p));
  };
  auto marker = read_verified_marker(paths);
  if (!marker.ok()) {
    report.deferred.push_back(marker.error().display());
    return false;
  }
  // Damaged markers stop the tidying as well as verified ones. Recovery may still need the files
  // here; a kept plaintext copy is what it rolls back from.
  if (*marker != MarkerState::kAbsent) {
    report.deferred.push_back(still_here(paths.marker_path));
    return false;
  }
  auto copy = path_exists(paths.copy_path);
  if (!copy.ok()) {
    report.deferred.push_back(copy.error().display());
    return false;
  }
  if (*copy) {
    report.deferred.push_back(still_here(paths.copy_path));
    return false;
  }
  // The key file is read, not just looked for: without a usable one the encrypted ledger may not
  // open, and the plaintext copy could be the last readable data.
  auto key_file = db_envelope::read_key_file(paths.ledger_key_file);
  if (!key_file.ok()) {
    report.deferred.push_back(
        fmt::format("{} is missing or unreadable ({}), so Quillora has left the files beside this ledger alone.",
                    path_to_string(paths.ledger_key_file), key_file.error().display()));
    return false;
  }
  return true;
}

// Every test must pass before the unlink, and a failed or unclear one keeps the file. The tests
// run again for each candidate because the list says only what the names looked like.
void delete_plaintext_copy(const fs::path& candidate, const std::vector<std::string>& keep_paths,
                           TidyReport& report) {
  const std::string text = path_to_string(candidate);
  std::error_code ec;
  (void)fs::symlink_status(candidate, ec);
  if (ec) {
    if (!is_absence(ec)) {
      report.deferred.push_back(fmt::format(
          "Could not check {}: {}. Quillora will not delete a file it cannot see.", text, ec.message()));
    }
    return;
  }
  auto header = db_envelope::read_header(candidate);
  if (!header.ok()) {
    report.deferred.push_back(fmt::format("Could not read {}: {}. Quillora will not delete a file it cannot inspect.",
                                          text, header.error().display()));
    return;
  }
  if (!is_plaintext_header(*header)) return;  // only plaintext SQLite files go

  auto key_file = path_exists(db_envelope::key_file_path(candidate));
  // A check that fails counts as a key file being present, so the copy is kept.
  if (!key_file.ok() || *key_file) return;  // a plaintext file with a key file beside it stays

  const fs::path canonical = fs::canonical(candidate, ec);
  if (ec) {
    report.deferred.push_back(
        fmt::format("Could not resolve {}: {}. Quillora will not delete a file it cannot place.", text, ec.message()));
    return;
  }
  if (is_kept_path(text, canonical, keep_paths)) return;

  if (const std::error_code failed = delete_file(candidate)) {
    if (!is_absence(failed)) report.deferred.push_back(fmt::format("{}: {}", text, failed.message()));
    return;
  }
  ++report.originals;
  logging::info(kLogTarget, "Removed a plaintext copy left by an earlier conversion path={}", candidate);
}

}  // namespace

// With stem home, the name Home.migrating.db-wal.replaced-STAMP is lowered, loses the prefix
// home.migrating.db, and leaves -wal.replaced-STAMP, which matches the -wal lead. The whole
// remainder must parse as a stamp, so extra text after it makes the name no match.
bool is_debris_name(std::string_view name, std::string_view ledger_stem_text) {
  const std::string lowered = platform::to_lower(name);
  const std::string prefix = platform::to_lower(ledger_stem_text) + ".migrating.db";
  // compare shortens its range for a name shorter than the prefix and reports a difference, so the
  // substr below starts within the string.
  if (lowered.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string_view rest = std::string_view(lowered).substr(prefix.size());
  // A moved-aside key file (".keyenv") is never debris: key files are not
  // deleted, whoever's they were.
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string lead = std::string(suffix) + ".replaced-";
    if (rest.size() > lead.size() && rest.compare(0, lead.size(), lead) == 0 &&
        parse_moved_aside_stamp(rest.substr(lead.size()))) {
      return true;
    }
  }
  return false;
}

bool is_kept_path(const std::string& candidate_text, const fs::path& candidate_canonical,
                  const std::vector<std::string>& keep_paths) {
  for (const std::string& kept : keep_paths) {
    // The text match comes first because it needs no file system and holds even when the kept path
    // cannot be resolved. equivalent catches other spellings and links; an error there, such as a
    // kept file that no longer exists, moves on to the next entry.
    if (kept == candidate_text) return true;
    std::error_code ec;
    if (fs::equivalent(fs::path(kept), candidate_canonical, ec) && !ec) return true;
  }
  return false;
}

TidyReport tidy_conversion_leftovers(const fs::path& ledger_path, const std::optional<fs::path>& retained,
                                     const std::vector<std::string>& keep_paths) {
  TidyReport report;
  sweep_debris(ledger_path, report);
  if (!ledger_confirmed_encrypted(ledger_path, report)) return report;

  std::vector<fs::path> candidates;
  // A retained copy beside the ledger may turn up again in the listing. Its second visit finds the
  // file gone and returns quietly, so originals rises by 1, not 2.
  if (retained) candidates.push_back(*retained);
  auto listed = list_plaintext_copies(ledger_path);
  if (listed.ok()) {
    candidates.insert(candidates.end(), listed->begin(), listed->end());
  } else {
    // A failed listing is noted, but the retained copy is still handled.
    report.deferred.push_back(listed.error().display());
  }
  for (const fs::path& candidate : candidates) delete_plaintext_copy(candidate, keep_paths, report);
  return report;
}

}  // namespace quillora::services::conversion
