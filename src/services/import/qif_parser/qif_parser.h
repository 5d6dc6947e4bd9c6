// The QIF parser: a whole QIF file's text to its account sections with their
// transactions, its category definitions, its security prices and a warning
// for each price line it had to skip.
//
// It is lenient: a field it cannot read is logged (by line number only, never
// the value) and left empty, a line it does not understand is passed over,
// and the file fails as a whole only when it yields neither an account
// section nor a category definition. Dates that name no calendar day are
// refused, dates are read month-first unless the file says or shows
// otherwise (qif_day_order), and an amount may use a decimal comma
// ("1.234,56", "-12,50"). A line ends at CR LF, LF or a lone CR.
//
// Thread safety: pure functions of their input; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "services/import/file_import/import_qif.h"

namespace quillora::services::qif_parser {

inline constexpr std::string_view kLogTarget = "quillora_lib::services::qif_parser";

using file_import::ParsedQifTransaction;
using file_import::QifCategoryDef;
using file_import::QifPrice;

// One account section of the file.
struct QifAccount {
  std::optional<std::string> name;  // the account block in force when the section began
  std::string account_type;         // the type word, ASCII lower case ("bank", "invst", ...)
  std::vector<ParsedQifTransaction> transactions;
};

struct QifParseResult {
  std::vector<QifAccount> accounts;
  std::vector<QifPrice> prices;
  std::vector<std::string> price_warnings;  // one sentence per skipped price line
  std::vector<QifCategoryDef> categories;
  std::vector<std::string> notices;  // how the file was read (its day order)
};

// Which number of a date comes first.
enum class DayOrder { kMonthFirst, kDayFirst };

// The file's contents, or a "Parse error: " naming why the file as a whole
// could not be read: "No transactions or categories found in this QIF file"
// (headers but nothing kept), "This doesn't look like a QIF file. No !Type or
// !Account sections were found" (no line begins with "!"). A leading
// byte-order mark is dropped first, so it cannot hide the first header.
Result<QifParseResult> parse_qif(std::string_view text);

// A field read from a line: its value, or the reason there is none.
template <class T>
struct FieldRead {
  std::optional<T> value;
  std::string error;  // empty when `value` is set
};

// A number of a transaction line, or the reason it is not one. White space and
// "$" are dropped; "," and "." are settled as thousands or decimal marks the
// way the CSV amounts are; "(12.50)" and "12.50-" are negative.
FieldRead<double> parse_qif_number(std::string_view text);

// A date as "YYYY-MM-DD" ("1/ 5'24", "12/31/1999", "10.18.23", "1-5-24", or
// already ISO), or the reason it is not one: "Unrecognized date format: {}",
// "month parse: {}", "day parse: {}", "year parse: {}", "Invalid date: {}"
// (also for a day the month does not have). "/", "'", "." and "-" separate
// the parts, read month first or, with kDayFirst, day first.
FieldRead<std::string> parse_qif_date(std::string_view text, DayOrder order = DayOrder::kMonthFirst);

// The day order of a file's dates: a "!Option:DMY" line reads it day-first
// and "!Option:MDY" month-first (the last such line wins); otherwise it is
// day-first when some D line of a transaction section has a first number of
// 13 to 31 and none a second number of 13 to 31 (YYYY-MM-DD dates left out).
// `ambiguous` is set when no date told the order and the file is read
// month-first for want of one.
DayOrder qif_day_order(std::string_view text, bool* ambiguous = nullptr);

}  // namespace quillora::services::qif_parser
