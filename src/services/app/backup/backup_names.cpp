/*
 * Turns a ledger path into the stem its backups share, and takes listed file names apart again.
 * Recognition has two independent halves: split_backup_name checks the extension and stamp, while
 * belongs_to_ledger checks the prefix, so a caller needs both to accept a file as a ledger's
 * backup.
 */
#include "services/app/backup/backup_names.h"

#include "platform/text.h"

namespace quillora::services::backup {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only s is lowered, so the suffix must be passed in lower case already.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && ascii_lower(s.substr(s.size() - suffix.size())) == suffix;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string backup_stem(const std::filesystem::path& ledger_path) {
  const std::string stem = ledger_path.filename().empty() ? std::string() : ledger_path.stem().native();
  if (stem.empty() || stem == ":memory:" || !platform::is_valid_utf8(stem)) return std::string(kDefaultStem);
  return stem;
}

bool has_backup_stamp(std::string_view base) {
  if (base.size() < 16) return false;
  // The tail's dashes sit at indexes 0 and 9, its digits at 1 to 8 and 10 to 15. Nothing checks
  // that they form a real date.
  const std::string_view tail = base.substr(base.size() - 16);
  if (tail[0] != '-' || tail[9] != '-') return false;
  for (size_t i = 1; i < 16; ++i) {
    if (i == 9) continue;
    if (!is_digit(tail[i])) return false;
  }
  return true;
}

std::optional<std::pair<std::string, BackupKind>> split_backup_name(std::string_view name) {
  std::optional<std::pair<std::string, BackupKind>> out;
  if (ends_with_ci(name, ".zip")) {
    out.emplace(std::string(name.substr(0, name.size() - 4)), BackupKind::kArchive);
  } else if (ends_with_ci(name, ".db")) {
    out.emplace(std::string(name.substr(0, name.size() - 3)), BackupKind::kPlainCopy);
  }
  // An extension alone is not enough: "notes.zip" yields the base "notes", which has no stamp, so
  // the result becomes empty.
  if (out && !has_backup_stamp(out->first)) out.reset();
  return out;
}

bool is_backup_of(std::string_view name, std::string_view stem) {
  return platform::to_lower(name).starts_with(platform::to_lower(stem) + "-");
}

bool belongs_to_ledger(std::string_view name, std::string_view stem) {
  if (is_backup_of(name, stem)) return true;
  const std::string lower = platform::to_lower(name);
  return lower.starts_with("quillora-") || lower.starts_with("marrowbook-");
}

}  // namespace quillora::services::backup
