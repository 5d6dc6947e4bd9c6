#include "services/import/ofx/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "db/money.h"
#include "platform/text.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::ofx {
namespace {

constexpr std::string_view kTokenSpace = "\t\n\f\r ";

std::string_view trim_start(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    auto d = platform::decode_utf8_at(s, pos);
    if (!d.valid || !platform::is_white_space(d.scalar)) break;
    pos += d.length;
  }
  return s.substr(pos);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An OFCHEADER line among the first 16 lines of the text as received, or a
// first tag named OFC in the body.
bool looks_like_ofc(std::string_view text, std::string_view body) {
  size_t start = 0;
  for (int line = 0; line < 16 && start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    std::string_view l = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    l = trim_start(l);
    if (l.size() >= 9 && equals_ascii_nocase(l.substr(0, 9), "OFCHEADER")) return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t lt = body.find('<');
  if (lt == std::string_view::npos) return false;
  size_t stop = body.find_first_of("\t\n\f\r >", lt + 1);
  if (stop == std::string_view::npos) return false;
  return equals_ascii_nocase(body.substr(lt + 1, stop - lt - 1), "ofc");
}

// One left-to-right pass: the result of a reference is never read again.
std::string decode_entities(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kRefs = {{
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      auto hit = std::find_if(kRefs.begin(), kRefs.end(),
                              [&](const auto& r) { return s.substr(i, r.first.size()) == r.first; });
      if (hit != kRefs.end()) {
        out += hit->second;
        i += hit->first.size();
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// The first white-space-separated word of trimmed tag content.
std::string_view first_word(std::string_view content) {
  size_t pos = 0;
  while (pos < content.size()) {
    auto d = platform::decode_utf8_at(content, pos);
    if (d.valid && platform::is_white_space(d.scalar)) break;
    pos += d.length;
  }
  return content.substr(0, pos);
}

bool is_aggregate_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 17> kAggregates = {
      "FI",           "OFX",          "SONRS",        "STATUS",         "STMTRS",
      "STMTTRN",      "CCSTMTRS",     "AVAILBAL",     "STMTTRNRS",      "LEDGERBAL",
      "CCACCTFROM",   "CCSTMTTRNRS",  "BANKMSGSRSV1", "BANKACCTFROM",   "BANKTRANLIST",
      "SIGNONMSGSRSV1", "CREDITCARDMSGSRSV1"};
  return std::find(kAggregates.begin(), kAggregates.end(), name) != kAggregates.end();
}

// The walk's single cursor over the token list, with the names of the
// aggregates the walk is inside (outermost first), so that a closing tag can
// be told apart: its own aggregate's, an enclosing one's (the levels in
// between left their closing tags out), or a stray one that closes nothing.
struct Cursor {
  const std::vector<OfxToken>& tokens;
  size_t next = 0;
  std::vector<std::string_view> path;
  bool cut_short = false;        // the tokens ran out inside an element below OFX
  std::size_t skipped_rows = 0;  // STMTTRN passed over inside skipped elements

  bool at_end() const { return next >= tokens.size(); }
  const OfxToken& peek() const { return tokens[next]; }
  bool next_is(OfxTokenKind kind) const { return !at_end() && peek().kind == kind; }
  bool next_is_close_of(std::string_view name) const {
    return next_is(OfxTokenKind::kClose) && peek().text == name;
  }
  bool on_path(std::string_view name) const { return std::find(path.begin(), path.end(), name) != path.end(); }
};

// Called right after the element's opening tag was consumed.
std::string read_leaf(Cursor& c, std::string_view name) {
  if (c.next_is(OfxTokenKind::kText)) {
    std::string value = c.peek().text;
    ++c.next;
    if (c.next_is_close_of(name)) ++c.next;
    return value;
  }
  if (c.next_is_close_of(name)) ++c.next;
  return {};
}

// Passes over an element the walk does not handle: an unknown element followed
// directly by a tag counts as an aggregate. The elements opened inside it are
// kept by name, so a closing tag ends the innermost one it names (and those
// inside that left theirs out), an enclosing aggregate's closing tag ends the
// skip without being consumed, and any other closing tag is passed over.
void skip_element(Cursor& c, std::string_view name, bool count_rows = true) {
  if (count_rows && name == "STMTTRN") ++c.skipped_rows;
  if (!is_aggregate_tag(name) && (c.at_end() || c.next_is(OfxTokenKind::kText))) {
    read_leaf(c, name);
    return;
  }
  std::vector<std::string_view> open{name};
  while (!open.empty()) {
    if (c.at_end()) {
      c.cut_short = true;
      return;
    }
    const OfxToken& tok = c.peek();
    if (tok.kind == OfxTokenKind::kText) {
      ++c.next;
      continue;
    }
    if (tok.kind == OfxTokenKind::kClose) {
      auto own = std::find(open.rbegin(), open.rend(), tok.text);
      if (own != open.rend()) {
        open.erase(std::prev(own.base()), open.end());
      } else if (c.on_path(tok.text)) {
        return;
      }
      ++c.next;
      continue;
    }
    ++c.next;
    if (count_rows && tok.text == "STMTTRN") ++c.skipped_rows;
    if (is_aggregate_tag(tok.text) || (!c.at_end() && c.peek().kind != OfxTokenKind::kText)) {
      open.push_back(tok.text);
    } else {
      read_leaf(c, tok.text);
    }
  }
}

// The loop every aggregate is read by: text is ignored, an Open is consumed
// and handed to `on_child`, and a Close ends the aggregate when it is its own
// (consumed) or an enclosing aggregate's (left for that level, which lets SGML
// leave closing tags out); a Close that names neither closes nothing and is
// passed over. True when the aggregate's own Close ended it.
template <class OnChild>
bool walk(Cursor& c, std::string_view name, OnChild&& on_child) {
  c.path.push_back(name);
  bool closed = false;
  while (!c.at_end()) {
    const OfxToken& tok = c.peek();
    if (tok.kind == OfxTokenKind::kText) {
      ++c.next;
      continue;
    }
    if (tok.kind == OfxTokenKind::kClose) {
      if (tok.text == name) {
        ++c.next;
        closed = true;
        break;
      }
      if (c.on_path(tok.text)) break;
      ++c.next;
      continue;
    }
    ++c.next;
    on_child(std::string_view(tok.text));
  }
  c.path.pop_back();
  if (c.at_end() && !closed && name != "OFX") c.cut_short = true;
  return closed;
}

std::optional<int32_t> parse_status_code(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (!t.empty() && t.front() == '-' && !is_digits(t.substr(1))) return std::nullopt;
  if (!t.empty() && t.front() != '-' && !is_digits(t)) return std::nullopt;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

void read_status(Cursor& c, OfxStatement& st, bool& error_reported) {
  enum class Code { kUntouched, kSet };
  Code code_state = Code::kUntouched;
  std::optional<int32_t> code;
  std::optional<std::string> severity;
  std::optional<std::string> message;
  walk(c, "STATUS", [&](std::string_view child) {
    if (child == "CODE") {
      std::string v = read_leaf(c, child);
      if (!v.empty()) {
        code_state = Code::kSet;
        code = parse_status_code(v);
      }
    } else if (child == "SEVERITY") {
      severity = read_leaf(c, child);
    } else if (child == "MESSAGE") {
      message = read_leaf(c, child);
    } else {
      skip_element(c, child);
    }
  });
  // Once a STATUS reported an error, that STATUS alone explains the file.
  if (error_reported) return;
  if (code_state == Code::kSet && code && *code != 0) {
    st.status_code = code;
    st.status_severity = std::move(severity);
    st.status_message = std::move(message);
    error_reported = true;
    return;
  }
  if (code_state == Code::kSet) st.status_code = code;
  if (severity) st.status_severity = std::move(severity);
  if (message) st.status_message = std::move(message);
}

void read_balance(Cursor& c, std::string_view aggregate, bool ledger, OfxStatement& st) {
  walk(c, aggregate, [&](std::string_view child) {
    if (child == "BALAMT") {
      auto amount = parse_ofx_amount(read_leaf(c, child));
      (ledger ? st.ledger_balance : st.available_balance) = amount;
    } else if (child == "DTASOF") {
      auto date = parse_ofx_date(read_leaf(c, child));
      if (ledger && date.ok()) st.ledger_balance_date = std::move(date).value();
    } else {
      skip_element(c, child);
    }
  });
}

// A field given twice keeps its first value.
void read_first(Cursor& c, std::string_view name, std::optional<std::string>& field) {
  std::string value = read_leaf(c, name);
  if (!field) field = std::move(value);
}

// One STMTTRN; nothing when it lacks a FITID, a convertible DTPOSTED or a
// readable TRNAMT, or when the text ends inside it (its last field may be cut).
// An opening STMTTRN ends the row before it, as SGML lets it.
std::optional<OfxTransaction> read_transaction(Cursor& c) {
  OfxTransaction row;
  std::optional<std::string> posted;
  std::optional<std::string> fitid;
  std::optional<std::string> amount;
  c.path.push_back("STMTTRN");
  bool ended = false;
  while (!c.at_end()) {
    const OfxToken& tok = c.peek();
    if (tok.kind == OfxTokenKind::kText) {
      ++c.next;
      continue;
    }
    if (tok.kind == OfxTokenKind::kClose) {
      if (tok.text == "STMTTRN") {
        ++c.next;
        ended = true;
        break;
      }
      if (c.on_path(tok.text)) {
        ended = true;
        break;
      }
      ++c.next;
      continue;
    }
    std::string_view child = tok.text;
    if (child == "STMTTRN") {
      ended = true;
      break;
    }
    ++c.next;
    if (child == "TRNTYPE") {
      read_first(c, child, row.trn_type);
    } else if (child == "DTPOSTED") {
      read_first(c, child, posted);
    } else if (child == "TRNAMT") {
      read_first(c, child, amount);
    } else if (child == "FITID") {
      read_first(c, child, fitid);
    } else if (child == "NAME") {
      read_first(c, child, row.name);
    } else if (child == "MEMO") {
      read_first(c, child, row.memo);
    } else if (child == "CHECKNUM") {
      read_first(c, child, row.check_number);
    } else {
      skip_element(c, child);
    }
  }
  c.path.pop_back();
  if (!ended) {
    c.cut_short = true;
    return std::nullopt;
  }
  if (!posted || !fitid || !amount) return std::nullopt;
  auto value = parse_ofx_amount(*amount);
  if (!value) return std::nullopt;
  auto date = parse_ofx_date(*posted);
  if (!date.ok()) return std::nullopt;
  row.date = std::move(date).value();
  row.fitid = std::move(*fitid);
  row.amount = *value;
  return row;
}

void read_statement(Cursor& c, std::string_view aggregate, OfxStatement& st) {
  st.statements.emplace_back();
  const size_t index = st.statements.size() - 1;
  walk(c, aggregate, [&](std::string_view child) {
    OfxAccountStatement& own = st.statements[index];
    if (child == "CURDEF") {
      st.currency = read_leaf(c, child);
    } else if (child == "BANKACCTFROM" || child == "CCACCTFROM") {
      walk(c, child, [&](std::string_view field) {
        if (field == "ACCTID") {
          own.account_id = read_leaf(c, field);
          st.account_id = own.account_id;
        } else {
          skip_element(c, field);
        }
      });
    } else if (child == "BANKTRANLIST") {
      walk(c, child, [&](std::string_view item) {
        if (item != "STMTTRN") {
          skip_element(c, item);
        } else if (auto row = read_transaction(c)) {
          own.transactions.push_back(std::move(*row));
        } else {
          ++st.dropped_transactions;
        }
      });
    } else if (child == "LEDGERBAL" || child == "AVAILBAL") {
      read_balance(c, child, child == "LEDGERBAL", st);
    } else {
      skip_element(c, child);
    }
  });
}

// The fixed nesting of the walk below the OFX element.
OfxStatement walk_ofx(Cursor& c) {
  OfxStatement st;
  bool error_reported = false;
  walk(c, "OFX", [&](std::string_view set) {
    if (set == "SIGNONMSGSRSV1") {
      walk(c, set, [&](std::string_view rs) {
        if (rs != "SONRS") return skip_element(c, rs);
        walk(c, rs, [&](std::string_view child) {
          if (child == "STATUS") return read_status(c, st, error_reported);
          skip_element(c, child);
        });
      });
    } else if (set == "BANKMSGSRSV1" || set == "CREDITCARDMSGSRSV1") {
      walk(c, set, [&](std::string_view rs) {
        if (rs != "STMTTRNRS" && rs != "CCSTMTTRNRS") return skip_element(c, rs);
        walk(c, rs, [&](std::string_view child) {
          if (child == "STATUS") return read_status(c, st, error_reported);
          if (child == "STMTRS" || child == "CCSTMTRS") return read_statement(c, child, st);
          skip_element(c, child);
        });
      });
    } else {
      // An investment statement's rows are the investment notice's to tell.
      const bool investment = set == "INVSTMTMSGSRSV1";
      if (investment) st.has_investment_statement = true;
      skip_element(c, set, !investment);
    }
  });
  for (const auto& s : st.statements) {
    st.transactions.insert(st.transactions.end(), s.transactions.begin(), s.transactions.end());
  }
  st.dropped_transactions += c.skipped_rows;
  st.cut_short = c.cut_short;
  return st;
}

}  // namespace

std::string_view ofx_body(std::string_view text) {
  std::string_view t = trim_start(text);
  if (t.size() >= 10 && t.starts_with("OFXHEADER:")) {
    size_t crlf = t.find("\r\n\r\n");
    size_t lf = t.find("\n\n");
    // Header lines never hold a "<": a file whose header runs straight into
    // <OFX> ends its header there, not at a blank line inside the body.
    size_t tag = t.find('<');
    if (tag != std::string_view::npos && tag < std::min(crlf, lf)) return t.substr(tag);
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return t;
    size_t end = crlf < lf ? crlf + 4 : lf + 2;
    return trim_start(t.substr(end));
  }
  while (t.starts_with("<?")) {
    size_t close = t.find("?>");
    if (close == std::string_view::npos) break;
    t = trim_start(t.substr(close + 2));
  }
  return t;
}

Result<std::vector<OfxToken>> tokenize_ofx(std::string_view body) {
  static constexpr std::string_view kCdataOpen = "<![CDATA[";
  static constexpr std::string_view kCdataClose = "]]>";
  std::vector<OfxToken> tokens;
  size_t i = 0;
  while (i < body.size()) {
    char ch = body[i];
    if (kTokenSpace.find(ch) != std::string_view::npos) {
      ++i;
      continue;
    }
    if (ch == '<' && body.substr(i, kCdataOpen.size()) != kCdataOpen) {
      size_t close = body.find('>', i + 1);
      if (close == std::string_view::npos) return AppError::parse("OFX: unterminated tag");
      std::string_view content = body.substr(i + 1, close - i - 1);
      i = close + 1;
      if (!content.empty() && (content.front() == '!' || content.front() == '?')) continue;
      content = platform::trim_white_space(content);
      if (content.starts_with('/')) {
        tokens.push_back({OfxTokenKind::kClose, ascii_upper(platform::trim_white_space(content.substr(1)))});
        continue;
      }
      // <MEMO/> is an element with no value: its opening and closing tag.
      const bool empty_element = content.ends_with('/');
      if (empty_element) content = platform::trim_white_space(content.substr(0, content.size() - 1));
      std::string_view name = first_word(content);
      if (name.empty()) return AppError::parse("OFX: empty tag");
      tokens.push_back({OfxTokenKind::kOpen, ascii_upper(name)});
      if (empty_element) tokens.push_back({OfxTokenKind::kClose, tokens.back().text});
      continue;
    }
    // Character data up to the next tag; a CDATA section within it gives its
    // content as written, up to "]]>" (or the end), with nothing in it read as
    // markup or as a reference.
    std::string text;
    while (i < body.size()) {
      if (body.substr(i, kCdataOpen.size()) == kCdataOpen) {
        const size_t from = i + kCdataOpen.size();
        const size_t to = std::min(body.find(kCdataClose, from), body.size());
        text.append(body.substr(from, to - from));
        i = std::min(to + kCdataClose.size(), body.size());
        continue;
      }
      if (body[i] == '<') break;
      const size_t end = std::min(body.find('<', i), body.size());
      std::string_view run = body.substr(i, end - i);
      if (run.find('&') == std::string_view::npos) {
        text.append(run);
      } else {
        text.append(decode_entities(run));
      }
      i = end;
    }
    std::string_view trimmed = platform::trim_white_space(text);
    if (trimmed.empty()) continue;
    tokens.push_back({OfxTokenKind::kText, trimmed.size() == text.size() ? std::move(text) : std::string(trimmed)});
  }
  return tokens;
}

Result<OfxStatement> parse_ofx(std::string_view text) {
  std::string_view body = ofx_body(text);
  if (looks_like_ofc(text, body)) return AppError::parse(std::string(kOfcRefusal));
  auto tokens = QTRY(tokenize_ofx(body));
  auto root = std::find_if(tokens.begin(), tokens.end(), [](const OfxToken& t) {
    return t.kind == OfxTokenKind::kOpen && t.text == "OFX";
  });
  if (root == tokens.end()) return AppError::parse("OFX: expected <OFX> not found");
  Cursor c{tokens, static_cast<size_t>(root - tokens.begin()) + 1};
  return walk_ofx(c);
}

Result<std::string> parse_ofx_date(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  if (t.size() >= 8 && is_digits(t.substr(0, 8))) {
    std::string date;
    date.reserve(10);
    date.append(t.substr(0, 4)).append("-").append(t.substr(4, 2)).append("-").append(t.substr(6, 2));
    if (transactions::is_calendar_date(date)) return date;
  }
  return AppError::parse("Bad OFX date: " + std::string(t));
}

std::optional<double> parse_ofx_amount(std::string_view text) {
  std::string_view t = platform::trim_white_space(text);
  std::string number;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') number += '-';
    ++i;
  }
  auto digits = [&](size_t from) {
    size_t j = from;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    return j - from;
  };
  size_t whole = digits(i);
  size_t after = i + whole;
  if (whole > 0 && after < t.size() && t[after] == ',') {
    // One decimal comma and no point: "-3,34".
    size_t frac = digits(after + 1);
    if (frac == 0 || after + 1 + frac != t.size()) return std::nullopt;
    number.append(t.substr(i, whole)).append(".").append(t.substr(after + 1, frac));
  } else {
    size_t j = after;
    size_t frac = 0;
    if (j < t.size() && t[j] == '.') {
      frac = digits(j + 1);
      j += 1 + frac;
    }
    if (whole == 0 && frac == 0) return std::nullopt;
    if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
      size_t k = j + 1;
      if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
      size_t exp = digits(k);
      if (exp == 0) return std::nullopt;
      j = k + exp;
    }
    if (j != t.size()) return std::nullopt;
    number.append(t.substr(i));
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size() || !db::within_money_bound(value)) return std::nullopt;
  return value;
}

}  // namespace quillora::services::ofx
