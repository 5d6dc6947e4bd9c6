// The verified marker beside a ledger being converted: while it reads
// Verified, a checked encrypted copy is waiting to take the ledger's place,
// and only finish_verified_change may resolve the files beside it.
//
// Content: "Quillora encryption migration: verified\n" then the copy's file
// name and "\n". Written with one plain write (create or truncate) and
// flushed; a torn write reads Present, which recovery refuses to guess at.
#pragma once

#include <filesystem>
#include <string>

#include "error/result.h"
#include "services/session/conversion/paths.h"

namespace quillora::services::conversion {

inline constexpr std::string_view kMarkerFirstLine = "Quillora encryption migration: verified";

enum class MarkerState {
  kAbsent,    // no file
  kVerified,  // the verified line and the copy's name (letters in any ASCII case)
  kPresent,   // any other content
};

std::string_view marker_state_name(MarkerState state);

// The marker's text for these paths.
std::string marker_text(const MigrationPaths& paths);

// Absent, Verified or Present; a read failure (or text that is not UTF-8) is
// the Message "Could not read ... cannot read.".
Result<MarkerState> read_verified_marker(const MigrationPaths& paths);

// Writes the marker and flushes it and its folder. Message "Could not write {}: {}".
Result<void> write_verified_marker(const MigrationPaths& paths);

// Deletes the marker; a missing one counts as removed, any other failure only
// logs a warning.
void remove_migration_marker(const std::filesystem::path& marker_path);

}  // namespace quillora::services::conversion
