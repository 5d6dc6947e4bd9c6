// How backup files are named and recognised. A ledger's backups share its
// stem: "<stem>-<YYYYmmdd-HHMMSS>.zip" (and, in an older form still listed
// and pruned, "<stem>-<stamp>.db" with its key file and engine companions).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillora::services::backup {

enum class BackupKind { kArchive, kPlainCopy };

// The stem used when the ledger's own gives none.
inline constexpr std::string_view kDefaultStem = "quillora";

// The ledger file's name without its last extension; "quillora" when the
// path has no name, or the stem is empty, not valid UTF-8 or ":memory:".
std::string backup_stem(const std::filesystem::path& ledger_path);

// base is at least 16 bytes and ends with "-", 8 ASCII digits, "-", 6 ASCII digits.
bool has_backup_stamp(std::string_view base);

// (base, kind) for "<base>.zip" (Archive) or "<base>.db" (PlainCopy), the
// extension in any letter case, when the base carries a stamp.
std::optional<std::pair<std::string, BackupKind>> split_backup_name(std::string_view name);

// The name, Unicode lower-cased, starts with the lower-cased stem and "-".
bool is_backup_of(std::string_view name, std::string_view stem);

// is_backup_of, or one of the two prefixes every ledger's listing accepts.
bool belongs_to_ledger(std::string_view name, std::string_view stem);

// ASCII lower case only, for extension tests.
std::string ascii_lower(std::string_view s);

}  // namespace quillora::services::backup
