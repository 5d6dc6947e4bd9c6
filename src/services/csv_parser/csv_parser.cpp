/*
 * Turns the text of a CSV export into transactions with ISO dates and signed amounts, plus notices
 * about guesses made and rows skipped. It finds the header near the top, trying comma and then
 * semicolon, and maps columns by alias. Before converting, it scans all rows to settle the day
 * order and whether a type column supplies the signs, since a single row often cannot tell. Rows
 * then convert one by one: a bad row is skipped and reported, and the parse fails only when there
 * are no lines, no header or no row that converts.
 */
#include "services/csv_parser/csv_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "db/money.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/import_text/import_text.h"
#include "services/transactions/validation.h"

namespace quillora::services::csv_parser {
namespace {

using import_qif::ParsedQifTransaction;

constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212

// Header aliases per role, in priority order.
constexpr std::array<std::string_view, 8> kDateAliases = {
    "date", "posted date", "posting date", "trans date", "transaction date", "run date", "activity date",
    "settlement date"};
constexpr std::array<std::string_view, 5> kAmountAliases = {"amount", "transaction amount", "sum", "value",
                                                            "amount ($)"};
constexpr std::array<std::string_view, 6> kDebitAliases = {"debit",  "payment", "withdrawal",
                                                           "charge", "expense", "outflow"};
constexpr std::array<std::string_view, 4> kCreditAliases = {"credit", "deposit", "income", "inflow"};
// Order matters: a file with both a "description" and an "action" column takes the payee from the
// description.
constexpr std::array<std::string_view, 7> kPayeeAliases = {"payee",   "description",        "name",  "merchant",
                                                           "details", "memo/description", "action"};
constexpr std::array<std::string_view, 5> kMemoAliases = {"memo", "notes", "note", "reference", "additional info"};
constexpr std::array<std::string_view, 1> kCategoryAliases = {"category"};
constexpr std::array<std::string_view, 6> kCheckAliases = {"check", "check #", "check number",
                                                           "cheque", "ref",     "reference number"};
constexpr std::array<std::string_view, 1> kTypeAliases = {"transaction type"};
constexpr std::array<std::string_view, 2> kAccountAliases = {"account name", "account"};

struct AmountColumns {
  bool split = false;
  size_t single = 0;  // when !split
  size_t debit = 0;   // when split
  size_t credit = 0;
};

// Zero-based positions in a split record. Only the date and an amount layout are required; an
// absent optional column leaves its field empty in each transaction.
struct CsvColumns {
  size_t date = 0;
  AmountColumns amount;
  std::optional<size_t> payee, memo, category, check_number, type, account;
};

struct CsvRow {
  size_t line = 0;  // 1-based, counting every line of the file
  std::vector<std::string> fields;
};

// Alias order outranks column order: for the header "value,amount" the second column is chosen,
// because "amount" comes first in the list. Matching is exact, so aliases must be in lower case
// like the fields they are compared with.
template <size_t N>
std::optional<size_t> find_column(const std::vector<std::string>& fields, const std::array<std::string_view, N>& aliases) {
  for (std::string_view alias : aliases) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == alias) return i;
    }
  }
  return std::nullopt;
}

// The columns of a candidate header line (fields trimmed and lower-cased), or
// nothing when it has no date column or no amount layout.
std::optional<CsvColumns> find_columns(const std::vector<std::string>& fields) {
  auto date = find_column(fields, kDateAliases);
  if (!date) return std::nullopt;
  CsvColumns c;
  c.date = *date;
  // A single amount column wins over a debit and credit pair, and half of a pair is not enough to
  // make the line a header.
  if (auto amount = find_column(fields, kAmountAliases)) {
    c.amount.single = *amount;
  } else {
    auto debit = find_column(fields, kDebitAliases);
    auto credit = find_column(fields, kCreditAliases);
    if (!debit || !credit) return std::nullopt;
    c.amount = {true, 0, *debit, *credit};
  }
  c.payee = find_column(fields, kPayeeAliases);
  c.memo = find_column(fields, kMemoAliases);
  c.category = find_column(fields, kCategoryAliases);
  c.check_number = find_column(fields, kCheckAliases);
  c.type = find_column(fields, kTypeAliases);
  c.account = find_column(fields, kAccountAliases);
  return c;
}

std::string amount_columns_debug(const AmountColumns& a) {
  return a.split ? fmt::format("Split {{ debit: {}, credit: {} }}", a.debit, a.credit)
                 : fmt::format("Single({})", a.single);
}

