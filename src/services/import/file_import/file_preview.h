// The previews of CSV and OFX/QFX files: the bytes the page read from the
// chosen file become an ImportPreview, and nothing is written. Both parse
// before anything else, so a file that does not parse reports its own error
// even with no ledger open; the CSV preview then reads the ledger's active
// category paths, the OFX preview reads no ledger at all.
//
// Bytes that are not valid UTF-8 are read as Windows-1252, so decoding never
// fails. The log names the file and its size, never its content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/lazy_database.h"
#include "error/result.h"
#include "services/import/file_import/import_preview.h"
#include "services/import/ofx/parser.h"

namespace quillora::services::file_import {

inline constexpr std::string_view kFileLogTarget = "quillora_lib::commands::import_file";

// One account of type "Bank" without a name: the rows, notices and amount
// shape of the CSV reader, and the row categories that are not the full path
// of an active ledger category (compared exactly; case and spaces count), in
// order of first appearance. Parse errors come back unchanged; a closed
// ledger answers "Not initialized: Database not open" after a good parse.
Result<ImportPreview> parse_csv_bytes(db::LazyDatabase ledger, const std::string& file_name,
                                      const std::vector<std::uint8_t>& bytes);

// One "Bank" account per distinct ACCTID with rows, in order of first
// appearance (so two accounts' rows are never offered as one), or one empty
// account under the file's last ACCTID when no statement has a row; the
// notices say what the file held that is not offered. The ledger handle is
// never used: the command works with no ledger open.
Result<ImportPreview> parse_ofx_file_bytes(db::LazyDatabase ledger, const std::string& file_name,
                                           const std::vector<std::uint8_t>& bytes);

// The preview rows of OFX transactions, in order: payee = NAME, else a copy of
// MEMO; "cleared"; the FITID; no category, splits or investment fields.
std::vector<ParsedQifTransaction> ofx_preview_rows(const std::vector<ofx::OfxTransaction>& transactions);

// The preview accounts of a statement, as parse_ofx_file_bytes answers them.
std::vector<ImportPreviewAccount> ofx_preview_accounts(const ofx::OfxStatement& statement);

// In this order: the bank's error status, a skipped investment statement,
// the transactions opened and not offered (for want of a date, an amount or a
// FITID, or cut off), a text that ends inside a statement.
std::vector<std::string> ofx_preview_notices(const ofx::OfxStatement& statement);

// The distinct categories of `rows` (first appearance) that are not in
// `known_paths`, compared exactly.
std::vector<std::string> unmapped_category_names(const std::vector<ParsedQifTransaction>& rows,
                                                 const std::vector<std::string>& known_paths);

}  // namespace quillora::services::file_import
