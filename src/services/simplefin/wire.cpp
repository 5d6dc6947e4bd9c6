/*
 * Decodes an account set from JSON text straight into typed records, with no tree in between, and
 * reports the first fault with its line and column. One Reader holds the cursor the functions
 * share. parse_account_set starts read_record at level 1, which picks the object or array form,
 * and that form calls the Record's read for the member at hand. Unknown members are walked by
 * skip_value. Faults travel as a thrown Fault and become an AppError at the entry point. White
 * space must be skipped before a member reader is called, since it looks at the current byte at
 * once.
 */
#include "services/simplefin/wire.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <utility>

#include "platform/json_text.h"
#include "platform/text.h"

namespace quillora::services::simplefin {
namespace {

// The first fault of a document, at a byte offset of the body. Thrown inside
// the decoder only; parse_account_set turns it into the Parse error.
struct Fault {
  std::string description;
  std::size_t pos;
};

// A missing kOptional member keeps the value it had in the freshly made record. This says nothing
// about null, which the member's own reader accepts or refuses.
enum class Presence { kRequired, kOptional };

// One member of a record: whether the object form needs its key, and whether
// the array form needs its position (always a prefix of the members).
struct Member {
  std::string_view key;
  Presence in_object;
  Presence in_array;
};

// A forward-only cursor over the body. It keeps a view, so the body must outlive the reader and
// the views that slice and number return. Callers advance only after peek has shown a byte, so
// pos_ does not pass the size; substr would throw for a start beyond the end.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= t_.size(); }
  // The cast keeps bytes of 0x80 and above positive, so a byte 0xFF reads as 255 and cannot be
  // mistaken for the -1 that marks the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(t_[pos_]); }
  void advance() { ++pos_; }
  std::string_view slice(std::size_t from, std::size_t to) const { return t_.substr(from, to - from); }

  [[noreturn]] void fail(std::string description) const { throw Fault{std::move(description), pos_}; }
  [[noreturn]] static void fail_at(std::string description, std::size_t pos) {
    throw Fault{std::move(description), pos};
  }

  // JSON white space only: blank, tab, line feed, carriage return.
  void skip_ws() {
    while (pos_ < t_.size()) {
      const char c = t_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // At a '"': the decoded string, positioned after the closing quote.
  std::string string() {
    ++pos_;
    std::string out;
    for (;;) {
      // Plain bytes are copied in runs up to the next quote, backslash or control character; bytes
      // of 0x80 and above pass through unchanged.
      const std::size_t start = pos_;
      while (pos_ < t_.size()) {
        const auto c = static_cast<unsigned char>(t_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(t_.data() + start, pos_ - start);
      if (at_end()) fail("EOF while parsing a string");
      const char c = t_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      ++pos_;
      if (at_end()) fail("EOF while parsing a string");
      if (const std::optional<char> simple = platform::json_simple_escape(t_[pos_])) {
        out += *simple;
        ++pos_;
        continue;
      }
      if (t_[pos_] != 'u') fail("invalid escape");
      ++pos_;
      char32_t cp = hex4();
      if (platform::is_trailing_surrogate(cp)) fail("lone trailing surrogate in hex escape");
      if (platform::is_leading_surrogate(cp)) {
        if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u') {
          fail("lone leading surrogate in hex escape");
        }
        pos_ += 2;
        const char32_t low = hex4();
        if (!platform::is_trailing_surrogate(low)) fail("lone leading surrogate in hex escape");
        cp = platform::combine_surrogates(cp, low);
      }
      platform::append_utf8(out, cp);  // hex4 left pos_ after the escape
    }
  }

  // At a '-' or digit: the number's text, and whether it has neither a
  // fraction nor an exponent.
  std::pair<std::string_view, bool> number() {
    const std::size_t start = pos_;
    bool integer = true;
    if (peek() == '-') ++pos_;
    // JSON allows no leading zero: 0 and -0.5 pass, while 01 fails at the 1.
    if (peek() == '0') {
      ++pos_;
      if (is_digit(peek())) fail("invalid number");
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      integer = false;
      ++pos_;
      if (!is_digit(peek())) fail("invalid number");
      while (is_digit(peek())) ++pos_;
    }
    // An exponent alone makes the number a non-integer, so 1e3 is refused by read_integer although
    // its value is whole.
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) fail("invalid number");
      while (is_digit(peek())) ++pos_;
    }
    return {slice(start, pos_), integer};
  }

  // At 't', 'f' or 'n': consumes the literal.
  std::string_view literal() {
    // The returned word views a string constant, not the body. Only a prefix is compared, so in
    // truex the x is left for the caller, which then fails to find a separator or the end.
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (t_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return word;
      }
    }
    fail("expected value");
  }