// The trimmed cell, or nothing beyond the row's last field.
std::optional<std::string_view> cell(const CsvRow& row, std::optional<size_t> column) {
  if (!column || *column >= row.fields.size()) return std::nullopt;
  // The view points into the row's own field, so the row must outlive it.
  return platform::trim_white_space(row.fields[*column]);
}

// The trimmed cell when it is not empty.
std::optional<std::string> text_cell(const CsvRow& row, std::optional<size_t> column) {
  auto c = cell(row, column);
  if (!c || c->empty()) return std::nullopt;
  return std::string(*c);
}

// ASCII digits with an optional leading "+", at most `max`.
std::optional<uint32_t> parse_unsigned(std::string_view s, uint32_t max) {
  // from_chars takes no leading "+", so it is removed first; the digit check then refuses "++5",
  // "-5" and "5a".
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The range is checked before narrowing, so 256 fails against a limit of 0xFF and cannot wrap to
  // 0.
  if (ec != std::errc() || value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

struct DateParts {
  uint32_t year = 0, month = 0, day = 0;
};

std::string format_date(const DateParts& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

// Year-month-day in range (1900..2099, 1..12, 1..31), not checked against the
// calendar: the shape the day-order scan passes over.
std::optional<DateParts> iso_date_parts(std::string_view text) {
  auto parts = import_text::collect_split_parts(text, '-');
  if (parts.size() != 3) return std::nullopt;
  auto y = parse_unsigned(parts[0], 0xFFFF);
  auto m = parse_unsigned(parts[1], 0xFF);
  auto d = parse_unsigned(parts[2], 0xFF);
  if (!y || !m || !d || *y < 1900 || *y > 2099 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return DateParts{*y, *m, *d};
}

// The slash is looked for first, so a text that holds both marks is split at its slashes.
std::optional<char> date_separator(std::string_view t) {
  if (t.find('/') != std::string_view::npos) return '/';
  if (t.find('-') != std::string_view::npos) return '-';
  return std::nullopt;
}

// Tries ISO first, then three numbers in the order chosen for the whole file: "3/4/24" is
// 2024-03-04 when day_first is false and 2024-04-03 when it is true.
Result<std::string> parse_row_date(std::string_view t, bool day_first) {
  // An impossible date such as 2024-02-31 falls through to the general path and fails there,
  // because 2024 is over the 0xFF limit for the first number.
  if (auto iso = parse_iso_date(t)) return *iso;
  auto unrecognized = [&] { return AppError::parse(fmt::format("Unrecognized date format: '{}'", t)); };
  auto sep = date_separator(t);
  if (!sep) return unrecognized();
  auto parts = import_text::collect_split_parts(t, *sep);
  if (parts.size() != 3) return unrecognized();
  auto first = parse_unsigned(parts[0], 0xFF);
  auto second = parse_unsigned(parts[1], 0xFF);
  if (!first || !second) return unrecognized();
  DateParts d;
  d.month = day_first ? *second : *first;
  d.day = day_first ? *first : *second;
  std::string_view year = parts[2];
  size_t year_chars = platform::utf8_scalar_count(year);
  if (year_chars == 0) return unrecognized();
  // The length of the year text picks the rule, not its value: "24" becomes 2024, but "0024" is
  // read as the year 24 and refused.
  if (year_chars <= 2) {
    auto v = parse_unsigned(year, 0xFF);
    if (!v) return unrecognized();
    // Two-digit years turn at 50: 49 gives 2049 and 50 gives 1950.
    d.year = *v < 50 ? 2000 + *v : 1900 + *v;
  } else {
    auto v = parse_unsigned(year, 0xFFFF);
    if (!v || *v < 1900 || *v > 2099) return unrecognized();
    d.year = *v;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return unrecognized();
  std::string date = format_date(d);
  // The ranges above allow day 31 in every month, so the date is also checked against the
  // calendar.
  if (!transactions::is_calendar_date(date)) return unrecognized();
  return date;
}

// A usable debit or credit magnitude; a cell that does not read counts as empty.
std::optional<double> split_magnitude(const CsvRow& row, size_t column) {
  auto c = cell(row, column);
  if (!c || c->empty()) return std::nullopt;
  auto v = parse_csv_amount(*c);
  // A value within 0.001 of zero counts as empty, so a debit of "0.00" lets convert_row go on to
  // the credit column. The cell's own sign is dropped because the column gives the direction.
  if (!v.ok() || !(std::fabs(*v) > 0.001)) return std::nullopt;
  return std::fabs(*v);
}

// Decisions made once for the whole file and then applied to each row.
struct Layout {
  CsvColumns columns;
  bool sign_from_type = false;
  bool day_first = false;
};

// Builds one transaction or says why the row cannot be used. A date and a usable amount are
// required; payee, memo, category and check number may be absent.
Result<ParsedQifTransaction> convert_row(const CsvRow& row, const Layout& layout) {
  const CsvColumns& c = layout.columns;
  ParsedQifTransaction tx;
  auto date_cell = cell(row, c.date);
  if (!date_cell || date_cell->empty()) return AppError::parse("Missing date");
  tx.date = QTRY(parse_row_date(*date_cell, layout.day_first));
  if (!c.amount.split) {
    auto amount_cell = cell(row, c.amount.single);
    if (!amount_cell || amount_cell->empty()) return AppError::parse("Missing amount");
    double amount = QTRY(parse_csv_amount(*amount_cell));
    if (layout.sign_from_type) {
      std::string type = platform::to_lower(cell(row, c.type).value_or(""));
      // A row with an empty type matches neither word and keeps its amount as written.
      if (type == "debit") amount = -std::fabs(amount);
      if (type == "credit") amount = std::fabs(amount);
    }
    tx.amount = amount;
  } else if (auto debit = split_magnitude(row, c.amount.debit)) {
    // Debit is tried first, so a row with a usable value in both columns becomes money out and its
    // credit is not read.
    tx.amount = -*debit;
  } else if (auto credit = split_magnitude(row, c.amount.credit)) {
    tx.amount = *credit;
  } else {
    return AppError::parse("Row has no debit or credit value");
  }
  tx.payee = text_cell(row, c.payee);
  tx.memo = text_cell(row, c.memo);
  tx.category = text_cell(row, c.category);
  tx.check_number = text_cell(row, c.check_number);
  // Every converted row is marked cleared; no column of the file feeds this field.
  tx.cleared = "cleared";
  return tx;
}

const char* plural(size_t n) { return n == 1 ? "" : "s"; }

// The mark may stand anywhere, so "(12.50)", "12.50-" and a leading U+2212 minus all count as
// signed.
bool has_sign_mark(std::string_view amount) {
  return amount.find('-') != std::string_view::npos || amount.find('(') != std::string_view::npos ||
         amount.find(kMinusSign) != std::string_view::npos;
}

// Signs from a "debit"/"credit" type column, when the amounts carry none.
bool sign_from_type_column(const std::vector<CsvRow>& rows, const CsvColumns& c, std::vector<std::string>& notices) {
  // In a split layout the column already gives the direction, so a type column has nothing to add.
  if (c.amount.split || !c.type) return false;
  size_t debits = 0, credits = 0;
  for (const auto& row : rows) {
    std::string type = platform::to_lower(cell(row, c.type).value_or(""));
    if (type.empty()) continue;
    if (type == "debit") {
      ++debits;
    } else if (type == "credit") {
      ++credits;
    } else {
      // A single other value, such as "fee", means the column is not purely a debit/credit marker,
      // so it is ignored for the whole file.
      return false;
    }
  }
  if (debits == 0 && credits == 0) return false;
  // One signed amount is enough to keep the whole file as written, because applying the types
  // would replace the signs already there.
  bool signed_amounts = std::any_of(rows.begin(), rows.end(), [&](const CsvRow& row) {
    auto a = cell(row, c.amount.single);
    return a && !a->empty() && has_sign_mark(*a);
  });
  if (signed_amounts) {
    notices.emplace_back(
        "A transaction-type column was found, but the amounts already include signs (minus or parentheses), so "
        "signs were taken from the amounts and the type column was ignored.");
    return false;
  }
  notices.push_back(fmt::format(
      "Amounts in this file had no signs, so the Transaction Type column was used to set them: {} debit{} became "
      "money out and {} credit{} became money in.",
      debits, plural(debits), credits, plural(credits)));
  return true;
}

// Day-first when any non-ISO date's first number is 13 to 31.
bool dates_are_day_first(const std::vector<CsvRow>& rows, size_t date_column, std::vector<std::string>& notices) {
  bool any_read = false;
  bool any_high_second = false;
  for (const auto& row : rows) {
    auto t = cell(row, date_column);
    // ISO dates read the same under either order, so they give no evidence.
    if (!t || t->empty() || iso_date_parts(*t)) continue;
    auto sep = date_separator(*t);
    if (!sep) continue;
    auto parts = import_text::collect_split_parts(*t, *sep);
    if (parts.size() != 3) continue;
    auto first = parse_unsigned(parts[0], 0xFFFFFFFF);
    auto second = parse_unsigned(parts[1], 0xFFFFFFFF);
    if (!first || !second) continue;
    any_read = true;
    // A second number of 13 to 31 can only be a day. It points to month-first order, so the
    // ambiguity notice is left out.
    if (*second >= 13 && *second <= 31) any_high_second = true;
    // One date such as 25/03/2024 settles the order for the whole file, and the scan stops.
    if (*first >= 13 && *first <= 31) return true;
  }
  if (any_read && !any_high_second) {
    notices.emplace_back(
        "Dates are ambiguous (every day is 12 or lower), so they were read as US month/day order. If this export "
        "uses day/month order, the month and day may be swapped -- check a date you recognise.");
  }
  return false;
}

void note_several_accounts(const std::vector<CsvRow>& rows, std::optional<size_t> column,
                           std::vector<std::string>& notices) {
  if (!column) return;
  // Names stay in order of first appearance and are compared with case, so "Checking" and
  // "checking" count as two accounts.
  std::vector<std::string> names;
  for (const auto& row : rows) {
    auto name = text_cell(row, column);
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
  }
  if (names.size() > 1) {
    notices.push_back(fmt::format(
        "This file lists {} accounts ({}). All rows will import into the one account you choose. To keep them "
        "separate, export one file per account.",
        names.size(), fmt::join(names, ", ")));
  }
}

struct HeaderLine {
  size_t index = 0;  // into the lines
  char delimiter = ',';
  CsvColumns columns;
};

// The whole search window is tried with commas before semicolons, so a comma header lower down
// wins over a semicolon header above it. Lines before the header are passed over.
std::optional<HeaderLine> find_header(const std::vector<std::string_view>& lines) {
  for (char delimiter : {',', ';'}) {
    int examined = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Blank lines do not use up the kHeaderSearchLines allowance.
      if (platform::is_blank(lines[i])) continue;
      if (++examined > kHeaderSearchLines) break;
      auto fields = import_text::lowercase_fields(split_csv_record(lines[i], delimiter));
      if (auto columns = find_columns(fields)) return HeaderLine{i, delimiter, *columns};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<ParsedCsv> parse_csv(std::string_view text) {
  text = import_text::drop_byte_order_mark(text);
  const auto lines = import_text::collect_lines(text);
  if (lines.empty()) return AppError::parse("CSV file is empty");
  auto header = find_header(lines);
  if (!header) {
    return AppError::parse(fmt::format(
        "Could not find a header row (looked for 'Date' plus 'Amount' or 'Debit'/'Credit' columns in the first {} "
        "non-empty lines)",
        kHeaderSearchLines));
  }
  const CsvColumns& columns = header->columns;
  logging::debug(kLogTarget, "CSV columns detected header_line={} delimiter={} date_col={} amount_col={} payee_col={}",
                 header->index + 1, logging::kind(std::string(1, header->delimiter)), columns.date,
                 logging::kind(amount_columns_debug(columns.amount)),
                 logging::kind(columns.payee ? fmt::format("Some({})", *columns.payee) : std::string("None")));

  std::vector<CsvRow> rows;
  for (size_t i = header->index + 1; i < lines.size(); ++i) {
    std::string_view line = platform::trim_white_space(lines[i]);
    if (line.empty()) continue;
    rows.push_back({i + 1, split_csv_record(line, header->delimiter)});
  }

  ParsedCsv out;
  Layout layout{columns};
  // These scans must finish before any row is converted, because convert_row reads the settled
  // layout. Their notices therefore come before those about skipped rows and all-positive amounts.
  layout.sign_from_type = sign_from_type_column(rows, columns, out.notices);
  layout.day_first = dates_are_day_first(rows, columns.date, out.notices);
  note_several_accounts(rows, columns.account, out.notices);

  size_t skipped = 0;
  std::vector<std::string> skip_messages;
  for (const auto& row : rows) {
    auto tx = convert_row(row, layout);
    if (tx.ok()) {
      out.transactions.push_back(std::move(tx).value());
      continue;
    }
    // The error quotes the cell, so only the line number goes to the log.
    logging::warn(kLogTarget, "Skipping CSV row line={}", row.line);
    ++skipped;
    // Only the first three reasons are quoted; the notice ends in "..." when more rows were
    // skipped.
    if (skip_messages.size() < 3) skip_messages.push_back(fmt::format("line {}: {}", row.line, tx.error().display()));
  }
  const size_t parsed = out.transactions.size();
  if (parsed == 0) return AppError::parse("No valid transactions found in CSV");
  if (skipped > 0) {
    logging::warn(kLogTarget, "CSV import skipped some rows skipped={} parsed={}", skipped, parsed);
    out.notices.push_back(fmt::format("{} row{} could not be read and {} skipped (not imported). {}{}", skipped,
                                      plural(skipped), skipped == 1 ? "was" : "were", fmt::join(skip_messages, "; "),
                                      skipped > 3 ? "; ..." : ""));
  }
  // The amount can be dereferenced because convert_row sets it on each path that succeeds. The
  // -0.001 tolerance counts zero and tiny negatives as non-negative.
  const size_t non_negative = std::count_if(out.transactions.begin(), out.transactions.end(),
                                            [](const ParsedQifTransaction& t) { return *t.amount >= -0.001; });
  const bool single_as_written = !columns.amount.split && !layout.sign_from_type;
  // The warning needs at least six rows and not one negative. It is left out when signs came from
  // split columns or the type column, since a missing minus would not matter there.
  if (single_as_written && parsed >= 6 && non_negative == parsed) {
    out.notices.emplace_back(
        "Every amount in this file is positive, so all rows will import as money IN. If this file lists spending, the "
        "export may have dropped the minus signs -- check the totals before importing.");
  }
  out.amount_shape.signs_as_written = single_as_written;
  // A strict majority: 3 of 6 compares 6 > 6 and is false, while 4 of 6 compares 8 > 6 and is
  // true.
  out.amount_shape.majority_non_negative = 2 * non_negative > parsed;
  logging::debug(kLogTarget, "Parsed CSV transactions count={} skipped={}", parsed, skipped);
  return out;
}

// Walks the line once with a flag for being inside quotes. Delimiters inside quotes are text, a
// doubled quote there gives one quote, and the enclosing quotes are dropped, so "Smith, J",5 gives
// the fields Smith, J and 5.
std::vector<std::string> split_csv_record(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (quoted) {
      if (ch != '"') {
        current += ch;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (ch == '"') {
      // Quoting may open in the middle of a field, and a quote that is never closed runs to the
      // end of the line.
      quoted = true;
    } else if (ch == delimiter) {
      fields.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // built.
      current.clear();
    } else {
      current += ch;
    }
  }
  // The last field has no delimiter after it and is added here. "a," therefore gives two fields,
  // the second empty, and an empty line gives one empty field.
  fields.push_back(std::move(current));
  return fields;
}

// A digit followed at once by "e" or "E" and an exponent ("1.5E+06"): the
// filters below would keep only "1.506" of it.
bool has_exponent(std::string_view t) {
  // The bounds keep both neighbours of t[i] inside the text. A currency code is not mistaken for
  // an exponent: in "12EUR" the E is followed by U, not by a digit.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if ((t[i] != 'e' && t[i] != 'E') || !(t[i - 1] >= '0' && t[i - 1] <= '9')) continue;
    size_t j = i + 1;
    if (t[j] == '+' || t[j] == '-') ++j;
    if (j < t.size() && t[j] >= '0' && t[j] <= '9') return true;
  }
  return false;
}

Result<double> parse_csv_amount(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  if (has_exponent(t)) return AppError::parse(fmt::format("Invalid amount '{}': exponent not read", text));
  // The sign is noted before filtering and applied at the end, so the number in between is parsed
  // as a magnitude: "(12.50)" is read as 12.5 and returned as -12.5.
  const bool negative = has_sign_mark(t);
  const std::string number = import_text::keep_number_chars(import_text::settle_decimal_mark(t));
  // A cell with no digits, such as "N/A", leaves nothing to parse and is refused here.
  if (number.empty() || number == ".") return AppError::parse(fmt::format("Invalid amount '{}'", text));
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports too large and too small with the same code and stores no value, so the
  // digits have to tell them apart. A tiny fraction becomes 0 and is not refused as unreadable.
  if (ec == std::errc::result_out_of_range) {
    // Past the double range: infinite when a digit before the point is not 0, else too small to tell from 0.
    std::string_view whole = std::string_view(number).substr(0, number.find('.'));
    value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != number.data() + number.size()) {
    // Parsing must reach the end of the filtered text; if it stops early, for example at a second
    // point, the part already read is not accepted.
    return AppError::parse(fmt::format("Invalid amount '{}': invalid float literal", text));
  }
  // The magnitude is checked before the sign is applied, so money in and money out have the same
  // limit.
  if (!db::within_money_bound(value)) return AppError::parse(fmt::format("Invalid amount '{}': out of range", text));
  return negative ? -value : value;
}

// Stricter than iso_date_parts: 2024-02-31 has the ISO shape there, so the day-order scan skips
// it, but it gives nothing here.
std::optional<std::string> parse_iso_date(std::string_view text) {
  auto parts = iso_date_parts(text);
  if (!parts) return std::nullopt;
  std::string date = format_date(*parts);
  if (!transactions::is_calendar_date(date)) return std::nullopt;
  return date;
}

}  // namespace quillora::services::csv_parser
