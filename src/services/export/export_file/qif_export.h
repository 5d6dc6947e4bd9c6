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
// except write_qif_export, which reads the ledger.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "services/export/export_file/export_file.h"
#include "services/export/export_file/qif_export_data.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::export_file {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::export_file";

// ---- Values ----

// Every character as one byte: below U+0100 the byte of the same value, the 27
// characters Windows-1252 places in 0x80..0x9F their byte there, anything else
// (and a byte that is not well-formed UTF-8) "?".
std::string encode_windows_1252(std::string_view utf8);
// The same, appended to `out`.
void append_windows_1252(std::string& out, std::string_view utf8);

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

// Takes the document's bytes (Windows-1252) in order, a part at a time; an
// error stops the writing and is the writer's answer.
using QifSink = std::function<Result<void>(std::string_view part)>;

// The whole ledger's document, written to `sink` as the ledger is read,
// inside one read transaction on `conn`: the registers a row at a time, so
// no register is ever held whole. Answers the four counts. Database error
// from a read, or the sink's error; what `sink` took by then is no document.
Result<QifExportSummary> write_qif_export(db::Connection& conn, const QifSink& sink);

}  // namespace quillora::services::export_file