  bool at_null() const { return t_.substr(pos_, 4) == "null"; }

 private:
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  char32_t hex4() {
    const platform::JsonHex4 hex = platform::read_json_hex4(t_, pos_);
    if (hex.fault == platform::JsonHex4::Fault::kEnd) fail("EOF while parsing a string");
    if (hex.fault == platform::JsonHex4::Fault::kNotHex) fail("invalid escape");
    return hex.value;
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

[[noreturn]] void eof_in_value(const Reader& r) { r.fail("EOF while parsing a value"); }

// Only containers are checked, and level kMaxDepth itself is still allowed. Callers check before
// advancing, so the fault stands at the opening bracket.
void check_depth(const Reader& r, int level) {
  if (level > kMaxDepth) r.fail("recursion limit exceeded");
}

// Skips one well-formed value. With `limited`, the value stands at `level` and
// its containers may not pass kMaxDepth; without, any depth is walked. Walks
// with its own stack, never recursing, so a hostile nesting cannot exhaust
// the thread's stack.
void skip_value(Reader& r, bool limited, int level) {
  // Serves as the walk's stack and as its depth: for {"a":[1]} at level 6, the object is checked
  // at 6 and the array at 6 + 1 = 7.
  std::vector<char> open;  // '{' or '[' of each container entered
  for (;;) {
    // A value starts here.
    r.skip_ws();
    // Stays true for an empty container too, as that is a complete value. It turns false only when
    // a container has been entered and its first value is still to come.
    bool scalar = true;
    switch (r.peek()) {
      case -1: eof_in_value(r);
      case '{':
      case '[': {
        const char kind = static_cast<char>(r.peek());
        if (limited) check_depth(r, level + static_cast<int>(open.size()));
        r.advance();
        r.skip_ws();
        const char close = kind == '{' ? '}' : ']';
        if (r.peek() == close) {
          r.advance();
          break;  // an empty container is a complete value
        }
        open.push_back(kind);
        scalar = false;
        // For an object the first key and its colon are consumed here, so the next round starts at
        // a value just as it does for an array.
        if (kind == '{') {
          if (r.peek() != '"') r.fail(r.at_end() ? "EOF while parsing an object" : "key must be a string");
          (void)r.string();
          r.skip_ws();
          if (r.peek() != ':') r.fail(r.at_end() ? "EOF while parsing an object" : "expected `:`");
          r.advance();
        }
        break;
      }
      case '"': (void)r.string(); break;
      case 't':
      case 'f':
      case 'n': (void)r.literal(); break;
      default:
        if (r.peek() == '-' || (r.peek() >= '0' && r.peek() <= '9')) {
          (void)r.number();
        } else {
          r.fail("expected value");
        }
    }
    if (!scalar) continue;
    // After a complete value: close containers until one wants another value.
    for (;;) {
      if (open.empty()) return;
      r.skip_ws();
      const char kind = open.back();
      const int c = r.peek();
      if (c == -1) r.fail(kind == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
      if (c == (kind == '{' ? '}' : ']')) {
        r.advance();
        open.pop_back();
        // A closed container is itself a complete value of its parent, so look again for a comma
        // or bracket: in [[1]] both closing brackets are handled by this inner loop.
        continue;
      }
      if (c != ',') r.fail(kind == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
      r.advance();
      r.skip_ws();
      if (r.peek() == (kind == '{' ? '}' : ']')) r.fail("trailing comma");
      if (kind == '{') {
        if (r.peek() != '"') r.fail(r.at_end() ? "EOF while parsing an object" : "key must be a string");
        (void)r.string();
        r.skip_ws();
        if (r.peek() != ':') r.fail(r.at_end() ? "EOF while parsing an object" : "expected `:`");
        r.advance();
      }
      break;
    }
  }
}

// What stands at the reader, for an "invalid type" description; consumes a
// scalar, leaves a container.
std::string describe_found(Reader& r) {
  switch (r.peek()) {
    case -1: eof_in_value(r);
    case '{': return "map";
    case '[': return "sequence";
    case '"': return "string \"" + r.string() + "\"";
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = r.literal();
      return word == "null" ? "null" : "boolean `" + std::string(word) + "`";
    }
    default:
      if (r.peek() == '-' || (r.peek() >= '0' && r.peek() <= '9')) {
        auto [text, integer] = r.number();
        return (integer ? "integer `" : "floating point `") + std::string(text) + "`";
      }
      r.fail("expected value");
  }
}

[[noreturn]] void type_fault(Reader& r, std::string_view expected) {
  // The position is taken first because describe_found moves past a scalar, and the fault should
  // point to the value's start. A 12.5 where text is expected is described as a floating point; a
  // malformed scalar throws its own fault instead.
  const std::size_t at = r.pos();
  std::string found = describe_found(r);
  Reader::fail_at("invalid type: " + found + ", expected " + std::string(expected), at);
}

// ---- member readers; each starts at the value (white space skipped) ----

std::string read_text(Reader& r) {
  if (r.peek() != '"') type_fault(r, "a string");
  return r.string();
}

std::optional<std::string> read_optional_text(Reader& r) {
  if (r.at_null()) {
    (void)r.literal();
    return std::nullopt;
  }
  return read_text(r);
}

// Takes only a number in integer notation that fits 64 signed bits: 1.0 and a quoted "5" are type
// faults, while 9223372036854775808, one past the maximum, is an invalid value.
std::int64_t read_integer(Reader& r) {
  const int c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) type_fault(r, "i64");
  const std::size_t at = r.pos();
  auto [text, integer] = r.number();
  if (!integer) Reader::fail_at("invalid type: floating point `" + std::string(text) + "`, expected i64", at);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    Reader::fail_at("invalid value: integer `" + std::string(text) + "`, expected i64", at);
  }
  return v;
}

std::optional<std::int64_t> read_optional_integer(Reader& r) {
  if (r.at_null()) {
    (void)r.literal();
    return std::nullopt;
  }
  return read_integer(r);
}

// Null is a type fault here, so an optional boolean may be left out but not set to null.
bool read_boolean(Reader& r) {
  if (r.peek() != 't' && r.peek() != 'f') type_fault(r, "a boolean");
  return r.literal() == "true";
}

// Keeps the value as its exact source text, inner white space and escapes included, once
// skip_value has found it well-formed. The depth limit applies, unlike for unknown members.
std::optional<std::string> read_json_text(Reader& r, int level) {
  if (r.at_null()) {
    (void)r.literal();
    return std::nullopt;
  }
  const std::size_t start = r.pos();
  skip_value(r, true, level);
  return std::string(r.slice(start, r.pos()));
}

// A JSON array standing at `level`, each element read by read_one(r, level +
// 1).
template <class T, class F>
std::vector<T> read_list(Reader& r, int level, F read_one) {
  // Null is refused as well: an optional list may be absent or empty, not null.
  if (r.peek() != '[') type_fault(r, "a sequence");
  check_depth(r, level);
  r.advance();
  std::vector<T> out;
  r.skip_ws();
  if (r.peek() == ']') {
    r.advance();
    return out;
  }
  for (;;) {
    r.skip_ws();
    if (r.at_end()) eof_in_value(r);
    out.push_back(read_one(r, level + 1));
    r.skip_ws();
    const int c = r.peek();
    if (c == ']') {
      r.advance();
      return out;
    }
    if (c == -1) r.fail("EOF while parsing a list");
    if (c != ',') r.fail("expected `,` or `]`");
    r.advance();
    r.skip_ws();
    if (r.peek() == ']') r.fail("trailing comma");
  }
}

// ---- the records ----

template <class R>
struct Record;

template <class R>
R read_record(Reader& r, int level);

template <>
struct Record<SimpleFinOrg> {
  static constexpr std::string_view kName = "struct SimpleFinOrg";
  // The table and the switch in read are tied by position: the index of a key, or of an array
  // element, chooses the case, so reordering or inserting members means changing both. Here each
  // value may be null, yet the array form still needs four elements.
  static constexpr std::array<Member, 4> kMembers{{
      {"name", Presence::kOptional, Presence::kRequired},
      {"domain", Presence::kOptional, Presence::kRequired},
      {"url", Presence::kOptional, Presence::kRequired},
      {"sfin-url", Presence::kOptional, Presence::kRequired},
  }};
  static void read(Reader& r, int, SimpleFinOrg& o, std::size_t i) {
    switch (i) {
      case 0: o.name = read_optional_text(r); break;
      case 1: o.domain = read_optional_text(r); break;
      case 2: o.url = read_optional_text(r); break;
      default: o.sfin_url = read_optional_text(r); break;
    }
  }
};

template <>
struct Record<SimpleFinTransaction> {
  static constexpr std::string_view kName = "struct SimpleFinTransaction";
  // The array form accepts four to nine elements, since only id to description are required there.
  // The optional rest can be cut off from the end but not skipped in the middle.
  static constexpr std::array<Member, 9> kMembers{{
      {"id", Presence::kRequired, Presence::kRequired},
      {"posted", Presence::kRequired, Presence::kRequired},
      {"amount", Presence::kRequired, Presence::kRequired},
      {"description", Presence::kRequired, Presence::kRequired},
      {"payee", Presence::kOptional, Presence::kOptional},
      {"memo", Presence::kOptional, Presence::kOptional},
      {"transacted_at", Presence::kOptional, Presence::kOptional},
      {"pending", Presence::kOptional, Presence::kOptional},
      {"extra", Presence::kOptional, Presence::kOptional},
  }};
  static void read(Reader& r, int level, SimpleFinTransaction& t, std::size_t i) {
    switch (i) {
      case 0: t.id = read_text(r); break;
      case 1: t.posted = read_integer(r); break;
      case 2: t.amount = read_text(r); break;
      case 3: t.description = read_text(r); break;
      case 4: t.payee = read_optional_text(r); break;
      case 5: t.memo = read_optional_text(r); break;
      case 6: t.transacted_at = read_optional_integer(r); break;
      case 7: t.pending = read_boolean(r); break;
      // The value of extra stands one level below its transaction: at 6 for a transaction at level
      // 5.
      default: t.extra = read_json_text(r, level + 1); break;
    }
  }
};

template <>
struct Record<SimpleFinHolding> {
  static constexpr std::string_view kName = "struct SimpleFinHolding";
  // In an object symbol and description may be missing, but in an array they hold their places,
  // with null for no value, because the positions behind them are required.
  static constexpr std::array<Member, 8> kMembers{{
      {"id", Presence::kRequired, Presence::kRequired},
      {"symbol", Presence::kOptional, Presence::kRequired},
      {"description", Presence::kOptional, Presence::kRequired},
      {"shares", Presence::kRequired, Presence::kRequired},
      {"market_value", Presence::kRequired, Presence::kRequired},
      {"cost_basis", Presence::kOptional, Presence::kOptional},
      {"purchase_price", Presence::kOptional, Presence::kOptional},
      {"currency", Presence::kOptional, Presence::kOptional},
  }};
  static void read(Reader& r, int, SimpleFinHolding& h, std::size_t i) {
    switch (i) {
      case 0: h.id = read_text(r); break;
      case 1: h.symbol = read_optional_text(r); break;
      case 2: h.description = read_optional_text(r); break;
      case 3: h.shares = read_text(r); break;
      case 4: h.market_value = read_text(r); break;
      case 5: h.cost_basis = read_optional_text(r); break;
      case 6: h.purchase_price = read_optional_text(r); break;
      default: h.currency = read_optional_text(r); break;
    }
  }
};

template <>
struct Record<SimpleFinAccount> {
  static constexpr std::string_view kName = "struct SimpleFinAccount";
  // The array form needs the first seven, so available-balance must be there, if only as null, to
  // keep org in its place.
  static constexpr std::array<Member, 9> kMembers{{
      {"id", Presence::kRequired, Presence::kRequired},
      {"name", Presence::kRequired, Presence::kRequired},
      {"currency", Presence::kRequired, Presence::kRequired},
      {"balance", Presence::kRequired, Presence::kRequired},
      {"balance-date", Presence::kRequired, Presence::kRequired},
      {"available-balance", Presence::kOptional, Presence::kRequired},
      {"org", Presence::kRequired, Presence::kRequired},
      {"transactions", Presence::kOptional, Presence::kOptional},
      {"holdings", Presence::kOptional, Presence::kOptional},
  }};
  static void read(Reader& r, int level, SimpleFinAccount& a, std::size_t i) {
    switch (i) {
      case 0: a.id = read_text(r); break;
      case 1: a.name = read_text(r); break;
      case 2: a.currency = read_text(r); break;
      case 3: a.balance = read_text(r); break;
      case 4: a.balance_date = read_integer(r); break;
      case 5: a.available_balance = read_optional_text(r); break;
      // The record types fix the nesting: response 1, accounts list 2, account 3, org and the two
      // lists 4, transactions and holdings 5. The recursion through read_record therefore goes no
      // deeper than these records.
      case 6: a.org = read_record<SimpleFinOrg>(r, level + 1); break;
      case 7: a.transactions = read_list<SimpleFinTransaction>(r, level + 1, read_record<SimpleFinTransaction>); break;
      default: a.holdings = read_list<SimpleFinHolding>(r, level + 1, read_record<SimpleFinHolding>); break;
    }
  }
};

template <>
struct Record<SimpleFinResponse> {
  static constexpr std::string_view kName = "struct SimpleFinResponse";
  static constexpr std::array<Member, 2> kMembers{{
      {"errors", Presence::kOptional, Presence::kOptional},
      {"accounts", Presence::kOptional, Presence::kOptional},
  }};
  static void read(Reader& r, int level, SimpleFinResponse& s, std::size_t i) {
    if (i == 0) {
      s.errors = read_list<std::string>(r, level + 1, [](Reader& rr, int) { return read_text(rr); });
    } else {
      s.accounts = read_list<SimpleFinAccount>(r, level + 1, read_record<SimpleFinAccount>);
    }
  }
};

template <class R>
void read_object_form(Reader& r, int level, R& out) {
  using Desc = Record<R>;
  r.advance();  // '{'
  std::array<bool, Desc::kMembers.size()> seen{};
  r.skip_ws();
  if (r.peek() == '}') {
    r.advance();
  } else {
    for (;;) {
      r.skip_ws();
      if (r.peek() != '"') r.fail(r.at_end() ? "EOF while parsing an object" : "key must be a string");
      const std::size_t key_at = r.pos();
      const std::string key = r.string();
      r.skip_ws();
      if (r.peek() != ':') r.fail(r.at_end() ? "EOF while parsing an object" : "expected `:`");
      r.advance();
      r.skip_ws();
      std::size_t index = Desc::kMembers.size();
      for (std::size_t i = 0; i < Desc::kMembers.size(); ++i) {
        // Compared after decoding, byte for byte: case matters, and a key spelt with escapes still
        // matches.
        if (Desc::kMembers[i].key == key) {
          index = i;
          break;
        }
      }
      if (index == Desc::kMembers.size()) {
        // An unknown member must be well-formed but is otherwise ignored: it may repeat, and its
        // nesting is not limited.
        skip_value(r, false, level + 1);
      } else {
        if (seen[index]) Reader::fail_at("duplicate field `" + key + "`", key_at);
        seen[index] = true;
        if (r.at_end()) eof_in_value(r);
        Desc::read(r, level, out, index);
      }
      r.skip_ws();
      const int c = r.peek();
      if (c == '}') {
        r.advance();
        break;
      }
      if (c == -1) r.fail("EOF while parsing an object");
      if (c != ',') r.fail("expected `,` or `}`");
      r.advance();
      r.skip_ws();
      if (r.peek() == '}') r.fail("trailing comma");
    }
  }
  // Runs in the order of kMembers, so with several missing the first listed is named; the position
  // is just behind the object.
  for (std::size_t i = 0; i < Desc::kMembers.size(); ++i) {
    if (!seen[i] && Desc::kMembers[i].in_object == Presence::kRequired) {
      r.fail("missing field `" + std::string(Desc::kMembers[i].key) + "`");
    }
  }
}

template <class R>
void read_array_form(Reader& r, int level, R& out) {
  using Desc = Record<R>;
  constexpr std::size_t n = Desc::kMembers.size();
  const auto length_fault = [&](std::size_t count) {
    r.fail("invalid length " + std::to_string(count) + ", expected " + std::string(Desc::kName) + " with " +
           std::to_string(n) + " elements");
  };
  r.advance();  // '['
  std::size_t count = 0;
  r.skip_ws();
  if (r.peek() == ']') {
    r.advance();
  } else {
    for (;;) {
      r.skip_ws();
      if (r.at_end()) eof_in_value(r);
      if (count < n) {
        Desc::read(r, level, out, count);
      } else {
        skip_value(r, false, level + 1);  // counted for the message only
      }
      ++count;
      r.skip_ws();
      const int c = r.peek();
      if (c == ']') {
        r.advance();
        break;
      }
      if (c == -1) r.fail("EOF while parsing a list");
      if (c != ',') r.fail("expected `,` or `]`");
      r.advance();
      r.skip_ws();
      if (r.peek() == ']') r.fail("trailing comma");
    }
  }
  if (count > n) length_fault(count);
  // Required members form a prefix, so looking at the first absent one is enough. An account with
  // six elements stops at index 6, org, and fails; with seven it stops at transactions, which is
  // optional, and passes.
  if (count < n && Desc::kMembers[count].in_array == Presence::kRequired) length_fault(count);
}

template <class R>
R read_record(Reader& r, int level) {
  R out{};
  const int c = r.peek();
  if (c != '{' && c != '[') type_fault(r, Record<R>::kName);
  check_depth(r, level);
  if (c == '{') {
    read_object_form(r, level, out);
  } else {
    read_array_form(r, level, out);
  }
  return out;
}

// 1-based line and column of a byte offset; a column counts characters (the
// bytes that are not UTF-8 continuation bytes) from the start of its line.
std::string position_of(std::string_view text, std::size_t pos) {
  // A fault at the end of the text has pos equal to the size; the clamp keeps the loops within the
  // text.
  if (pos > text.size()) pos = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < pos; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

// The one place where a Fault is caught; other exceptions, such as a failed allocation, pass
// through. An empty or blank body fails as EOF while parsing a value.
Result<SimpleFinResponse> parse_account_set(std::string_view body) {
  Reader r(body);
  try {
    r.skip_ws();
    if (r.at_end()) eof_in_value(r);
    SimpleFinResponse out = read_record<SimpleFinResponse>(r, 1);
    r.skip_ws();
    // Only white space may follow the one top-level value, so a second document behind the first
    // is refused at its first byte.
    if (!r.at_end()) r.fail("trailing characters");
    return out;
  } catch (const Fault& fault) {
    return AppError::parse("SimpleFIN JSON parse failed: " + fault.description + position_of(body, fault.pos));
  }
}

}  // namespace quillora::services::simplefin
