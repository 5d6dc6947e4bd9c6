#include "services/import/csv_parser/csv_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "db/money.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/import/import_text/import_text.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::csv_parser {
namespace {

using file_import::ParsedQifTransaction;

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

struct CsvColumns {
  size_t date = 0;
  AmountColumns amount;
  std::optional<size_t> payee, memo, category, check_number, type, account;
};

// The cells a row is read for; a row keeps no other.
enum Role : size_t { kDate, kAmount, kDebit, kCredit, kPayee, kMemo, kCategory, kCheck, kType, kAccount, kRoles };

constexpr uint16_t kAllRoles = (1u << kRoles) - 1;
// What the layout scan and the count of convertible rows read.
constexpr uint16_t kLayoutRoles =
    (1u << kDate) | (1u << kAmount) | (1u << kDebit) | (1u << kCredit) | (1u << kType) | (1u << kAccount);

// For each column of the file, the roles among `roles` it fills (a bit per role).
std::vector<uint16_t> role_masks(const CsvColumns& c, uint16_t roles) {
  std::vector<std::pair<std::optional<size_t>, Role>> wanted = {
      {c.date, kDate},        {c.payee, kPayee},       {c.memo, kMemo},  {c.category, kCategory},
      {c.check_number, kCheck}, {c.type, kType},       {c.account, kAccount}};
  if (c.amount.split) {
    wanted.push_back({c.amount.debit, kDebit});
    wanted.push_back({c.amount.credit, kCredit});
  } else {
    wanted.push_back({c.amount.single, kAmount});
  }
  std::vector<uint16_t> masks;
  for (const auto& [column, role] : wanted) {
    if (!column || !(roles & (1u << role))) continue;
    if (masks.size() <= *column) masks.resize(*column + 1, 0);
    masks[*column] |= static_cast<uint16_t>(1u << role);
  }
  return masks;
}

// One row's mapped cells. The strings stay from row to row, so a row reuses
// the room the one before it took.
struct CsvRow {
  size_t line = 0;  // 1-based, counting every line of the file; a record's first line
  std::array<std::string, kRoles> cells;
  uint16_t present = 0;  // a bit per role; a role beyond the row's last field has none
  std::string current;   // the field being read
};

// The fields of `record` that `masks` names, each into the cells of its
// roles; the others are walked over without being kept. Quotes as in
// split_csv_record.
void split_mapped(std::string_view record, char delimiter, const std::vector<uint16_t>& masks, CsvRow& row) {
  row.present = 0;
  size_t field = 0;
  bool quoted = false;
  std::string& current = row.current;
  current.clear();
  auto wanted = [&] { return field < masks.size() && masks[field] != 0; };
  bool keep = wanted();
  auto end_field = [&] {
    if (keep) {
      const uint16_t mask = masks[field];
      for (size_t role = 0; role < kRoles; ++role) {
        if (mask & (1u << role)) row.cells[role] = current;
      }
      row.present |= mask;
      current.clear();
    }
    ++field;
    keep = wanted();
  };
  for (size_t i = 0; i < record.size(); ++i) {
    const char ch = record[i];
    if (quoted) {
      if (ch != '"') {
        if (keep) current += ch;
      } else if (i + 1 < record.size() && record[i + 1] == '"') {
        if (keep) current += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == delimiter) {
      end_field();
      if (field >= masks.size()) return;  // nothing further is wanted
    } else if (keep) {
      // A run of plain characters at once.
      size_t j = i + 1;
      while (j < record.size() && record[j] != '"' && record[j] != delimiter) ++j;
      current.append(record.substr(i, j - i));
      i = j - 1;
    }
  }
  end_field();
}

// The records of a text from `pos` on: a record is one line, or several when
// a field that opens with a double quote runs over line ends before its
// closing quote. A quote that closes nowhere before the end of the text holds
// its own line only, so one stray quote cannot swallow the rest of the file.
class RecordReader {
 public:
  RecordReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // The next record and the number of its first line; false at the end.
  bool next(std::string_view& record, size_t& line) {
    if (pos_ >= text_.size()) return false;
    line = line_;
    size_t i = pos_;
    size_t inner_lines = 0;
    size_t first_line_end = std::string_view::npos;
    bool at_field_start = true;
    bool quoted = false;
    bool spans_lines = false;
    size_t quote_at = 0;
    while (i < text_.size()) {
      const char ch = text_[i];
      if (quoted) {
        if (ch == '"') {
          if (i + 1 < text_.size() && text_[i + 1] == '"') {
            i += 2;
            continue;
          }
          quoted = false;
          ++i;
          // A quote that closes a field run over lines ends that field; one
          // followed by more text is another row's quote, not this field's end.
          if (inner_lines > 0 && i < text_.size() && text_[i] != delimiter_ && text_[i] != '\r' &&
              text_[i] != '\n') {
            i = first_line_end;
            inner_lines = 0;
            break;
          }
          continue;
        }
        if ((ch == '\r' || ch == '\n') && spans_lines) {
          if (first_line_end == std::string_view::npos) first_line_end = i;
          i += import_text::line_end_length(text_, i);
          ++inner_lines;
          continue;
        }
        if (ch == '\r' || ch == '\n') break;
        ++i;
        continue;
      }
      if (ch == '\r' || ch == '\n') break;
      if (ch == '"') {
        quoted = true;
        quote_at = i;
        spans_lines = at_field_start && (unclosed_at_ == std::string_view::npos || i > unclosed_at_);
        at_field_start = false;
      } else {
        at_field_start = ch == delimiter_;
      }
      ++i;
    }
    if (quoted && spans_lines && first_line_end != std::string_view::npos) {
      // Closed nowhere: the record is its first line, and no later quote
      // needs to look that far again.
      unclosed_at_ = quote_at;
      i = first_line_end;
      inner_lines = 0;
    }
    record = text_.substr(pos_, i - pos_);
    pos_ = i + import_text::line_end_length(text_, i);
    line_ += inner_lines + 1;
    return true;
  }

 private:
  std::string_view text_;
  char delimiter_;
  size_t pos_ = 0;
  size_t line_ = 1;
  // Where a quote was found to close nowhere. Past it every run of quotes is
  // of even length, so a later quote closes within its own run and needs no
  // look beyond its line.
  size_t unclosed_at_ = std::string_view::npos;
};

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
std::optional<std::string_view> cell(const CsvRow& row, Role role) {
  if (!(row.present & (1u << role))) return std::nullopt;
  return import_text::trim(row.cells[role]);
}

// The trimmed cell when it is not empty.
std::optional<std::string> text_cell(const CsvRow& row, Role role) {
  auto c = cell(row, role);
  if (!c || c->empty()) return std::nullopt;
  return std::string(*c);
}

// ASCII digits with an optional leading "+", at most `max`.
std::optional<uint32_t> parse_unsigned(std::string_view s, uint32_t max) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

struct DateParts {
  uint32_t year = 0, month = 0, day = 0;
};

std::string format_date(const DateParts& d) { return import_text::iso_date_text(d.year, d.month, d.day); }

// Year-month-day in range (1900..2099, 1..12, 1..31), not checked against the
// calendar: the shape the day-order scan passes over.
std::optional<DateParts> iso_date_parts(std::string_view text) {
  std::array<std::string_view, 3> parts;
  if (import_text::split_parts_into(text, '-', parts) != 3) return std::nullopt;
  auto y = parse_unsigned(parts[0], 0xFFFF);
  auto m = parse_unsigned(parts[1], 0xFF);
  auto d = parse_unsigned(parts[2], 0xFF);
  if (!y || !m || !d || *y < 1900 || *y > 2099 || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return DateParts{*y, *m, *d};
}

// "/", else "-", else "." (DD.MM.YYYY).
std::optional<char> date_separator(std::string_view t) {
  for (char sep : {'/', '-', '.'}) {
    if (t.find(sep) != std::string_view::npos) return sep;
  }
  return std::nullopt;
}

Result<std::string> parse_row_date(std::string_view t, bool day_first) {
  if (auto iso = parse_iso_date(t)) return *iso;
  auto unrecognized = [&] { return AppError::parse(fmt::format("Unrecognized date format: '{}'", t)); };
  auto sep = date_separator(t);
  if (!sep) return unrecognized();
  std::array<std::string_view, 3> parts;
  if (import_text::split_parts_into(t, *sep, parts) != 3) return unrecognized();
  auto first = parse_unsigned(parts[0], 0xFF);
  auto second = parse_unsigned(parts[1], 0xFF);
  if (!first || !second) return unrecognized();
  DateParts d;
  d.month = day_first ? *second : *first;
  d.day = day_first ? *first : *second;
  std::string_view year = parts[2];
  size_t year_chars = platform::utf8_scalar_count(year);
  if (year_chars == 0) return unrecognized();
  if (year_chars <= 2) {
    auto v = parse_unsigned(year, 0xFF);
    if (!v) return unrecognized();
    d.year = *v < 50 ? 2000 + *v : 1900 + *v;
  } else {
    auto v = parse_unsigned(year, 0xFFFF);
    if (!v || *v < 1900 || *v > 2099) return unrecognized();
    d.year = *v;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return unrecognized();
  std::string date = format_date(d);
  if (!transactions::is_calendar_date(date)) return unrecognized();
  return date;
}

// A usable debit or credit magnitude; a cell that does not read counts as empty.
std::optional<double> split_magnitude(const CsvRow& row, Role role) {
  auto c = cell(row, role);
  if (!c || c->empty()) return std::nullopt;
  auto v = parse_csv_amount(*c);
  if (!v.ok() || !(std::fabs(*v) > 0.001)) return std::nullopt;
  return std::fabs(*v);
}

// Whether a row has the cells convert_row cannot do without: a date and an
// amount, or a debit or credit. Rows without them never convert.
bool has_date_and_amount(const CsvRow& row, const CsvColumns& c) {
  const auto filled = [&](Role role) {
    auto v = cell(row, role);
    return v && !v->empty();
  };
  if (!filled(kDate)) return false;
  return c.amount.split ? filled(kDebit) || filled(kCredit) : filled(kAmount);
}

struct Layout {
  CsvColumns columns;
  bool sign_from_type = false;
  bool day_first = false;
};

Result<ParsedQifTransaction> convert_row(const CsvRow& row, const Layout& layout) {
  const CsvColumns& c = layout.columns;
  ParsedQifTransaction tx;
  auto date_cell = cell(row, kDate);
  if (!date_cell || date_cell->empty()) return AppError::parse("Missing date");
  tx.date = QTRY(parse_row_date(*date_cell, layout.day_first));
  if (!c.amount.split) {
    auto amount_cell = cell(row, kAmount);
    if (!amount_cell || amount_cell->empty()) return AppError::parse("Missing amount");
    double amount = QTRY(parse_csv_amount(*amount_cell));
    if (layout.sign_from_type) {
      std::string type = platform::to_lower(cell(row, kType).value_or(""));
      if (type == "debit") amount = -std::fabs(amount);
      if (type == "credit") amount = std::fabs(amount);
    }
    tx.amount = amount;
  } else if (auto debit = split_magnitude(row, kDebit)) {
    tx.amount = -*debit;
  } else if (auto credit = split_magnitude(row, kCredit)) {
    tx.amount = *credit;
  } else {
    return AppError::parse("Row has no debit or credit value");
  }
  tx.payee = text_cell(row, kPayee);
  tx.memo = text_cell(row, kMemo);
  tx.category = text_cell(row, kCategory);
  tx.check_number = text_cell(row, kCheck);
  tx.cleared = "cleared";
  return tx;
}

const char* plural(size_t n) { return n == 1 ? "" : "s"; }

bool has_sign_mark(std::string_view amount) {
  return amount.find('-') != std::string_view::npos || amount.find('(') != std::string_view::npos ||
         amount.find(kMinusSign) != std::string_view::npos;
}

// What the layout needs from every row before any row is converted: signs
// from a "debit"/"credit" type column, the day order and the accounts named.
// Fed one row at a time, so no row has to be kept.
class LayoutScan {
 public:
  explicit LayoutScan(const CsvColumns& c) : columns_(c), type_scan_(!c.amount.split && c.type) {}

  void add(const CsvRow& row) {
    if (type_scan_) add_type(row);
    if (!day_first_) add_date(row);
    if (columns_.account) {
      if (auto name = text_cell(row, kAccount); name && seen_accounts_.insert(*name).second) {
        accounts_.push_back(std::move(*name));
      }
    }
  }

  // The notices in their order: type column, day order, several accounts.
  Layout finish(std::vector<std::string>& notices) {
    Layout layout{columns_};
    layout.sign_from_type = finish_type(notices);
    layout.day_first = day_first_;
    if (!day_first_ && any_date_read_ && !any_high_second_) {
      notices.emplace_back(import_text::kAmbiguousDayOrderNotice);
    }
    if (accounts_.size() > 1) {
      notices.push_back(fmt::format(
          "This file lists {} accounts ({}). All rows will import into the one account you choose. To keep them "
          "separate, export one file per account.",
          accounts_.size(), fmt::join(accounts_, ", ")));
    }
    return layout;
  }

 private:
  void add_type(const CsvRow& row) {
    if (type_off_) return;
    std::string type = platform::to_lower(cell(row, kType).value_or(""));
    if (!type.empty()) {
      if (type == "debit") {
        ++debits_;
      } else if (type == "credit") {
        ++credits_;
      } else {
        type_off_ = true;
        return;
      }
    }
    auto a = cell(row, kAmount);
    if (a && !a->empty() && has_sign_mark(*a)) signed_amounts_ = true;
  }

  bool finish_type(std::vector<std::string>& notices) const {
    if (!type_scan_ || type_off_ || (debits_ == 0 && credits_ == 0)) return false;
    if (signed_amounts_) {
      notices.emplace_back(
          "A transaction-type column was found, but the amounts already include signs (minus or parentheses), so "
          "signs were taken from the amounts and the type column was ignored.");
      return false;
    }
    notices.push_back(fmt::format(
        "Amounts in this file had no signs, so the Transaction Type column was used to set them: {} debit{} became "
        "money out and {} credit{} became money in.",
        debits_, plural(debits_), credits_, plural(credits_)));
    return true;
  }

  // Day-first once any non-ISO date's first number is 13 to 31.
  void add_date(const CsvRow& row) {
    auto t = cell(row, kDate);
    if (!t || t->empty() || iso_date_parts(*t)) return;
    auto sep = date_separator(*t);
    if (!sep) return;
    std::array<std::string_view, 3> parts;
    if (import_text::split_parts_into(*t, *sep, parts) != 3) return;
    auto first = parse_unsigned(parts[0], 0xFFFFFFFF);
    auto second = parse_unsigned(parts[1], 0xFFFFFFFF);
    if (!first || !second) return;
    any_date_read_ = true;
    if (*second >= 13 && *second <= 31) any_high_second_ = true;
    if (*first >= 13 && *first <= 31) day_first_ = true;
  }

  const CsvColumns& columns_;
  const bool type_scan_;
  bool type_off_ = false;
  bool signed_amounts_ = false;
  size_t debits_ = 0, credits_ = 0;
  bool day_first_ = false;
  bool any_date_read_ = false;
  bool any_high_second_ = false;
  std::unordered_set<std::string> seen_accounts_;
  std::vector<std::string> accounts_;
};

struct HeaderLine {
  RecordReader rest;  // positioned after the header record
  size_t line = 0;
  char delimiter = ',';
  CsvColumns columns;
};

std::optional<HeaderLine> find_header(std::string_view text) {
  for (char delimiter : {',', ';'}) {
    RecordReader records(text, delimiter);
    int examined = 0;
    std::string_view record;
    size_t line = 0;
    while (records.next(record, line)) {
      if (platform::is_blank(record)) continue;
      if (++examined > kHeaderSearchLines) break;
      auto fields = import_text::lowercase_fields(split_csv_record(record, delimiter));
      if (auto columns = find_columns(fields)) return HeaderLine{records, line, delimiter, *columns};
    }
  }
  return std::nullopt;
}

}  // namespace

Result<ParsedCsv> parse_csv(std::string_view text) {
  text = import_text::drop_byte_order_mark(text);
  if (text.empty()) return AppError::parse("CSV file is empty");
  auto header = find_header(text);
  if (!header) {
    return AppError::parse(fmt::format(
        "Could not find a header row (looked for 'Date' plus 'Amount' or 'Debit'/'Credit' columns in the first {} "
        "non-empty lines)",
        kHeaderSearchLines));
  }
  const CsvColumns& columns = header->columns;
  logging::debug(kLogTarget, "CSV columns detected header_line={} delimiter={} date_col={} amount_col={} payee_col={}",
                 header->line, logging::kind(std::string(1, header->delimiter)), columns.date,
                 logging::kind(amount_columns_debug(columns.amount)),
                 logging::kind(columns.payee ? fmt::format("Some({})", *columns.payee) : std::string("None")));

  // Two walks over the rows, each keeping only the cells it reads: the first
  // settles signs, day order and accounts from the date, amount, type and
  // account cells, the second converts every row as it is split. Neither
  // keeps a row's other cells, so a file of thousands of empty columns costs
  // no more than its mapped ones.
  auto each_row = [&](uint16_t roles, auto&& on_row) {
    const std::vector<uint16_t> masks = role_masks(columns, roles);
    RecordReader records = header->rest;
    std::string_view record;
    size_t line = 0;
    CsvRow row;
    while (records.next(record, line)) {
      record = import_text::trim(record);
      if (record.empty()) continue;
      row.line = line;
      split_mapped(record, header->delimiter, masks, row);
      on_row(row);
    }
  };

  ParsedCsv out;
  LayoutScan scan(columns);
  size_t may_convert = 0;
  each_row(kLayoutRoles, [&](const CsvRow& row) {
    scan.add(row);
    if (has_date_and_amount(row, columns)) ++may_convert;
  });
  const Layout layout = scan.finish(out.notices);
  // Room for every row that can convert at once: growing by doubling would
  // move each row several times and touch twice the memory.
  out.transactions.reserve(may_convert);

  size_t skipped = 0;
  std::vector<std::string> skip_messages;
  std::optional<std::string> first_reason;
  each_row(kAllRoles, [&](const CsvRow& row) {
    auto tx = convert_row(row, layout);
    if (tx.ok()) {
      out.transactions.push_back(std::move(tx).value());
      return;
    }
    // The error quotes the cell, so only the line number goes to the log.
    logging::warn(kLogTarget, "Skipping CSV row line={}", row.line);
    ++skipped;
    if (!first_reason) first_reason = fmt::format("line {}: {}", row.line, tx.error().detail());
    if (skip_messages.size() < 3) skip_messages.push_back(fmt::format("line {}: {}", row.line, tx.error().display()));
  });
  const size_t parsed = out.transactions.size();
  if (parsed == 0) {
    if (first_reason) return AppError::parse(fmt::format("No valid transactions found in CSV ({})", *first_reason));
    return AppError::parse("No valid transactions found in CSV");
  }
  if (skipped > 0) {
    logging::warn(kLogTarget, "CSV import skipped some rows skipped={} parsed={}", skipped, parsed);
    out.notices.push_back(fmt::format("{} row{} could not be read and {} skipped (not imported). {}{}", skipped,
                                      plural(skipped), skipped == 1 ? "was" : "were", fmt::join(skip_messages, "; "),
                                      skipped > 3 ? "; ..." : ""));
  }
  const size_t non_negative = std::count_if(out.transactions.begin(), out.transactions.end(),
                                            [](const ParsedQifTransaction& t) { return *t.amount >= -0.001; });
  const bool single_as_written = !columns.amount.split && !layout.sign_from_type;
  if (single_as_written && parsed >= 6 && non_negative == parsed) {
    out.notices.emplace_back(
        "Every amount in this file is positive, so all rows will import as money IN. If this file lists spending, the "
        "export may have dropped the minus signs -- check the totals before importing.");
  }
  out.amount_shape.signs_as_written = single_as_written;
  out.amount_shape.majority_non_negative = 2 * non_negative > parsed;
  logging::debug(kLogTarget, "Parsed CSV transactions count={} skipped={}", parsed, skipped);
  return out;
}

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
      quoted = true;
    } else if (ch == delimiter) {
      fields.push_back(std::move(current));
      current.clear();
    } else {
      current += ch;
    }
  }
  fields.push_back(std::move(current));
  return fields;
}

