/*
 * Decodes and parses a QIF file, then compares its categories with the ledger's to build a
 * preview. The parse result is consumed on the way: the category lists are taken from it first,
 * and only then are its accounts, prices and messages moved into the preview. Category texts on
 * rows are matched exactly, because they must be mapped as written, while definitions are matched
 * without regard to case.
 */
#include "services/import/file_import/qif_preview.h"

#include <filesystem>
#include <set>
#include <span>
#include <utility>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/import/file_import/import_categories.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::file_import {
namespace {


// Category texts of rows and splits that need a mapping, in order of first use.
std::vector<std::string> unmapped_categories(const std::vector<qif_parser::QifAccount>& accounts,
                                             const std::map<std::string, std::int64_t>& ledger_paths) {
  std::vector<std::string> out;
  // Holds views into the category texts of `accounts`, so these must not be moved or changed while
  // the set is in use.
  std::set<std::string_view> seen;
  const auto consider = [&](const std::optional<std::string>& category) {
    // A leading bracket marks a transfer to an account, which has no category to map.
    if (!category || category->empty() || category->front() == '[') return;
    // The ledger is asked first, so only unknown texts enter the set. Case counts: with "Food" in
    // the ledger, "food" is still listed.
    if (ledger_paths.contains(*category) || !seen.insert(*category).second) return;
    out.push_back(*category);
  };
  for (const qif_parser::QifAccount& account : accounts) {
    for (const ParsedQifTransaction& t : account.transactions) {
      consider(t.category);
      for (const ParsedSplit& s : t.splits) consider(s.category);
    }
  }
  return out;
}

std::vector<std::string> tax_relevant_paths(const std::vector<QifCategoryDef>& definitions) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const QifCategoryDef& d : definitions) {
    if (!d.tax_relevant) continue;
    std::string path(platform::trim_white_space(d.path));
    // Duplicates are found after trimming but with case kept, so "Tax" and " Tax" give one entry
    // while "Tax" and "tax" give two.
    if (path.empty() || !seen.insert(path).second) continue;
    out.push_back(std::move(path));
  }
  return out;
}

// Splits the definitions into those to create and the count of those the
// ledger has, comparing path keys (trimmed, lower-cased).
void compare_definitions(const std::vector<QifCategoryDef>& definitions,
                         const std::map<std::string, std::int64_t>& ledger_paths, ImportPreview& preview) {
  std::set<std::string> ledger_keys;
  for (const auto& [path, id] : ledger_paths) ledger_keys.insert(platform::to_lower(path));
  std::set<std::string> met;
  for (const QifCategoryDef& d : definitions) {
    const std::string_view trimmed = platform::trim_white_space(d.path);
    if (trimmed.empty()) continue;
    std::string key = platform::to_lower(trimmed);
    // Repeats are dropped before counting, so neither result counts a path twice. With "food" in
    // the ledger, the definitions "Food", " food" and "Rent" give a count of 1 and one new
    // category, "Rent".
    if (!met.insert(key).second) continue;
    if (ledger_keys.contains(key)) {
      ++preview.existing_category_count;
    } else {
      preview.new_categories.push_back(d);
    }
  }
}

}  // namespace

ImportPreview qif_preview(std::string file_name, qif_parser::QifParseResult parsed,
                          const std::map<std::string, std::int64_t>& ledger_paths) {
  ImportPreview preview;
  preview.file_name = std::move(file_name);
  // The three category steps must stay ahead of the loop below, which moves the names and
  // transactions out of the accounts.
  preview.unmapped_categories = unmapped_categories(parsed.accounts, ledger_paths);
  preview.tax_relevant_categories = tax_relevant_paths(parsed.categories);
  compare_definitions(parsed.categories, ledger_paths, preview);
  for (qif_parser::QifAccount& account : parsed.accounts) {
    preview.accounts.push_back(
        file_import::preview_account(std::move(account.name), std::move(account.account_type), std::move(account.transactions)));
  }
  preview.prices = std::move(parsed.prices);
  preview.price_warnings = std::move(parsed.price_warnings);
  preview.notices = std::move(parsed.notices);
  return preview;
}

Result<ImportPreview> parse_qif_bytes(db::LazyDatabase ledger, const std::string& file_name,
                                      const std::vector<std::uint8_t>& bytes) {
  logging::info(kQifLogTarget, "Parsing QIF bytes file={} bytes={}", std::filesystem::path(file_name), bytes.size());
  // The mark goes before decoding too: a file that starts with it but is not
  // valid UTF-8 further on would otherwise read it as three Windows-1252
  // characters in front of its first header.
  std::span<const std::uint8_t> body(bytes);
  // The length is tested first, so a file shorter than the mark is not read past its end. A file
  // holding only the mark leaves an empty body.
  if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) body = body.subspan(3);
  const std::string text = import_text::decode_file_bytes(body);
  // A parse failure returns here, before the ledger is touched.
  qif_parser::QifParseResult parsed = QTRY(qif_parser::parse_qif(text));
  return ledger.use([&](const db::Database& db) -> Result<ImportPreview> {
    // The connection is needed only to read the paths; the preview is built after that from
    // memory.
    const auto paths = QTRY(db::with_conn(db, [](db::Connection& conn) {
      return category_full_paths(conn, CategoryScope::kActiveOnly);
    }));
    // Moves `parsed` out of the enclosing function, so this callback can do its work only once.
    return qif_preview(file_name, std::move(parsed), paths);
  });
}

}  // namespace quillora::services::file_import
