// The CSV reader of the file import: finds the layout of a bank's CSV export
// (delimiter, header line, the date, amount or debit/credit, payee, memo,
// category, check number, type and account columns, day order, whether
// amounts carry their signs) and turns its rows into import rows.
//
// What it could not decide for certain it reports as notices, plain
// sentences the import screen shows before anything is imported. Rows that
// cannot be read are skipped and counted; the file fails as a whole only when
// it is empty, has no recognisable header, or yields no row. The log gives the
// line numbers of skipped rows, never their cells.
//
// A line ends at CR LF, LF or a lone CR; a field that opens with a double
// quote runs on over line ends up to its closing quote (a memo with line
// breaks reads back whole). Rows are walked twice, keeping only the cells of
// the mapped columns, so memory follows the rows read, not the file's width.
//
// Thread safety: pure functions; any thread, several at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/import/file_import/import_preview.h"
#include "services/import/file_import/import_qif.h"

namespace quillora::services::csv_parser {

inline constexpr std::string_view kLogTarget = "quillora_lib::services::csv_parser";

// Lines examined for a header, per delimiter (blank lines not counted).
inline constexpr int kHeaderSearchLines = 25;

struct ParsedCsv {
  std::vector<file_import::ParsedQifTransaction> transactions;  // file order
  std::optional<std::string> account_name;                     // a CSV file names no account
  std::string account_type = "Bank";
  std::vector<std::string> notices;  // in the order raised: type column, day order, accounts, skipped, all positive
  file_import::AmountColumnShape amount_shape;
};

// The rows of `text` (already decoded; a leading byte-order mark is dropped),
// or "Parse error: " with "CSV file is empty", the header message or
// "No valid transactions found in CSV", followed, when rows were there and
// none could be read, by the first one's reason: " (line 2: Missing date)".
Result<ParsedCsv> parse_csv(std::string_view text);

// The fields of one record: double quotes open and close quoted sections (two
// in a row inside one stand for one, line ends inside one are kept), the
// delimiter ends a field outside them. Fields are not trimmed; every record
// gives at least one field.
std::vector<std::string> split_csv_record(std::string_view line, char delimiter);

// A signed amount: "(12.50)", "12-" and "−7" are negative; currency signs and
// letters drop out; "," and "." are told apart as thousands or decimal
// separators by their positions ("1.234,56" and "1,234.56" are both 1234.56,
// "12,5" is 12.5). Fails with "Invalid amount '{}'" or
// "Invalid amount '{}': invalid float literal".
Result<double> parse_csv_amount(std::string_view text);

// "YYYY-MM-DD" of a year-month-day text ("2024-3-7" gives "2024-03-07"),
// years 1900 to 2099, when it names a calendar date; nothing otherwise.
std::optional<std::string> parse_iso_date(std::string_view text);

}  // namespace quillora::services::csv_parser