// A digit followed at once by "e" or "E" and an exponent ("1.5E+06"): the
// filters below would keep only "1.506" of it.
bool has_exponent(std::string_view t) {
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if ((t[i] != 'e' && t[i] != 'E') || !(t[i - 1] >= '0' && t[i - 1] <= '9')) continue;
    size_t j = i + 1;
    if (t[j] == '+' || t[j] == '-') ++j;
    if (j < t.size() && t[j] >= '0' && t[j] <= '9') return true;
  }
  return false;
}

Result<double> parse_csv_amount(std::string_view text) {
  std::string_view t = import_text::trim(text);
  if (has_exponent(t)) return AppError::parse(fmt::format("Invalid amount '{}': exponent not read", text));
  const bool negative = has_sign_mark(t);
  const std::string number = import_text::keep_number_chars(import_text::settle_decimal_mark(t));
  if (number.empty() || number == ".") return AppError::parse(fmt::format("Invalid amount '{}'", text));
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Past the double range: infinite when a digit before the point is not 0, else too small to tell from 0.
    std::string_view whole = std::string_view(number).substr(0, number.find('.'));
    value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != number.data() + number.size()) {
    return AppError::parse(fmt::format("Invalid amount '{}': invalid float literal", text));
  }
  if (!db::within_money_bound(value)) return AppError::parse(fmt::format("Invalid amount '{}': out of range", text));
  return negative ? -value : value;
}

std::optional<std::string> parse_iso_date(std::string_view text) {
  auto parts = iso_date_parts(text);
  if (!parts) return std::nullopt;
  std::string date = format_date(*parts);
  if (!transactions::is_calendar_date(date)) return std::nullopt;
  return date;
}

}  // namespace quillora::services::csv_parser
