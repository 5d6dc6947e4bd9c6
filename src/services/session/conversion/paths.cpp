/*
 * Derives the names of the files that a conversion keeps beside a ledger, and supplies the checks
 * and moves that its other steps use on them. The copy, the marker and the kept plaintext copies
 * are named from ledger_stem and sit in the ledger's folder, where a rename can exchange them.
 * Nothing is remembered between calls; the disk is looked at afresh. A check that cannot be made
 * comes back as an error, not as a missing file.
 */
#include "services/session/conversion/paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "db/database.h"
#include "logging/log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/ledger_secrets/db_envelope/key_file.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;

constexpr auto kMoveRetryDelay = std::chrono::milliseconds(100);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text, so callers have to check the length themselves.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

// A path through something that is not a folder cannot exist either, so both codes count as
// absence.
bool is_absence(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

// books.db gives books, and a.b.db gives a.b. A name whose only dot comes first, such as .books,
// stays whole; ".." is caught early because cutting at its last dot would leave ".".
std::string ledger_stem(const fs::path& ledger_path) {
  const std::string name = ledger_path.filename().native();
  if (name.empty() || name == "..") return name;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

fs::path sibling_path(const fs::path& ledger_path, std::string_view suffix) {
  const std::string name = ledger_stem(ledger_path) + std::string(suffix);
  const fs::path folder = ledger_path.parent_path();
  return folder.empty() ? fs::path(name) : folder / name;
}

// For /data/books.db the copy is /data/books.migrating.db, its key file adds .keyenv to that, and
// the marker is /data/books.migrating.verified.
MigrationPaths migration_paths(const fs::path& ledger_path) {
  MigrationPaths paths;
  paths.ledger_path = ledger_path;
  paths.ledger_key_file = db_envelope::key_file_path(ledger_path);
  paths.copy_path = sibling_path(ledger_path, ".migrating.db");
  paths.copy_key_file = with_suffix(paths.copy_path, ".keyenv");
  paths.marker_path = sibling_path(ledger_path, ".migrating.verified");
  return paths;
}

std::array<fs::path, 5> debris_paths(const MigrationPaths& paths) {
  return {paths.copy_path, with_suffix(paths.copy_path, "-wal"), with_suffix(paths.copy_path, "-shm"),
          with_suffix(paths.copy_path, "-journal"), paths.copy_key_file};
}

// Accepts 12345678-123456, optionally followed by a dash and at least one more digit, as in
// 12345678-123456-7. Only the shape is checked, so 99999999-999999 passes too.
bool parse_moved_aside_stamp(std::string_view text) {
  if (text.size() < 15) return false;
  if (!all_digits(text.substr(0, 8)) || text[8] != '-' || !all_digits(text.substr(9, 6))) return false;
  if (text.size() == 15) return true;
  return text[15] == '-' && text.size() > 16 && all_digits(text.substr(16));
}

// The part of the clock below one second, from 0 to 999999999, not the full time since the epoch.
long long clock_nanoseconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return ns < 0 ? 0 : ns % 1000000000LL;
}

std::optional<std::string> utf8_file_name(const fs::path& path) {
  std::string name = path.filename().native();
  if (!platform::is_valid_utf8(name)) return std::nullopt;
  return name;
}

Result<bool> path_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing; it would block a
  // move to that name just the same.
  const auto st = fs::symlink_status(path, ec);
  if (ec && !is_absence(ec)) {
    return AppError::message(
        fmt::format("Could not check {}: {}. Quillora will not act on a half-finished update it cannot see.",
                    path_to_string(path), ec.message()));
  }
  return !ec && st.type() != fs::file_type::not_found;
}

Result<void> ensure_no_sidecars(const fs::path& database_path) {
  for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path sidecar = with_suffix(database_path, suffix);
    if (QTRY(path_exists(sidecar))) {
      return AppError::message(fmt::format(
          "{} still has {} beside it, which means something else has the file open: antivirus, a cloud-sync "
          "client, or another copy of Quillora. Close them and try again.",
          path_to_string(database_path), path_to_string(sidecar)));
    }
  }
  return error::ok();
}

Result<void> sync_parent(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return platform::sync_dir(folder);
}

Result<void> move_file(const fs::path& from, const fs::path& to) {
  std::error_code ec = platform::rename_no_replace(from, to);
  // A taken name is returned at once, since the caller has to pick another; other failures get one
  // more try after 100 ms.
  if (ec && ec != std::errc::file_exists) {
    logging::warn(kLogTarget, "Move blocked; retrying once from={} to={} error={}", from, to, ec);
    std::this_thread::sleep_for(kMoveRetryDelay);
    ec = platform::rename_no_replace(from, to);
  }
  if (ec) {
    return AppError::message(
        fmt::format("Could not move {} to {}: {}", path_to_string(from), path_to_string(to), ec.message()));
  }
  // The rename has already happened, so a failed flush is logged and the move still counts as
  // done.
  if (auto synced = sync_parent(to); !synced.ok()) {
    logging::warn(kLogTarget, "Could not flush the folder after a move path={} error={}", to, synced.error());
  }
  return error::ok();
}

Result<std::vector<fs::path>> list_plaintext_copies(const fs::path& ledger_path) {
  std::vector<fs::path> found;
  const fs::path folder = ledger_path.parent_path();
  if (folder.empty() || ledger_path.filename().empty()) return found;
  const std::string prefix = platform::to_lower(path_to_string(fs::path(ledger_stem(ledger_path)))) + ".pre-encryption-";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (is_absence(ec)) return found;
    return AppError::io(ec);
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return AppError::io(ec);
    const std::optional<std::string> name = utf8_file_name(it->path());
    if (!name) continue;
    const std::string lowered = platform::to_lower(*name);
    // The length check keeps the prefix and ".db" from overlapping and the subtraction below from
    // wrapping around.
    if (lowered.size() < prefix.size() + 3 || lowered.compare(0, prefix.size(), prefix) != 0) continue;
    if (lowered.compare(lowered.size() - 3, 3, ".db") != 0) continue;
    if (!parse_moved_aside_stamp(std::string_view(lowered).substr(prefix.size(), lowered.size() - prefix.size() - 3))) {
      continue;
    }
    found.push_back(it->path());
  }
  // A failed increment turns the iterator into the end one, which leaves the loop; this is where
  // that error is caught.
  if (ec) return AppError::io(ec);
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  return found;
}

bool is_plaintext_header(const std::vector<unsigned char>& header) {
  return header.size() == db::kPlaintextHeader.size() &&
         std::equal(header.begin(), header.end(), db::kPlaintextHeader.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

}  // namespace quillora::services::conversion
