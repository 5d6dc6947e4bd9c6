/*
 * Decodes the JSON body of an account set straight into the SimpleFIN records in one pass, without
 * building a document tree. A single Reader holds the cursor; the member readers turn the value
 * under it into a field, and the Record tables tell read_record which members exist and which must
 * be present. Each layer expects the cursor on the first byte of its value and leaves it just past
 * the last. The first error throws a Fault, which parse_account_set turns into a message with line
 * and column. A level passed downward counts the nested containers and bounds the depth.
 */
#include "services/bank/simplefin/wire.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/json_text.h"
#include "platform/text.h"

namespace quillora::services::simplefin {
namespace {

// The first fault of a document, at a byte offset of the body. Thrown inside
// the decoder only; parse_account_set turns it into the Parse error.
struct Fault {
  std::string description;
  // An offset is enough here; line and column are worked out only once a parse has failed.
  std::size_t pos;
};

// Says whether a member may be absent. An absent optional member keeps the value the record was
// initialised with.
enum class Presence { kRequired, kOptional };

// A cursor over text it does not own, so the body must outlive it. advance() makes no bounds check
// of its own; callers look with peek() first.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= t_.size(); }
  // Bytes are read as unsigned, so 0xFF gives 255 and can't be mistaken for the -1 that marks the
  // end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(t_[pos_]); }
  void advance() { ++pos_; }
  std::string_view slice(std::size_t from, std::size_t to) const { return t_.substr(from, to - from); }

  [[noreturn]] void fail(std::string description) const { throw Fault{std::move(description), pos_}; }
  // For errors noticed after the cursor has moved on: the caller passes the offset where the
  // faulty value or key began.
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
      // Plain text is copied in whole runs; a run ends at a quote, a backslash, a control
      // character or the end of the body. Bytes from 0x80 up are copied as they stand.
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
      // The end and the quote are already dealt with, so whatever stopped the run, if not a
      // backslash, is a raw control character.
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
    // Checks the form only and returns a view into the body, leaving the conversion to the caller.
    // JSON is stricter here than parse_simplefin_number: "+5", ".5" and "5." all fail.
    const std::size_t start = pos_;
    bool integer = true;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: "0" and "-0.5" pass, "012" does not.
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
    if (peek() == 'e' || peek() == 'E') {
      // Judged by spelling, not by value: "1e3" counts as floating point though it equals 1000.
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
    // Matches the first letters only. In "trueish" the rest stays unread and fails as soon as a
    // separator or the end is expected.
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (t_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return word;
      }
    }
    fail("expected value");
  }

