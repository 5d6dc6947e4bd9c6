// Tidying up beside a ledger after a successful unlock: debris an earlier
// attempt moved aside is deleted, and kept plaintext copies are deleted once
// the ledger beside them is confirmed to be a complete encrypted ledger (no
// plaintext header, no marker, no copy under construction, a readable key
// file). A plaintext copy with a key file beside it, one that is not a
// plaintext SQLite file, and any path the user keeps in the recent files are
// never deleted; nor is a key file moved aside under ".replaced-".
//
// Never fails: every problem becomes a line of the report, and the next
// unlock tries again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillora::services::conversion {

struct TidyReport {
  std::vector<std::string> deferred;  // one text per problem, in the order met
  uint64_t swept = 0;                 // debris files deleted
  uint64_t originals = 0;             // plaintext copies deleted
};

// Whether `name` is a moved-aside name of a conversion's debris for the
// ledger with this stem: stem ".migrating.db", optionally "-wal", "-shm",
// "-journal" or ".keyenv", then ".replaced-" and a stamp (any letter case).
bool is_debris_name(std::string_view name, std::string_view ledger_stem);

// True when a kept text names the candidate exactly, or names the same file
// (device and inode).
bool is_kept_path(const std::string& candidate_text, const std::filesystem::path& candidate_canonical,
                  const std::vector<std::string>& keep_paths);

TidyReport tidy_conversion_leftovers(const std::filesystem::path& ledger_path,
                                     const std::optional<std::filesystem::path>& retained,
                                     const std::vector<std::string>& keep_paths);

}  // namespace quillora::services::conversion
