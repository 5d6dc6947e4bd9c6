/*
 * Writes, reads and removes the small text file that says a checked copy is waiting to replace the
 * ledger. marker_text fixes the content that write_verified_marker stores, and
 * read_verified_marker accepts the same two lines with some slack in letter case and line ends.
 * Anything else readable counts as present but not verified, and an unreadable file is an error,
 * so a doubtful marker does not pass for an absent one.
 */
#include "services/session/conversion/marker.h"

#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <system_error>
#include <vector>

#include "db/database.h"
#include "logging/log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/app/backup/backup_names.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;

std::error_code last_error() { return {errno, std::generic_category()}; }

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return backup::ascii_lower(a) == backup::ascii_lower(b);
}

// Drops one carriage return, so a marker saved with CRLF line ends still matches.
std::string_view without_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

AppError could_not_read(const fs::path& marker, const std::string& why) {
  return AppError::message(
      fmt::format("Could not read {}: {}. Quillora will not act on a half-finished update it cannot read.",
                  path_to_string(marker), why));
}

}  // namespace

std::string_view marker_state_name(MarkerState state) {
  switch (state) {
    case MarkerState::kAbsent: return "Absent";
    case MarkerState::kVerified: return "Verified";
    case MarkerState::kPresent: return "Present";
  }
  return "Present";
}

std::string marker_text(const MigrationPaths& paths) {
  return std::string(kMarkerFirstLine) + "\n" + paths.copy_path.filename().native() + "\n";
}

Result<MarkerState> read_verified_marker(const MigrationPaths& paths) {
  std::FILE* f = std::fopen(paths.marker_path.c_str(), "rb");
  if (f == nullptr) {
    // errno is taken before any other call can overwrite it. Only a missing file means absent; a
    // denied open, say, is an error.
    const std::error_code ec = last_error();
    if (ec == std::errc::no_such_file_or_directory) return MarkerState::kAbsent;
    return could_not_read(paths.marker_path, ec.message());
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    text.append(buf, n);
    // A short read means end of file or a failure, and ferror below tells which.
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose can change it. fread need not set errno, so a zero falls back to EIO
  // instead of a message that reports success.
  const int saved = errno;
  std::fclose(f);
  if (failed) return could_not_read(paths.marker_path, std::error_code(saved ? saved : EIO, std::generic_category()).message());
  if (!platform::is_valid_utf8(text)) return could_not_read(paths.marker_path, "stream did not contain valid UTF-8");

  const size_t first_end = text.find('\n');
  if (first_end == std::string::npos) return MarkerState::kPresent;
  if (without_line_end(std::string_view(text).substr(0, first_end)) != kMarkerFirstLine) return MarkerState::kPresent;
  std::string_view rest = std::string_view(text).substr(first_end + 1);
  if (rest.empty()) return MarkerState::kPresent;  // no second line
  // With no second line end, substr takes the rest of the text. For books.db, a name cut off at
  // "books.migr" does not match books.migrating.db and reads as present, while the full name
  // without its final newline still reads as verified.
  const size_t second_end = rest.find('\n');
  const std::string_view second = without_line_end(rest.substr(0, second_end));
  const std::string copy_name = paths.copy_path.filename().native();
  return ascii_equal_ignoring_case(second, copy_name) ? MarkerState::kVerified : MarkerState::kPresent;
}

Result<void> write_verified_marker(const MigrationPaths& paths) {
  auto failed = [&](const std::error_code& ec) {
    return AppError::message(fmt::format("Could not write {}: {}", path_to_string(paths.marker_path), ec.message()));
  };
  // Written whole through a sibling and a rename: a crash leaves the old
  // marker or the new one, and a link at the name is replaced, not followed.
  const platform::DurableWrite written = platform::write_file_durably(paths.marker_path, marker_text(paths),
                                                                        platform::kOwnerOnlyFileMode);
  if (!written.ok()) return failed(written.error);
  // The marker's whole point is to survive a power cut: an unflushed folder fails the write.
  if (written.folder) return failed(written.folder);
  return error::ok();
}

void remove_migration_marker(const fs::path& marker_path) {
  std::error_code ec;
  fs::remove(marker_path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    logging::warn(kLogTarget, "Could not remove the migration marker path={} error={}", marker_path, ec);
    return;
  }
  // The folder flush makes the removal last; without it a power cut could bring the marker back.
  if (auto synced = sync_parent(marker_path); !synced.ok()) {
    logging::warn(kLogTarget, "Could not flush the folder after removing the migration marker path={} error={}",
                  marker_path, synced.error());
  }
}

}  // namespace quillora::services::conversion