  // Looks without consuming, so the optional readers must still call literal() to step over the
  // null.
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

// Marked noreturn, so the switch cases that call it need no break.
[[noreturn]] void eof_in_value(const Reader& r) { r.fail("EOF while parsing a value"); }

// The outermost record stands at level 1, so kMaxDepth nested containers pass and one more fails.
void check_depth(const Reader& r, int level) {
  if (level > kMaxDepth) r.fail("recursion limit exceeded");
}

// At an object's key: the key, positioned after its ':'.
std::string read_key(Reader& r) {
  // Expects white space before the key to be skipped already, and leaves any white space after the
  // ':' to the caller.
  if (r.peek() != '"') r.fail(r.at_end() ? "EOF while parsing an object" : "key must be a string");
  std::string key = r.string();
  r.skip_ws();
  if (r.peek() != ':') r.fail(r.at_end() ? "EOF while parsing an object" : "expected `:`");
  r.advance();
  return key;
}

// After an element of the container that `close` ('}' or ']') ends: false
// past the close, true past a ',' that another element follows.
bool next_element(Reader& r, char close) {
  // In "[1, 2]" the call after 1 passes the comma and the blank, returns true and stands at 2; the
  // call after 2 passes the ']' and returns false.
  const bool object = close == '}';
  r.skip_ws();
  const int c = r.peek();
  if (c == close) {
    r.advance();
    return false;
  }
  if (c == -1) r.fail(object ? "EOF while parsing an object" : "EOF while parsing a list");
  if (c != ',') r.fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
  r.advance();
  r.skip_ws();
  // Catching the close here gives "[1,]" a message of its own instead of a complaint about a
  // missing value.
  if (r.peek() == close) r.fail("trailing comma");
  return true;
}

// At a container's opening bracket: each element read by read_one(), which
// starts at the element with white space skipped.
template <class F>
void read_elements(Reader& r, char close, F read_one) {
  r.advance();
  r.skip_ws();
  // An empty container never calls read_one, so for "{}" the object reader goes on to its
  // missing-field check with nothing seen.
  if (r.peek() == close) {
    r.advance();
    return;
  }
  do {
    r.skip_ws();
    read_one();
  } while (next_element(r, close));
}

// Skips one well-formed value. With `limited`, the value stands at `level` and
// its containers may not pass kMaxDepth; without, any depth is walked. Walks
// with its own stack, never recursing, so a hostile nesting cannot exhaust
// the thread's stack.
void skip_value(Reader& r, bool limited, int level) {
  // For {"a":[1]} the walk enters '{', reads the key, enters '[' and reads 1. The inner loop then
  // meets ']' and '}', pops both entries and returns with the stack empty. The cursor ends right
  // after the value, before any white space, which read_json_text relies on for its slice.
  std::vector<char> open;  // '{' or '[' of each container entered
  for (;;) {
    // A value starts here.
    r.skip_ws();
    // True means a complete value has just been read; it turns false only when a container with
    // something inside is entered.
    bool scalar = true;
    switch (r.peek()) {
      case -1: eof_in_value(r);
      case '{':
      case '[': {
        const char kind = static_cast<char>(r.peek());
        // The container about to be entered is not yet in `open`, so the outermost one is checked
        // at `level` itself.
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
        // The first key is consumed here so that the next round starts at its value, just as it
        // does for an array element.
        if (kind == '{') (void)read_key(r);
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
      const char kind = open.back();
      if (!next_element(r, kind == '{' ? '}' : ']')) {
        open.pop_back();
        // A container that has just closed is itself a finished value of the one around it, so the
        // same question is asked again one step out.
        continue;
      }
      if (kind == '{') (void)read_key(r);
      break;
    }
  }
}

// What stands at the reader, for an "invalid type" description; consumes a
// scalar, leaves a container.
std::string describe_found(Reader& r) {
  // Scalars are really parsed, so a broken one reports its own syntax error instead of a type
  // error. Containers are only named, since the message needs nothing from inside them.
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
  // The offset is taken first because describe_found moves past a scalar. An amount sent as the
  // bare number 12.5 is reported at its first digit as "invalid type: floating point `12.5`,
  // expected a string".
  const std::size_t at = r.pos();
  std::string found = describe_found(r);
  Reader::fail_at("invalid type: " + found + ", expected " + std::string(expected), at);
}

// ---- member readers; each starts at the value (white space skipped) ----

std::string read_text(Reader& r) {
  // Numbers are not converted to text: amounts and balances must arrive as JSON strings, which
  // keeps their exact spelling.
  if (r.peek() != '"') type_fault(r, "a string");
  return r.string();
}

std::optional<std::string> read_optional_text(Reader& r) {
  // Only null counts as absent here; a value of another type is still an error.
  if (r.at_null()) {
    (void)r.literal();
    return std::nullopt;
  }
  return read_text(r);
}

std::int64_t read_integer(Reader& r) {
  const int c = r.peek();
  // Tested up front because number() would answer "invalid number" for a string or a container,
  // hiding the type mismatch.
  if (c != '-' && !(c >= '0' && c <= '9')) type_fault(r, "i64");
  const std::size_t at = r.pos();
  auto [text, integer] = r.number();
  if (!integer) Reader::fail_at("invalid type: floating point `" + std::string(text) + "`, expected i64", at);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // 9223372036854775808 is well formed but one past the 64-bit maximum, so it ends here as an
  // invalid value.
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

bool read_boolean(Reader& r) {
  // null is refused as well: a boolean member may be left out, but when present it must be true or
  // false.
  if (r.peek() != 't' && r.peek() != 'f') type_fault(r, "a boolean");
  return r.literal() == "true";
}

std::optional<std::string> read_json_text(Reader& r, int level) {
  if (r.at_null()) {
    (void)r.literal();
    return std::nullopt;
  }
  // Keeps the value's source text unchanged, inner white space included. Its nesting counts toward
  // the depth limit, unlike that of a value under an unknown key.
  const std::size_t start = r.pos();
  skip_value(r, true, level);
  return std::string(r.slice(start, r.pos()));
}

// A JSON array standing at `level`, each element read by read_one(r, level +
// 1).
template <class T, class F>
std::vector<T> read_list(Reader& r, int level, F read_one) {
  if (r.peek() != '[') type_fault(r, "a sequence");
  check_depth(r, level);
  std::vector<T> out;
  read_elements(r, ']', [&] {
    // Reached when the body stops right after a comma, as in ["a",.
    if (r.at_end()) eof_in_value(r);
    out.push_back(read_one(r, level + 1));
  });
  return out;
}

std::vector<std::string> read_text_list(Reader& r, int level) {
  return read_list<std::string>(r, level, [](Reader& rr, int) { return read_text(rr); });
}

// ---- the records ----

template <class R>
struct Record;

// Declared ahead because the member tables below refer to read_record, while its definition in
// turn needs those tables.
template <class R>
R read_record(Reader& r, int level);

template <class R>
std::vector<R> read_record_list(Reader& r, int level) {
  return read_list<R>(r, level, read_record<R>);
}

// One member of record R: whether the object form needs its key, whether the
// array form needs its position (always a prefix of the members), and how its
// value is read into the record standing at `level`.
template <class R>
struct Member {
  std::string_view key;
  Presence in_object;
  // Required positions must form a prefix, because read_array_form tests only the first absent
  // one.
  Presence in_array;
  // A plain function pointer is enough: the field and its reader are fixed as template arguments,
  // so nothing is captured and the tables can be constexpr.
  void (*read)(Reader& r, int level, R& out);
};

// Takes the record type out of a pointer to member, so the table entries need not name it again.
template <class Slot>
struct SlotOf;

template <class R, class T>
struct SlotOf<T R::*> {
  using Record = R;
};

// The member `key`, read by Read into the record's field Slot. A Read that
// takes a level is given the one its value stands at, below the record.
template <auto Slot, auto Read>
constexpr Member<typename SlotOf<decltype(Slot)>::Record> member(std::string_view key, Presence in_object,
                                                                 Presence in_array) {
  using R = typename SlotOf<decltype(Slot)>::Record;
  return {key, in_object, in_array, [](Reader& r, int level, R& out) {
            // Readers of containers take a level and scalar readers do not. From the response at
            // 1, the accounts list stands at 2, an account at 3, its transactions list at 4, a
            // transaction at 5 and its "extra" at 6.
            if constexpr (std::is_invocable_v<decltype(Read), Reader&, int>) {
              out.*Slot = Read(r, level + 1);
            } else {
              out.*Slot = Read(r);
            }
          }};
}

// In object form each key may be missing, but the array form needs all four positions, with null
// for an unknown one. In every table the order of the entries is the order of the array form, so
// moving an entry changes how arrays are read.
template <>
struct Record<SimpleFinOrg> {
  using O = SimpleFinOrg;
  using enum Presence;
  static constexpr std::string_view kName = "struct SimpleFinOrg";
  static constexpr std::array<Member<O>, 4> kMembers{{
      member<&O::name, read_optional_text>("name", kOptional, kRequired),
      member<&O::domain, read_optional_text>("domain", kOptional, kRequired),
      member<&O::url, read_optional_text>("url", kOptional, kRequired),
      member<&O::sfin_url, read_optional_text>("sfin-url", kOptional, kRequired),
  }};
};

// Four elements make a complete array form: ["t1", 1704067200, "-4.50", "Coffee"] leaves the
// remaining members at their defaults.
template <>
struct Record<SimpleFinTransaction> {
  using T = SimpleFinTransaction;
  using enum Presence;
  static constexpr std::string_view kName = "struct SimpleFinTransaction";
  static constexpr std::array<Member<T>, 9> kMembers{{
      member<&T::id, read_text>("id", kRequired, kRequired),
      member<&T::posted, read_integer>("posted", kRequired, kRequired),
      member<&T::amount, read_text>("amount", kRequired, kRequired),
      member<&T::description, read_text>("description", kRequired, kRequired),
      member<&T::payee, read_optional_text>("payee", kOptional, kOptional),
      member<&T::memo, read_optional_text>("memo", kOptional, kOptional),
      member<&T::transacted_at, read_optional_integer>("transacted_at", kOptional, kOptional),
      member<&T::pending, read_boolean>("pending", kOptional, kOptional),
      member<&T::extra, read_json_text>("extra", kOptional, kOptional),
  }};
};

// The symbol and the description may be missing from an object, yet an array must hold their
// places because the required shares and market value come after them.
template <>
struct Record<SimpleFinHolding> {
  using H = SimpleFinHolding;
  using enum Presence;
  static constexpr std::string_view kName = "struct SimpleFinHolding";
  static constexpr std::array<Member<H>, 8> kMembers{{
      member<&H::id, read_text>("id", kRequired, kRequired),
      member<&H::symbol, read_optional_text>("symbol", kOptional, kRequired),
      member<&H::description, read_optional_text>("description", kOptional, kRequired),
      member<&H::shares, read_text>("shares", kRequired, kRequired),
      member<&H::market_value, read_text>("market_value", kRequired, kRequired),
      member<&H::cost_basis, read_optional_text>("cost_basis", kOptional, kOptional),
      member<&H::purchase_price, read_optional_text>("purchase_price", kOptional, kOptional),
      member<&H::currency, read_optional_text>("currency", kOptional, kOptional),
  }};
};

// The array form needs the first seven positions. The available balance is among them, since the
// required "org" follows it.
template <>
struct Record<SimpleFinAccount> {
  using A = SimpleFinAccount;
  using enum Presence;
  static constexpr std::string_view kName = "struct SimpleFinAccount";
  static constexpr std::array<Member<A>, 9> kMembers{{
      member<&A::id, read_text>("id", kRequired, kRequired),
      member<&A::name, read_text>("name", kRequired, kRequired),
      member<&A::currency, read_text>("currency", kRequired, kRequired),
      member<&A::balance, read_text>("balance", kRequired, kRequired),
      member<&A::balance_date, read_integer>("balance-date", kRequired, kRequired),
      member<&A::available_balance, read_optional_text>("available-balance", kOptional, kRequired),
      member<&A::org, read_record<SimpleFinOrg>>("org", kRequired, kRequired),
      member<&A::transactions, read_record_list<SimpleFinTransaction>>("transactions", kOptional, kOptional),
      member<&A::holdings, read_record_list<SimpleFinHolding>>("holdings", kOptional, kOptional),
  }};
};

// Nothing is required in either form, so both {} and [] decode without error.
template <>
struct Record<SimpleFinResponse> {
  using S = SimpleFinResponse;
  using enum Presence;
  static constexpr std::string_view kName = "struct SimpleFinResponse";
  static constexpr std::array<Member<S>, 2> kMembers{{
      member<&S::errors, read_text_list>("errors", kOptional, kOptional),
      member<&S::accounts, read_record_list<SimpleFinAccount>>("accounts", kOptional, kOptional),
  }};
};

// Members may come in any order; `seen` records by table index which ones have been met. The level
// is passed on unchanged because each member's read function adds one for itself.
template <class R>
void read_object_form(Reader& r, int level, R& out) {
  using Desc = Record<R>;
  std::array<bool, Desc::kMembers.size()> seen{};
  read_elements(r, '}', [&] {
    // Noted before the key is read, so that a duplicate is reported at its opening quote.
    const std::size_t key_at = r.pos();
    const std::string key = read_key(r);
    r.skip_ws();
    std::size_t index = Desc::kMembers.size();
    for (std::size_t i = 0; i < Desc::kMembers.size(); ++i) {
      if (Desc::kMembers[i].key == key) {
        index = i;
        break;
      }
    }
    if (index == Desc::kMembers.size()) {
      // Values under unknown keys are checked for well-formed JSON and dropped, so additional
      // members do not fail the parse. Such keys may also repeat.
      skip_value(r, false, level + 1);
      return;
    }
    // A repeated known key is an error even when its first value was null; neither value silently
    // wins.
    if (seen[index]) Reader::fail_at("duplicate field `" + key + "`", key_at);
    seen[index] = true;
    if (r.at_end()) eof_in_value(r);
    Desc::kMembers[index].read(r, level, out);
  });
  // Runs after the closing brace, so the error points just past the object and names the first
  // missing member in table order.
  for (std::size_t i = 0; i < Desc::kMembers.size(); ++i) {
    if (!seen[i] && Desc::kMembers[i].in_object == Presence::kRequired) {
      r.fail("missing field `" + std::string(Desc::kMembers[i].key) + "`");
    }
  }
}

// The element's position picks the member, so an optional member in the middle can be passed over
// only with a value its reader accepts, such as null for optional text.
template <class R>
void read_array_form(Reader& r, int level, R& out) {
  using Desc = Record<R>;
  constexpr std::size_t n = Desc::kMembers.size();
  const auto length_fault = [&](std::size_t count) {
    r.fail("invalid length " + std::to_string(count) + ", expected " + std::string(Desc::kName) + " with " +
           std::to_string(n) + " elements");
  };
  std::size_t count = 0;
  read_elements(r, ']', [&] {
    if (r.at_end()) eof_in_value(r);
    if (count < n) {
      Desc::kMembers[count].read(r, level, out);
    } else {
      skip_value(r, false, level + 1);  // counted for the message only
    }
    ++count;
  });
  if (count > n) length_fault(count);
  // A holding with five elements stops before cost_basis, which is optional, and passes; one with
  // four stops before market_value and fails with "invalid length 4". Testing count < n first
  // keeps the index inside the table when all members were given.
  if (count < n && Desc::kMembers[count].in_array == Presence::kRequired) length_fault(count);
}

template <class R>
R read_record(Reader& r, int level) {
  // Value-initialised, so members the body leaves out have a definite value.
  R out{};
  const int c = r.peek();
  if (c != '{' && c != '[') type_fault(r, Record<R>::kName);
  // Checked before either form is entered, so the limit takes effect on the way down.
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
    // UTF-8 continuation bytes have the form 10xxxxxx, so a two-byte "é" moves the column by one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<SimpleFinResponse> parse_account_set(std::string_view body) {
  Reader r(body);
  try {
    r.skip_ws();
    if (r.at_end()) eof_in_value(r);
    // The root counts as level 1, and all deeper levels follow from it.
    SimpleFinResponse out = read_record<SimpleFinResponse>(r, 1);
    r.skip_ws();
    // Only white space may follow the root value; a second value after it fails the whole parse.
    if (!r.at_end()) r.fail("trailing characters");
    return out;
  } catch (const Fault& fault) {
    // The records decoded before the fault are discarded, so a caller gets a complete account set
    // or an error.
    return AppError::parse("SimpleFIN JSON parse failed: " + fault.description + position_of(body, fault.pos));
  }
}

}  // namespace quillora::services::simplefin
