// The preview of a QIF file: its accounts with their rows and totals, its
// prices and their warnings, and its categories compared with the ledger's,
// so the import screen can offer to map or create what is missing. Only
// reads the ledger.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/import/file_import/import_preview.h"
#include "services/import/qif_parser/qif_parser.h"

namespace quillora::services::file_import {

inline constexpr std::string_view kQifLogTarget = "quillora_lib::commands::import_qif";

// The preview of a parsed file against the ledger's active categories by
// full path (category_full_paths, kActiveOnly):
//   unmappedCategories  each distinct category text of the rows and their
//                       splits, in order of first use, that is not exactly a
//                       ledger path; empty texts and "[Account]" transfers
//                       are left out;
//   newCategories       the file's definitions, first of each trimmed and
//                       lower-cased path, whose path the ledger lacks when case
//                       and outer spaces are ignored; existingCategoryCount
//                       counts the others;
//   taxRelevantCategories the trimmed paths of the definitions marked
//                       tax-related, each once.
// notices stay empty and a QIF preview has no amount column shape.
file_import::ImportPreview qif_preview(std::string file_name, qif_parser::QifParseResult parsed,
                                       const std::map<std::string, std::int64_t>& ledger_paths);

// The command: decodes the bytes (UTF-8, else Windows-1252), parses them and
// only then reads the ledger's categories, so a file that is not QIF is
// refused with the parser's error even while no ledger is open.
Result<file_import::ImportPreview> parse_qif_bytes(db::LazyDatabase ledger, const std::string& file_name,
                                                   const std::vector<std::uint8_t>& bytes);

}  // namespace quillora::services::file_import
