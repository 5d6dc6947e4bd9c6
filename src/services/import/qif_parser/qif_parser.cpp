/*
 * Turns QIF text into accounts, categories and prices in two walks over the same lines. The first
 * walk, survey, settles the day order and counts records per header, because the date that tells
 * the order may stand far below the first one to be read. The second feeds each non-empty line to
 * a QifReader, which handles it by the section the last "!" line opened and gathers one record at
 * a time until a "^", a header or the end of input closes it. Its finish comes last: it closes
 * what is still open and puts symbols in place of security names. The number and date readers
 * return a value or a reason, so one bad field does not stop the walk.
 */
#include "services/import/qif_parser/qif_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "db/money.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/import/import_text/import_text.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::qif_parser {
namespace {

using file_import::ParsedSplit;
namespace text = import_text;

std::string_view trim(std::string_view s) { return import_text::trim(s); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`, so `b` must be given in lower case: ("INF", "inf") matches, ("inf", "INF") does
// not.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- Numbers ----

// A decimal number as a whole text: an optional sign, digits with an optional
// point (at least one digit on either side), an optional exponent; or "inf",
// "infinity" or "nan" in any case, also signed.
FieldRead<double> read_decimal(std::string_view s) {
  if (s.empty()) return {std::nullopt, "cannot parse float from empty string"};
  const FieldRead<double> invalid{std::nullopt, "invalid float literal"};
  bool negative = false;
  std::string_view body = s;
  // The sign comes off by hand because std::from_chars refuses a leading "+". A second sign, as in
  // "--5", then finds no digit and is refused below.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return {negative ? -inf : inf, {}};
  }
  if (ascii_iequals(body, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {negative ? -nan : nan, {}};
  }
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // Lets ".5" and "5." through but refuses "." and a bare sign.
  if (digits == 0) return invalid;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // Without this check "1e" would read as 1, since from_chars stops before an exponent that has
    // no digits.
    if (i == exp_start) return invalid;
  }
  // Text left over, as in "12abc", has to be caught here: how far from_chars got is not looked at
  // below.
  if (i != body.size()) return invalid;
  double v = 0;
  // The grammar above is a subset of from_chars' general form; an exponent
  // out of range gives result_out_of_range, where the value is 0 or infinite.
  const auto res = std::from_chars(body.data(), body.data() + body.size(), v);
  // from_chars leaves `v` untouched on a range error, so the result is chosen from the text:
  // "1e999" becomes infinity and "1e-999" becomes 0.
  if (res.ec == std::errc::result_out_of_range) {
    const bool huge = body.find_first_of("123456789") < body.find_first_of("eE") &&
                      body.find('-', body.find_first_of("eE")) == std::string_view::npos;
    v = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc()) {
    return invalid;
  }
  return {negative ? -v : v, {}};
}

// ---- Dates ----

enum class IntError { kNone, kEmpty, kInvalid, kTooLarge, kTooSmall };

std::string_view int_error_text(IntError e) {
  switch (e) {
    case IntError::kEmpty: return "cannot parse integer from empty string";
    case IntError::kInvalid: return "invalid digit found in string";
    case IntError::kTooLarge: return "number too large to fit in target type";
    case IntError::kTooSmall: return "number too small to fit in target type";
    case IntError::kNone: break;
  }
  return {};
}

// A whole number of 32 bits: an optional "+" (or "-" when signed), then
// decimal digits only.
IntError read_int(std::string_view s, bool is_signed, std::int64_t& out) {
  if (s.empty()) return IntError::kEmpty;
  bool negative = false;
  // For an unsigned read a "-" is not taken as a sign, so it reaches the digit check and "-5" is
  // kInvalid.
  if (s.front() == '+' || (is_signed && s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    // A sign with nothing after it is an invalid digit, not an empty string.
    if (s.empty()) return IntError::kInvalid;
  }
  const std::int64_t max = is_signed ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::uint32_t>::max();
  // A negative number may go one further than a positive one: 2147483648 against 2147483647. The
  // sum is kept in 64 bits so that it can pass either limit and be noticed.
  const std::int64_t min_magnitude = -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min());
  std::int64_t v = 0;
  bool overflow = false;
  for (const char c : s) {
    if (!is_digit(c)) return IntError::kInvalid;
    // After an overflow `v` stops growing, which keeps it inside 64 bits, but the digits are still
    // checked: "99999999999x" is reported as an invalid digit rather than as too large.
    if (!overflow) {
      v = v * 10 + (c - '0');
      if (v > (negative ? min_magnitude : max)) overflow = true;
    }
  }
  if (overflow) return negative ? IntError::kTooSmall : IntError::kTooLarge;
  // `out` is written on success alone; after an error the caller's variable keeps its old value.
  out = negative ? -v : v;
  return IntError::kNone;
}

// ---- Prices ----

std::string_view unquote(std::string_view s) {
  s = trim(s);
  // Takes off one pair of quotes and the space inside it. The size test keeps a single '"' from
  // counting as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = trim(s.substr(1, s.size() - 2));
  return s;
}

// Gives nothing when there is no "/", when either side is not a decimal, or when the lower number
// is 0. "3/8" gives 0.375; "1/2/3" fails because "2/3" is not a decimal.
std::optional<double> read_fraction(std::string_view word) {
  const std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const FieldRead<double> num = read_decimal(trim(word.substr(0, slash)));
  const FieldRead<double> den = read_decimal(trim(word.substr(slash + 1)));
  if (!num.value || !den.value || *den.value == 0) return std::nullopt;
  return *num.value / *den.value;
}

// A price as written in a prices line: a decimal number (thousands commas
// allowed), a fraction "3/8", or a whole part and a fraction "12 1/2".
std::optional<double> read_price(std::string_view price_text) {
  const std::string_view trimmed = trim(price_text);
  if (trimmed.empty()) return std::nullopt;
  const std::string plain = text::drop_commas(trimmed);
  // The plain decimal is tried first, with its commas dropped, so "1,234.50" gives 1234.5. A
  // fraction fails here because of its "/" and goes on to the word count.
  if (const FieldRead<double> v = read_decimal(trim(plain)); v.value) return v.value;
  const std::vector<std::string_view> words = text::collect_words(trimmed);
  if (words.size() == 1) return read_fraction(words[0]);
  if (words.size() == 2) {
    const FieldRead<double> whole = read_decimal(words[0]);
    if (!whole.value) return std::nullopt;
    const std::optional<double> part = read_fraction(words[1]);
    if (!part) return std::nullopt;
    // For "12 1/2" the words give 12 and 0.5, so the price is 12.5.
    return *whole.value + *part;
  }
  return std::nullopt;
}

// ---- The walk over the lines ----

enum class Section { kNone, kAccountList, kSecurities, kPrices, kCategories, kSkipped, kTransactions };

bool is_skipped_type(std::string_view h) {
  for (const std::string_view t : {"type:memorized", "type:class", "type:tag", "type:budget", "type:template",
                                   "type:invoice", "type:payee"}) {
    if (h.starts_with(t)) return true;
  }
  return false;
}

// The header text of a "!" line: without its leading "!"s, ASCII lower case.
std::string header_text(std::string_view l) {
  const std::size_t bangs = l.find_first_not_of('!');
  return ascii_lower(bangs == std::string_view::npos ? std::string_view() : l.substr(bangs));
}

// The section a header text opens.
Section section_of(std::string_view h) {
  if (h.starts_with("account")) return Section::kAccountList;
  if (h.starts_with("type:security")) return Section::kSecurities;
  if (h.starts_with("type:prices")) return Section::kPrices;
  if (h.starts_with("type:cat")) return Section::kCategories;
  if (is_skipped_type(h)) return Section::kSkipped;
  if (h.starts_with("type:")) return Section::kTransactions;
  return Section::kNone;
}

// A date's text with "'", "." and "-" read as "/" and white space dropped.
std::string slashed_date(std::string_view trimmed) {
  std::string slashed(trimmed);
  // Bytes from 0x80 up count because white space outside ASCII, such as a no-break space, starts
  // with one in UTF-8. Dates without such bytes skip the second copy. "1/ 5'24" becomes "1/ 5/24"
  // and then "1/5/24".
  bool spaced = false;  // a byte that is or may begin white space
  for (char& c : slashed) {
    if (c == '\'' || c == '.' || c == '-') {
      c = '/';
    } else if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x80) {
      spaced = true;
    }
  }
  return spaced ? text::drop_white_space(slashed) : slashed;
}

// Looks at the length and the two dashes, not at the digits, so "2024-13-45" has the shape too and
// is_calendar_date must still judge it. "12-31-1999" has the same length but its dashes stand
// elsewhere.
bool is_iso_shaped(std::string_view trimmed) {
  return trimmed.size() == 10 && trimmed[4] == '-' && trimmed[7] == '-';
}

// The category record being gathered. Without a name, finish_category drops it.
struct CategoryBuild {
  std::optional<std::string> name;
  bool tax = false;
  std::optional<std::string> type;
};

bool is_bracketed(std::string_view v) { return !v.empty() && v.front() == '[' && v.back() == ']' && v.size() >= 2; }

// What the walk needs from the whole text before its first row.
struct Survey {
  DayOrder order = DayOrder::kMonthFirst;
  bool ambiguous = false;  // as qif_day_order sets it
  // For each "!" line in turn, how many records after it (up to the next one)
  // have a line that can make a transaction (D, T, U, P or N): at least as
  // many as its section keeps, so an account's rows can be given room at once.
  std::vector<std::size_t> records_per_header;
};

// The first three "/"-parts of a date's text when it has exactly three.
bool three_date_parts(std::string_view compact, std::array<std::string_view, 3>& parts) {
  return text::split_parts_into(compact, '/', parts) == 3;
}

// One walk over the lines, keeping no line: the day order (see
// qif_day_order) and the records per header.
Survey survey(std::string_view body) {
  Survey out;
  std::optional<DayOrder> stated;
  Section section = Section::kNone;
  bool any_read = false, high_first = false, high_second = false;
  bool filled = false;
  std::size_t pos = 0;
  std::string_view l;
  while (text::next_line(body, pos, l)) {
    if (l.empty()) continue;
    const char code = l.front();
    if (code == '!') {
      const std::string h = header_text(l);
      const std::string_view option = trim(h);
      // Options are compared whole, unlike the prefixes of section_of. A later option line
      // overwrites an earlier one, and the result holds for the whole file, dates above the line
      // included.
      if (option == "option:dmy") stated = DayOrder::kDayFirst;
      if (option == "option:mdy") stated = DayOrder::kMonthFirst;
      section = section_of(h);
      // Every "!" line gets a count, option lines too, because QifReader::header numbers them the
      // same way. Leaving one out would shift all later counts to the wrong section.
      out.records_per_header.push_back(0);
      filled = false;
      continue;
    }
    if (l == "^") {
      if (filled && !out.records_per_header.empty()) ++out.records_per_header.back();
      filled = false;
      continue;
    }
    // Records are counted in all sections, though begin_account uses the counts of transaction
    // sections alone.
    if (code == 'D' || code == 'T' || code == 'U' || code == 'P' || code == 'N') filled = true;
    if (section != Section::kTransactions || code != 'D') continue;
    const std::string_view value = trim(l.substr(1));
    // An ISO date fixes its own order and so says nothing about the others.
    if (is_iso_shaped(value)) continue;
    const std::string compact = slashed_date(value);  // the parts below are views into it
    std::array<std::string_view, 3> parts;
    if (!three_date_parts(compact, parts)) continue;
    std::int64_t first = 0, second = 0;
    if (read_int(parts[0], false, first) != IntError::kNone || read_int(parts[1], false, second) != IntError::kNone) {
      continue;
    }
    // "3/4/24" sets this flag alone, "25/12/24" also sets high_first and "12/25/24" high_second. A
    // number above 31 can be neither day nor month and tells nothing.
    any_read = true;
    if (first >= 13 && first <= 31) high_first = true;
    if (second >= 13 && second <= 31) high_second = true;
  }
  // A record the input ends in before its "^".
  if (filled && !out.records_per_header.empty()) ++out.records_per_header.back();
  out.ambiguous = !stated && any_read && !high_first && !high_second;
  // A stated order beats what the dates show. When both kinds of evidence occur, the file is read
  // month-first and is not called ambiguous; a "25/12/24" in it then fails as month 25.
  out.order = stated ? *stated : high_first && !high_second ? DayOrder::kDayFirst : DayOrder::kMonthFirst;
  return out;
}

// Holds the state of the second walk. Call expect_records before the first line, line for each
// line in file order, and finish once at the end, since it moves the result out. The line given
// must not be empty: its first character is read without a check.
class QifReader {
 public:
  explicit QifReader(DayOrder order) : order_(order) {}

  // records_per_header of the lines this reader is about to be fed.
  void expect_records(std::vector<std::size_t> per_header) { records_per_header_ = std::move(per_header); }

  void line(std::string_view l, std::size_t line_no) {
    if (l.front() == '!') {
      header(l);
      return;
    }
    switch (section_) {
      case Section::kTransactions: transaction_line(l, line_no); break;
      case Section::kAccountList: account_list_line(l); break;
      case Section::kSecurities: security_line(l); break;
      case Section::kPrices: price_line(l); break;
      case Section::kCategories: category_line(l); break;
      case Section::kNone:
      case Section::kSkipped: break;
    }
  }

  Result<QifParseResult> finish() {
    // The order matters: close_record may still add a row to current_, and push_account then moves
    // current_ into the result.
    close_record();
    push_account();
    // Prices alone do not save a file: with neither an account nor a category it fails, and the
    // header flag picks which message is given.
    if (result_.accounts.empty() && result_.categories.empty()) {
      if (header_seen_) return AppError::parse("No transactions or categories found in this QIF file");
      return AppError::parse("This doesn't look like a QIF file. No !Type or !Account sections were found");
    }
    std::size_t txn_count = 0;
    for (QifAccount& account : result_.accounts) {
      txn_count += account.transactions.size();
      for (ParsedQifTransaction& t : account.transactions) {
        const std::optional<std::string>& name = t.extras().security_name;
        if (!name) continue;
        // Looked up at the end because a securities section may follow the rows that name its
        // entries. A name with no entry stands as its own symbol.
        const auto it = securities_.find(*name);
        t.edit_extras().security = it != securities_.end() ? it->second : *name;
      }
    }
    logging::debug(kLogTarget, "QIF parse complete account_count={} txn_count={}", result_.accounts.size(), txn_count);
    return std::move(result_);
  }

 private:
  void header(std::string_view l) {
    header_seen_ = true;
    ++headers_;
    // Must run before section_ changes, because close_record uses the old section to tell what
    // kind of record is open.
    close_record();
    const std::string h = header_text(l);
    section_ = section_of(h);
    switch (section_) {
      // A new account list forgets the earlier name. Otherwise the name stays in force for every
      // transaction section that follows, until another list replaces it.
      case Section::kAccountList: account_list_name_.reset(); break;
      case Section::kSecurities:
        security_name_.reset();
        security_symbol_.reset();
        break;
      case Section::kCategories: category_ = {}; break;
      case Section::kTransactions: begin_account(h); break;
      default: break;
    }
  }

  void begin_account(std::string_view h) {
    std::string_view word = h;
    while (word.starts_with("type:")) word.remove_prefix(5);
    investment_ = word.find("invst") != std::string_view::npos || word.find("port") != std::string_view::npos ||
                  word.find("401") != std::string_view::npos;
    // Saves the previous section's account before current_ is overwritten. Its last row is already
    // in, since header calls close_record first.
    push_account();
    current_ = QifAccount{account_list_name_, std::string(word), {}};
    // Room for the section's rows at once: growing by doubling would move
    // each row several times and touch twice the memory.
    if (headers_ > 0 && headers_ <= records_per_header_.size()) {
      // headers_ already counts the present header, so its entry is at headers_ - 1.
      current_->transactions.reserve(records_per_header_[headers_ - 1]);
    }
    txn_ = {};
    split_ = {};
    split_open_ = false;
  }

  // A section without rows is kept if an account block named it and dropped if not. The reset is
  // needed after the move: a moved-from optional still counts as set, so the next call could push
  // a hollow account.
  void push_account() {
    if (current_ && (!current_->transactions.empty() || current_->name)) result_.accounts.push_back(std::move(*current_));
    current_.reset();
  }

  // Ends the record a header or the end of input leaves open.
  void close_record() {
    if (section_ == Section::kTransactions) end_transaction();
    if (section_ == Section::kCategories) finish_category();
  }

  void end_transaction() {
    // Other programs write "L--Split--" on a split row; the lines carry its categories.
    if (!txn_.splits.empty() && !txn_.is_transfer && txn_.category == "--Split--") txn_.category.reset();
    // A record needs a date, an amount, a payee or an action to be kept; one with just a memo, a
    // category or a check number is dropped. Either way the state is cleared below, so nothing
    // leaks into the next record.
    if (current_ && (txn_.date || txn_.amount || txn_.payee || txn_.extras().action)) current_->transactions.push_back(std::move(txn_));
    txn_ = {};
    split_ = {};
    split_open_ = false;
  }

  void transaction_line(std::string_view l, std::size_t line_no) {
    if (l == "^") {
      end_transaction();
      return;
    }
    const std::string_view value = trim(l.substr(1));
    switch (l.front()) {
      case 'D': read_into(txn_.date, parse_qif_date(value, order_), "Could not parse QIF date", line_no); break;
      // T and U write the same field, so the later one that reads wins; a U that fails leaves the
      // amount from T in place.
      case 'T':
      case 'U': read_into(txn_.amount, parse_qif_number(value), "Could not parse QIF amount", line_no); break;
      case 'P': txn_.payee = std::string(value); break;
      case 'M': txn_.memo = std::string(value); break;
      case 'L': category_line_of_transaction(value); break;
      case 'N': (investment_ ? txn_.edit_extras().action : txn_.check_number) = std::string(value); break;
      case 'C': txn_.cleared = cleared_word(value); break;
      case 'Y':
        if (investment_) txn_.edit_extras().security_name = std::string(value);
        break;
      case 'Q':
        if (investment_) read_into(txn_.edit_extras().quantity, parse_qif_number(value), "Could not parse QIF quantity", line_no);
        break;
      case 'I':
        if (investment_) read_into(txn_.edit_extras().price, parse_qif_number(value), "Could not parse QIF price", line_no);
        break;
      case 'O':
        if (investment_) read_into(txn_.edit_extras().commission, parse_qif_number(value), "Could not parse QIF commission", line_no);
        break;
      case 'S': split_category(value); break;
      case 'E': split_.memo = std::string(value); break;
      // The amount ends a split: S opens it, E adds a memo and "$" stores it. An amount that does
      // not read is left empty without a log entry, and the split is still stored. A "$" with no S
      // before it stores a split without a category.
      case '$': {
        split_.amount = parse_qif_number(value).value;
        txn_.splits.push_back(std::move(split_));
        split_ = {};
        split_open_ = false;
        break;
      }
      default: break;
    }
  }

  // A field that does not read keeps what it had; the event names the line,
  // never the value, which is file content.
  template <class T>
  static void read_into(std::optional<T>& field, FieldRead<T> read, std::string_view message, std::size_t line_no) {
    if (read.value) {
      field = std::move(read.value);
      return;
    }
    logging::warn(kLogTarget, "{} line={}", logging::key(message), line_no);
  }

  // "[Savings]" marks a transfer with the target "Savings", while the category keeps the brackets.
  // For other values the part from the first "/" on is cut, so "Food/Trip" becomes "Food"; with no
  // "/" the whole text stays.
  void category_line_of_transaction(std::string_view value) {
    if (is_bracketed(value)) {
      txn_.is_transfer = true;
      txn_.edit_extras().transfer_target = std::string(value.substr(1, value.size() - 2));
      txn_.category = std::string(value);
      return;
    }
    txn_.category = std::string(value.substr(0, value.find('/')));
  }

  static std::string cleared_word(std::string_view v) {
    // An empty mark or one of several characters counts as uncleared, as does an unknown letter.
    if (v.size() != 1) return "uncleared";
    switch (v.front()) {
      case '*':
      case 'C':
      case 'c': return "cleared";
      case 'R':
      case 'r':
      case 'X':
      case 'x': return "reconciled";
      default: return "uncleared";
    }
  }

  void split_category(std::string_view value) {
    // An S while a split is still open means the earlier one had no "$" line; it is stored without
    // an amount rather than lost.
    if (split_open_) txn_.splits.push_back(std::move(split_));
    split_ = {};
    if (is_bracketed(value)) {
      split_.category = std::string(value);
      split_.is_transfer = true;
      split_.transfer_target = std::string(value.substr(1, value.size() - 2));
    } else {
      split_.category = std::string(value.substr(0, value.find('/')));  // the class part goes, as on L lines
    }
    split_open_ = true;
  }

  // "^" has no effect here, so after a list of several accounts the last N line names the sections
  // that follow.
  void account_list_line(std::string_view l) {
    if (l.front() == 'N') account_list_name_ = std::string(trim(l.substr(1)));
  }

  void security_line(std::string_view l) {
    if (l == "^") {
      // An entry needs both a name and a symbol. When a name comes twice, the later symbol
      // replaces the earlier.
      if (security_name_ && security_symbol_) securities_[*security_name_] = *security_symbol_;
      security_name_.reset();
      security_symbol_.reset();
      return;
    }
    if (l.front() == 'N') security_name_ = std::string(trim(l.substr(1)));
    if (l.front() == 'S') security_symbol_ = std::string(trim(l.substr(1)));
  }

  void category_line(std::string_view l) {
    if (l == "^") {
      finish_category();
      return;
    }
    switch (l.front()) {
      case 'N': category_.name = std::string(trim(l.substr(1))); break;
      case 'E': category_.type = "expense"; break;
      case 'I': category_.type = "income"; break;
      case 'T': category_.tax = true; break;
      default: break;
    }
  }

  // Runs at each "^" and again from close_record, where a cleared category_ adds nothing. Names
  // that begin with "[" are left out: on L and S lines brackets mark a transfer, not a category.
  void finish_category() {
    if (category_.name) {
      const std::string_view path = trim(*category_.name);
      if (!path.empty() && path.front() != '[') {
        result_.categories.push_back(QifCategoryDef{std::string(path), category_.tax, category_.type});
      }
    }
    category_ = {};
  }

  void price_line(std::string_view l) {
    if (l == "^") return;
    // Counts price lines across all prices sections and is not reset, so the row in a warning is
    // neither a file line number nor a place within one section. "^" lines are not counted.
    ++price_rows_;
    std::string symbol;
    if (std::optional<QifPrice> price = read_price_line(l, symbol)) {
      result_.prices.push_back(std::move(*price));
      return;
    }
    result_.price_warnings.push_back(fmt::format("Row {} in prices: unparseable price{}, skipped", price_rows_,
                                                 symbol.empty() ? std::string() : " for " + symbol));
  }

  // The price of a "symbol,price,date" line; `symbol` is set as soon as it is
  // read, so a warning can name it.
  std::optional<QifPrice> read_price_line(std::string_view l, std::string& symbol) const {
    const std::vector<std::string_view> fields = text::collect_split_parts(l, ',');
    if (fields.size() < 3) return std::nullopt;
    symbol = std::string(unquote(fields.front()));
    // The price is all text between the first and the last comma, because it may hold commas
    // itself. "ABC,1,234.50,1/5'24" splits into four fields, yet the price text is "1,234.50". The
    // offsets work because the fields are views into `l`; the -1 steps back over the comma before
    // the date.
    const std::size_t price_begin = fields[1].data() - l.data();
    const std::size_t price_end = fields.back().data() - 1 - l.data();
    const std::string_view price_text = l.substr(price_begin, price_end - price_begin);
    FieldRead<std::string> date = parse_qif_date(unquote(fields.back()), order_);
    if (!date.value) return std::nullopt;
    const std::optional<double> price = read_price(price_text);
    if (!price || !db::within_money_bound(*price)) return std::nullopt;
    return QifPrice{symbol, *price, std::move(*date.value)};
  }

  // Fixed for the whole walk, since each date is read as its line arrives and is not revisited.
  const DayOrder order_;
  // Stays kNone until the first header, so lines above it are ignored.
  Section section_ = Section::kNone;
  bool investment_ = false;
  bool header_seen_ = false;
  std::optional<QifAccount> current_;
  std::optional<std::string> account_list_name_;
  ParsedQifTransaction txn_;
  ParsedSplit split_;
  // Set by S and cleared by "$" or the end of the record; it tells a split under way from a blank
  // split_.
  bool split_open_ = false;
  CategoryBuild category_;
  std::optional<std::string> security_name_;
  std::optional<std::string> security_symbol_;
  // Security name to symbol, filled during the walk and read in finish.
  std::map<std::string, std::string> securities_;
  std::size_t price_rows_ = 0;
  std::vector<std::size_t> records_per_header_;
  std::size_t headers_ = 0;  // "!" lines read so far
  QifParseResult result_;
};

}  // namespace

Result<QifParseResult> parse_qif(std::string_view input) {
  const std::string_view body = text::drop_byte_order_mark(input);
  Survey found = survey(body);
  QifReader reader(found.order);
  reader.expect_records(std::move(found.records_per_header));
  std::size_t line_no = 0;
  std::size_t pos = 0;
  std::string_view l;
  while (text::next_line(body, pos, l)) {
    // Empty lines are counted before they are skipped, so the numbers in the log match the file.
    ++line_no;
    if (l.empty()) continue;
    reader.line(l, line_no);
  }
  auto result = reader.finish();
  // The notice needs a result to hang on, so a file that failed carries its error alone.
  if (result.ok() && found.ambiguous) result->notices.emplace_back(text::kAmbiguousDayOrderNotice);
  return result;
}

// Uses the same survey as parse_qif, so both give the same answer for a text. `ambiguous` may be
// null.
DayOrder qif_day_order(std::string_view input, bool* ambiguous) {
  const Survey found = survey(text::drop_byte_order_mark(input));
  if (ambiguous) *ambiguous = found.ambiguous;
  return found.order;
}

FieldRead<double> parse_qif_number(std::string_view input) {
  // A figure of digits, points and signs alone ("-12.50", the common one) is
  // what both filters would leave it; only others are copied through them.
  const bool plain = std::all_of(input.begin(), input.end(),
                                 [](char c) { return is_digit(c) || c == '.' || c == '-' || c == '+'; });
  std::string filtered;
  if (!plain) filtered = text::drop_space_dollar_comma(text::settle_decimal_mark(input));
  // `s` may look into `filtered`, which therefore has to live until the read below. Empty input
  // counts as plain and gets the empty-string error from read_decimal.
  std::string_view s = plain ? input : std::string_view(filtered);
  bool negative = false;
  if (s.size() > 1 && s.front() == '(' && s.back() == ')') {
    s = s.substr(1, s.size() - 2);
    negative = true;
    // Parentheses already make the number negative, so a minus inside them, as in "(12.50-)", is
    // dropped rather than applied again.
    if (s.size() > 1 && s.back() == '-') s.remove_suffix(1);
  } else if (s.size() > 1 && s.back() == '-') {
    // "12.50-" and "-5-" alike: a trailing minus makes the number negative.
    s.remove_suffix(1);
    negative = true;
  }
  FieldRead<double> read = read_decimal(s);
  if (read.value && !db::within_money_bound(*read.value)) return {std::nullopt, "number out of range"};
  // Taking the absolute value first keeps two minus marks from cancelling: "-5-" loses its last
  // mark, reads as -5 and stays -5.
  if (read.value && negative) read.value = -std::fabs(*read.value);
  return read;
}

FieldRead<std::string> parse_qif_date(std::string_view input, DayOrder order) {
  const std::string_view trimmed = trim(input);
  const auto invalid = [&] { return FieldRead<std::string>{std::nullopt, fmt::format("Invalid date: {}", trimmed)}; };
  // Must come before the separators are rewritten: "2024-05-01" would otherwise split into three
  // parts with 2024 as the month. The day order does not touch this form.
  if (is_iso_shaped(trimmed)) {
    if (!transactions::is_calendar_date(trimmed)) return invalid();
    return {std::string(trimmed), {}};
  }
  const std::string compact = slashed_date(trimmed);
  std::array<std::string_view, 3> parts;
  const bool three = three_date_parts(compact, parts);
  // After the swap month is always parts[0]: "25/12/24" read day-first becomes 12, 25, 24. It also
  // makes the "month parse" and "day parse" errors name the right part.
  if (three && order == DayOrder::kDayFirst) std::swap(parts[0], parts[1]);
  if (!three) return {std::nullopt, fmt::format("Unrecognized date format: {}", trimmed)};
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t year = 0;
  if (const IntError e = read_int(parts[0], false, month); e != IntError::kNone) {
    return {std::nullopt, fmt::format("month parse: {}", int_error_text(e))};
  }
  if (const IntError e = read_int(parts[1], false, day); e != IntError::kNone) {
    return {std::nullopt, fmt::format("day parse: {}", int_error_text(e))};
  }
  if (const IntError e = read_int(parts[2], true, year); e != IntError::kNone) {
    return {std::nullopt, fmt::format("year parse: {}", int_error_text(e))};
  }
  // Years 0 to 49 become 2000 to 2049 and 50 to 99 become 1950 to 1999. The value decides, not the
  // digits written, so "0024" is 2024 too, while "124" stays the year 124.
  if (year <= 49) {
    year += 2000;
  } else if (year <= 99) {
    year += 1900;
  }
  // A rough range check; the length of the month is left to is_calendar_date below. "2/30/24"
  // passes here and is refused there.
  if (month < 1 || month > 12 || day < 1 || day > 31) return invalid();
  // A year past four digits (or before 0) names no day the ledger keeps.
  if (year < 0 || year > 9999) return invalid();
  std::string iso = text::iso_date_text(year, month, day);
  if (!transactions::is_calendar_date(iso)) return invalid();
  return {std::move(iso), {}};
}

}  // namespace quillora::services::qif_parser
