// The QIF export document: the category list, the securities, every account
// with its register (splits, transfers, check numbers, statuses), the trades,
// history-less holdings and cash of investment accounts, and one price per
// security; lines ended by CR LF, encoded as Windows-1252.
//
// Values are written so that they read back as they were stored:
//   (1) money from whole cents (times 100, rounded half away from zero), so
//       "-0.00" never appears;
//   (2) quantities and prices correctly rounded to 6 and 8 decimals, then
//       trimmed of trailing zeros;
//   (3) a value that is not finite is written as 0 (and logged);
//   (4) every text value has its C0 controls and DEL replaced by spaces, so
//       no stored text can start a line, a record or an account of its own.
//
// The value helpers are shared with the TXF export. All functions are pure
// except build_qif_export, which reads the ledger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.h"
#include "services/export_file/export_file.h"
#include "services/export_file/qif_export_data.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::export_file {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::export_file";

// ---- Values ----

// Every character as one byte: below U+0100 the byte of the same value, the 27
// characters Windows-1252 places in 0x80..0x9F their byte there, anything else
// (and a byte that is not well-formed UTF-8) "?".
std::string encode_windows_1252(std::string_view utf8);

// Without trailing "0" and then "." when the text holds a "."; unchanged otherwise.
std::string trim_decimal_zeros(std::string_view text);

// "%Y-%m-%d" as "%m/%d/%Y"; a text that is no such date comes back unchanged.
std::string format_us_date(std::string_view text);

// Two decimals from whole cents: "-12.50", "1234.00", "0.00".
std::string format_money(double value);
// Six decimals, trimmed: "10.5", "100", "0.125".
std::string format_quantity(double value);
// Eight decimals, trimmed.
std::string format_price(double value);

// `text` with U+0000..U+001F and U+007F replaced by spaces.
std::string clean_text(std::string_view text);

// ---- The document ----

struct QifExport {
  std::string document;  // UTF-8 from write_qif_document, Windows-1252 from build_qif_export
  QifExportSummary summary;
};

// The document of a loaded ledger, as UTF-8.
QifExport write_qif_document(const QifExportData& data);

// load_qif_export_data on one reader, then the document encoded as Windows-1252.
// Database error from the read; nothing is written anywhere.
Result<QifExport> build_qif_export(const db::Database& db);

}  // namespace quillora::services::export_file
