/*
 * Parses the JSON text by recursive descent, steered by each record's fields() instead of building
 * a tree of values. For an object, fields() runs once per key to find the field and once more at
 * the end to settle what was left out; for an array it runs once, in order. Lists either fill
 * vectors or, for an outline, are checked and only their offsets kept, from which each_record
 * later starts a fresh Reader on the same text. Any fault is thrown from wherever it is found and
 * becomes a Parse error with line and column in the entry functions.
 */
#include "services/export/transfer_file/transfer_reader.h"

#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/money.h"
#include "platform/ipc.h"
#include "platform/json_text.h"
#include "platform/text.h"

namespace quillora::services::transfer_file {
namespace {

// A fault, with the offset just past where the reader stopped.
struct Fault {
  std::string message;
  // Counts the bytes up to and including the one at fault, so a fault on the first byte has 1
  // here, which gives column 1.
  std::size_t at;
};

// A JSON number as written: an integer that fits 64 bits, or a float.
struct Number {
  // Tells which of the two members below to read: value when true, magnitude with negative when
  // false.
  bool is_float = false;
  bool negative = false;
  std::uint64_t magnitude = 0;  // integers only
  // Set only for a float, with the sign already in it.
  double value = 0;
};

// A cursor over text it does not own, so the text must outlive the Reader. Readers of a value skip
// white space before it and leave the cursor just past it; peek gives -1 at the end, which no byte
// can equal.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  template <class Root>
  Root root() {
    Root f;
    record(f);
    skip_ws();
    if (i_ < s_.size()) fail("trailing characters", i_ + 1);
    return f;
  }

  // The list at `span`, again: each record to `visit`, which answers false
  // to stop. The list stands at depth 2, below the root.
  template <class R, class F>
  void replay(const ListSpan<R>& span, F&& visit) {
    // Nothing before the list is read again, so the offset must come from an outline of this same
    // text.
    i_ = span.at;
    // Stands in for the root's bracket, which this pass does not enter; the list then opens at
    // depth 2 and meets the same nesting limit as in the first pass.
    depth_ = 1;
    // Can be reused because a field the next record leaves out is reset, emptied or set to its
    // default, and a missing required one is a fault; nothing carries over from the record before.
    R scratch;
    elements([&] {
      record(scratch);
      return visit(scratch);
    });
  }

  // ---- The record visitors ----

  template <class R>
  void record(R& r) {
    skip_ws();
    const int c = peek();
    if (c == '{') {
      // Called with the cursor still on the bracket, so a fault of depth points at the bracket
      // itself.
      enter();
      ++i_;
      object(r);
      leave();
    } else if (c == '[') {
      enter();
      ++i_;
      array(r);
      leave();
    } else {
      invalid_type(std::string("struct ") + R::kName);
    }
  }

 private:
  // Matches one key against the fields and reads the value of the field it names.
  struct KeyMatcher {
    Reader& reader;
    // Views the key string held by object(), which stays alive for the whole match.
    std::string_view key;
    // The offset just past the key's closing quote, where a repeated key is reported.
    std::size_t key_end;
    // One bit per field, by its position in fields(). KeyMatcher sets the bits and Absent reads
    // them, so fields() must name the same fields in the same order each time, and at most 32 of
    // them.
    std::bitset<32>& seen;
    std::size_t index = 0;
    bool matched = false;

    template <class T>
    void required(const char* k, T& value) { take(k, [&] { reader.value(value); }); }
    template <class T>
    void optional(const char* k, std::optional<T>& value) { take(k, [&] { reader.optional_value(value); }); }
    template <class T, class D>
    void defaulted(const char* k, T& value, const D&) { take(k, [&] { reader.value(value); }); }
    // The field's type picks the overload: a vector is filled, a ListSpan is checked and located.
    template <class L>
    void list(const char* k, L& items) { take(k, [&] { reader.list(items); }); }

    template <class F>
    void take(const char* k, F&& read) {
      // Advances for every field, matched or not, so that the position stays in step with the bits
      // in seen.
      const std::size_t at = index++;
      if (matched || key != k) return;
      matched = true;
      // Tested before the colon and the value, so a bad value under a repeated key is not what
      // gets reported.
      if (seen[at]) reader.fail(fmt::format("duplicate field `{}`", key), key_end);
      seen[at] = true;
      reader.colon();
      read();
    }
  };

  // Settles the fields an object left out: the first required one fails.
  struct Absent {
    Reader& reader;
    const std::bitset<32>& seen;
    std::size_t at;
    std::size_t index = 0;
    // Keeps the first name only; object() raises the fault once all fields have been settled.
    std::optional<std::string> missing;

    template <class T>
    void required(const char* k, T&) {
      // The index must move even when a name is already held, so the bit test stands first in the
      // condition.
      if (!seen[index++] && !missing) missing = k;
    }
    template <class T>
    void optional(const char*, std::optional<T>& value) {
      // Needed when the record is a reused one that may still hold the last value.
      if (!seen[index++]) value.reset();
    }
    template <class T, class D>
    void defaulted(const char*, T& value, const D& d) {
      if (!seen[index++]) value = d;
    }
    template <class L>
    void list(const char*, L& items) {
      // For a ListSpan this puts the offset back to npos, which each_record takes as a list that
      // is not there.
      if (!seen[index++]) items.clear();
    }
  };

  // Reads the fields in order from an array, which may close early.
  struct Positional {
    Reader& reader;
    std::size_t index = 0;
    // Set once the closing bracket has been consumed, so array() knows not to look for it again.
    bool closed = false;
    std::optional<std::size_t> first_missing;

    template <class T>
    void required(const char*, T& value) {
      if (next()) {
        reader.value(value);
      } else if (!first_missing) {
        // next() has already moved the index on, hence the minus one. With three required fields,
        // [1,2] closes at index 2 and the fault says invalid length 2.
        first_missing = index - 1;
      }
    }
    template <class T>
    void optional(const char*, std::optional<T>& value) {
      if (next()) {
        reader.optional_value(value);
      } else {
        value.reset();
      }
    }
    template <class T, class D>
    void defaulted(const char*, T& value, const D& d) {
      if (next()) {
        reader.value(value);
      } else {
        value = d;
      }
    }
    template <class L>
    void list(const char*, L& items) {
      if (next()) {
        reader.list(items);
      } else {
        items.clear();
      }
    }

    // True when a value stands at the next position; false once the array closed.
    bool next() {
      const std::size_t at = index++;
      // The cursor is already past the array here, so the remaining fields must not read anything.
      if (closed) return false;
      reader.skip_ws();
      // Every position but the first needs a comma before it, or the bracket that ends the array
      // early.
      if (at > 0) {
        const int c = reader.peek();
        if (c == ']') {
          closed = true;
          ++reader.i_;
          return false;
        }
        if (c != ',') reader.fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
        ++reader.i_;
        reader.skip_ws();
        // The comma promised a value, so [1,] is refused here and not taken as an early close.
        if (reader.peek() == ']') reader.fail("trailing comma", reader.i_ + 1);
        return true;
      }
      if (reader.peek() == ']') {
        closed = true;
        ++reader.i_;
        return false;
      }
      return true;
    }
  };

  // Walks the fields only to count them, for the text of the length fault.
  struct Counter {
    std::size_t n = 0;
    template <class T> void required(const char*, T&) { ++n; }
    template <class T> void optional(const char*, T&) { ++n; }
    template <class T, class D> void defaulted(const char*, T&, const D&) { ++n; }
    template <class T> void list(const char*, T&) { ++n; }
  };

  template <class R>
  void object(R& r) {
    std::bitset<32> seen;
    skip_ws();
    // An empty object is settled apart, because past a comma a closing brace is a fault.
    if (peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        skip_ws();
        const int c = peek();
        if (c < 0) fail_here("EOF while parsing an object");
        if (c != '"') fail_here("key must be a string");
        const std::string key = string();
        // A new matcher for each key starts again at field 0, while seen lasts for the whole
        // object.
        KeyMatcher m{*this, key, i_, seen};
        r.fields(m);
        // The value of an unknown key is dropped, but its syntax and nesting are still checked.
        if (!m.matched) {
          colon();
          skip_value();
        }
        skip_ws();
        const int d = peek();
        if (d == ',') {
          ++i_;
          skip_ws();
          if (peek() == '}') fail("trailing comma", i_ + 1);
          continue;
        }
        if (d == '}') {
          ++i_;
          break;
        }
        fail_here(d < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
      }
    }
    // Runs only after the closing brace, so a syntax fault anywhere in the object is reported
    // before a missing field.
    Absent a{*this, seen, i_};
    r.fields(a);
    if (a.missing) fail(fmt::format("missing field `{}`", *a.missing), i_);
  }

  template <class R>
  void array(R& r) {
    Positional p{*this};
    r.fields(p);
    // The array ended before its last field. That is a fault only if a required field had no
    // value; optional, defaulted and list fields have been settled by then.
    if (p.closed) {
      if (p.first_missing) {
        Counter n;
        r.fields(n);
        fail(fmt::format("invalid length {}, expected struct {} with {} elements", *p.first_missing, R::kName, n.n), i_);
      }
      return;
    }
    // Every field took a value, so only the closing bracket may follow.
    skip_ws();
    const int c = peek();
    if (c == ']') {
      ++i_;
      return;
    }
    // One more element than the record has fields; a comma straight before the bracket gets its
    // own message.
    if (c == ',') {
      ++i_;
      skip_ws();
      if (peek() == ']') fail("trailing comma", i_ + 1);
      fail_here("trailing characters");
    }
    fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
  }

  template <class R>
  void list(std::vector<R>& items) {
    // Elements are added one by one below, so what the vector held before must go first.
    items.clear();
    elements([&] {
      record(items.emplace_back());
      return true;
    });
  }

  // Checks every element and notes where the list stands; keeps none.
  template <class R>
  void list(ListSpan<R>& span) {
    skip_ws();
    // Taken after the white space, so it is the offset of the bracket itself, where replay puts
    // the cursor. elements() then checks that a bracket really stands there.
    span.at = i_;
    span.count = 0;
    // Each element is decoded in full into this one record, so the outline finds the faults that a
    // full decode would find while memory does not grow with the list.
    R scratch;
    elements([&] {
      record(scratch);
      ++span.count;
      return true;
    });
  }

  // The array at the cursor, `element` reading each of its elements (and
  // answering false to stop there).
  template <class F>
  void elements(F&& element) {
    skip_ws();
    if (peek() != '[') invalid_type("a sequence");
    enter();
    ++i_;
    // The first round may meet the closing bracket at once; later rounds need a comma or the
    // bracket.
    for (bool first = true;; first = false) {
      skip_ws();
      if (first) {
        if (peek() == ']') {
          ++i_;
          break;
        }
      } else {
        const int c = peek();
        if (c == ']') {
          ++i_;
          break;
        }
        if (c != ',') fail_here(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
        ++i_;
        skip_ws();
        if (peek() == ']') fail("trailing comma", i_ + 1);
      }
      if (peek() < 0) fail_here("EOF while parsing a list");
      // Leaves the cursor inside the list and the depth raised. Only a visitor under replay
      // answers false, and nothing more is read from that Reader.
      if (!element()) return;
    }
    leave();
  }

  // ---- Values ----

  template <class T>
  void optional_value(std::optional<T>& out) {
    skip_ws();
    // An explicit null and a left-out key both end as an empty optional.
    if (peek() == 'n') {
      ident("null");
      out.reset();
      return;
    }
    // The value is made first and filled in place by the overload for its type.
    value(out.emplace());
  }

  void value(std::string& out) {
    skip_ws();
    if (peek() != '"') invalid_type("a string");
    out = string();
  }
  void value(bool& out) {
    skip_ws();
    const int c = peek();
    if (c == 't') {
      ident("true");
      out = true;
    } else if (c == 'f') {
      ident("false");
      out = false;
    } else {
      invalid_type("a boolean");
    }
  }
  void value(double& out) {
    skip_ws();
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type("f64");
    const Number n = number();
    // A whole number is accepted for a double: 12 reads the same as 12.0. Beyond 2^53 the
    // conversion may round.
    out = n.is_float ? n.value
                     : (n.negative ? -static_cast<double>(n.magnitude) : static_cast<double>(n.magnitude));
    // Every number the file holds as a double is an amount, a share count, a
    // price or a rate: the money bound covers them all.
    if (!db::within_money_bound(out)) fail("amount out of range", i_);
  }
  void value(std::int64_t& out) {
    skip_ws();
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type("i64");
    const Number n = number();
    // Even 12.0 is refused, since the spelling decides the type and not the value.
    if (n.is_float) fail(fmt::format("invalid type: floating point `{}`, expected i64", platform::float_text(n.value)), i_);
    if (n.negative) {
      // The lowest value, -2^63, has a magnitude one above the highest positive one, hence the
      // plus one. Anything lower is reported as a float.
      if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        fail(fmt::format("invalid type: floating point `{}`, expected i64",
                         platform::float_text(-static_cast<double>(n.magnitude))), i_);
      }
      // Negated while unsigned, which wraps by rule: 5 becomes 2^64 - 5, which converts to -5. It
      // also works for 2^63, whose positive form has no signed 64-bit value.
      out = static_cast<std::int64_t>(0 - n.magnitude);
      return;
    }
    if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(fmt::format("invalid value: integer `{}`, expected i64", n.magnitude), i_);
    }
    out = static_cast<std::int64_t>(n.magnitude);
  }
  void value(std::uint32_t& out) {
    skip_ws();
    const int c = peek();
    if (c != '-' && !(c >= '0' && c <= '9')) invalid_type("u32");
    const Number n = number();
    if (n.is_float) fail(fmt::format("invalid type: floating point `{}`, expected u32", platform::float_text(n.value)), i_);
    // No negative number passes: -0 has already become a float, and the rest are refused, with the
    // wording depending on whether they fit 64 bits.
    if (n.negative) {
      if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        fail(fmt::format("invalid type: floating point `{}`, expected u32",
                         platform::float_text(-static_cast<double>(n.magnitude))), i_);
      }
      fail(fmt::format("invalid value: integer `-{}`, expected u32", n.magnitude), i_);
    }
    if (n.magnitude > std::numeric_limits<std::uint32_t>::max()) {
      fail(fmt::format("invalid value: integer `{}`, expected u32", n.magnitude), i_);
    }
    out = static_cast<std::uint32_t>(n.magnitude);
  }

  // What stands at the cursor, as the errors name it; consumes a scalar.
  [[noreturn]] void invalid_type(const std::string& expected) {
    // A scalar is read to its end before the fault is raised, so the position is past it, and a
    // scalar that is itself malformed gives its syntax fault instead. For an array or object only
    // the opening bracket is consumed.
    skip_ws();
    const int c = peek();
    std::string found;
    if (c < 0) fail_here("EOF while parsing a value");
    if (c == '[') {
      found = "sequence";
      ++i_;
    } else if (c == '{') {
      found = "map";
      ++i_;
    } else if (c == '"') {
      found = "string " + platform::json_quote(string());
    } else if (c == 'n') {
      ident("null");
      found = "null";
    } else if (c == 't' || c == 'f') {
      ident(c == 't' ? "true" : "false");
      found = fmt::format("boolean `{}`", c == 't' ? "true" : "false");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const Number n = number();
      if (n.is_float) {
        found = fmt::format("floating point `{}`", platform::float_text(n.value));
      } else if (n.negative) {
        found = fmt::format("integer `-{}`", n.magnitude);
      } else {
        found = fmt::format("integer `{}`", n.magnitude);
      }
    } else {
      fail_here("expected value");
    }
    fail(fmt::format("invalid type: {}, expected {}", found, expected), i_);
  }

  // ---- Syntax ----

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  void enter() {
    // The count goes up before the test, so the container that would be level 128 is refused and
    // 127 open ones pass.
    if (++depth_ >= kNestingLimit) fail("recursion limit exceeded", i_ + 1);
  }
  void leave() { --depth_; }

  void colon() {
    skip_ws();
    const int c = peek();
    if (c < 0) fail_here("EOF while parsing an object");
    if (c != ':') fail_here("expected `:`");
    ++i_;
  }

  void ident(std::string_view word) {
    // Stops at the first letter that differs and does not look past the word: in nullx the x is
    // left for the caller, which finds no comma or bracket there.
    for (const char expected : word) {
      const int c = peek();
      if (c < 0) fail_here("EOF while parsing a value");
      if (c != expected) fail_here("expected ident");
      ++i_;
    }
  }

  Number number() {
    Number n;
    const std::size_t start = i_;
    if (peek() == '-') {
      n.negative = true;
      ++i_;
    }
    auto digit = [&] { return peek() >= '0' && peek() <= '9'; };
    if (!digit()) fail_here(peek() < 0 ? "EOF while parsing a value" : "invalid number");
    bool overflow = false;
    // A leading zero stands alone, so 012 is refused while 0 and 0.5 go on.
    if (peek() == '0') {
      ++i_;
      if (digit()) fail_here("invalid number");
    } else {
      while (digit()) {
        const auto d = static_cast<std::uint64_t>(peek() - '0');
        // Tested before multiplying, so the sum cannot wrap. With magnitude 1844674407370955161 a
        // further 5 still fits and gives 2^64 - 1; a 6 sets overflow. The remaining digits are
        // then consumed without being added.
        if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        if (!overflow) n.magnitude = n.magnitude * 10 + d;
        ++i_;
      }
    }
    if (peek() == '.') {
      n.is_float = true;
      ++i_;
      // At least one digit must follow the point, so 1. is refused; the same holds after an
      // exponent.
      if (!digit()) fail_here(peek() < 0 ? "EOF while parsing a value" : "invalid number");
      while (digit()) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      n.is_float = true;
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digit()) fail_here(peek() < 0 ? "EOF while parsing a value" : "invalid number");
      while (digit()) ++i_;
    }
    // -0 reads as the float -0.0; an integer beyond 64 bits as a float.
    if (n.negative && !n.is_float && n.magnitude == 0) n.is_float = true;
    if (overflow) n.is_float = true;
    if (n.is_float) {
      // strtod needs a terminated string and the text is only a view, so the number's own bytes,
      // sign included, are copied out.
      n.value = std::strtod(std::string(s_.substr(start, i_ - start)).c_str(), nullptr);
      // Catches numbers too large for a double, such as 1e400; one too small is let through as
      // strtod gives it.
      if (std::isinf(n.value)) fail("number out of range", i_);
    }
    return n;
  }

  std::string string() {
    // The caller must have seen the quote under the cursor, since it is skipped without a check.
    ++i_;  // the opening quote
    std::string out;
    for (;;) {
      const int c = peek();
      if (c < 0) fail_here("EOF while parsing a string");
      ++i_;
      if (c == '"') return out;
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string", i_);
      if (c != '\\') {
        // Bytes from 0x80 up are copied as they stand; that the text is valid UTF-8 was settled
        // before the Reader got it.
        out += static_cast<char>(c);
        continue;
      }
      const int e = peek();
      if (e < 0) fail_here("EOF while parsing a string");
      ++i_;
      if (const std::optional<char> simple = platform::json_simple_escape(static_cast<char>(e))) {
        out += *simple;
      } else if (e == 'u') {
        append_scalar(out);
      } else {
        fail("invalid escape", i_);
      }
    }
  }

  char32_t hex4() {
    const platform::JsonHex4 hex = platform::read_json_hex4(s_, i_);
    if (hex.fault == platform::JsonHex4::Fault::kEnd) fail_here("EOF while parsing a string");
    // The fault stands after the byte that is not a digit.
    if (hex.fault == platform::JsonHex4::Fault::kNotHex) fail("invalid escape", i_ + 1);
    return hex.value;
  }

  void append_scalar(std::string& out) {
    char32_t cp = hex4();
    // A trailing half cannot come first, so it is refused before a pair is looked for.
    if (platform::is_trailing_surrogate(cp)) fail("lone leading surrogate in hex escape", i_);
    if (platform::is_leading_surrogate(cp)) {
      if (peek() != '\\') fail_here("lone leading surrogate in hex escape");
      ++i_;
      if (peek() != 'u') fail_here("lone leading surrogate in hex escape");
      ++i_;
      const char32_t low = hex4();
      if (!platform::is_trailing_surrogate(low)) fail("lone leading surrogate in hex escape", i_);
      cp = platform::combine_surrogates(cp, low);
    }
    platform::append_utf8(out, cp);
  }

  // Any value, read and dropped; containers count against the nesting budget.
  void skip_value() {
    // Calls itself for what containers hold; enter() bounds how deep that goes, so an unknown key
    // cannot exhaust the stack. Strings and numbers pass through the normal readers, so a bad
    // escape or an out-of-range number is a fault here too.
    skip_ws();
    const int c = peek();
    if (c < 0) fail_here("EOF while parsing a value");
    if (c == '"') {
      string();
    } else if (c == 't') {
      ident("true");
    } else if (c == 'f') {
      ident("false");
    } else if (c == 'n') {
      ident("null");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number();
    } else if (c == '[' || c == '{') {
      const bool is_object = c == '{';
      const char close = is_object ? '}' : ']';
      const char* eof = is_object ? "EOF while parsing an object" : "EOF while parsing a list";
      enter();
      ++i_;
      skip_ws();
      // An empty container is closed here, because inside the loop a value is required.
      if (peek() == close) {
        ++i_;
      } else {
        for (;;) {
          skip_ws();
          if (is_object) {
            const int k = peek();
            if (k < 0) fail_here(eof);
            if (k != '"') fail_here("key must be a string");
            string();
            colon();
          }
          skip_value();
          skip_ws();
          const int d = peek();
          if (d == close) {
            ++i_;
            break;
          }
          if (d != ',') fail_here(d < 0 ? eof : (is_object ? "expected `,` or `}`" : "expected `,` or `]`"));
          ++i_;
          skip_ws();
          if (peek() == close) fail("trailing comma", i_ + 1);
        }
      }
      leave();
    } else {
      fail_here("expected value");
    }
  }

  // A fault at the byte under the cursor (counted), or at the end.
  [[noreturn]] void fail_here(const std::string& message) { fail(message, i_ < s_.size() ? i_ + 1 : i_); }
  // Throwing leaves all nested readers at once, so the first fault met is the one reported and
  // callers need no path for failure.
  [[noreturn]] void fail(const std::string& message, std::size_t at) { throw Fault{message, at}; }

  std::string_view s_;
  // Offset of the next byte to read.
  std::size_t i_ = 0;
  // Arrays and objects open around the cursor, the root included.
  int depth_ = 0;
};

std::string with_position(std::string_view text, const Fault& f) {
  // Keeps the scan below inside the text even if a fault was placed past its end.
  const std::size_t at = std::min(f.at, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < at; ++k) {
    if (text[k] == '\n') {
      // Breaks up to and including the byte at fault are counted, so a fault on a line break
      // itself is given as column 0 of the next line.
      ++line;
      line_start = k + 1;
    }
  }
  return fmt::format("{} at line {} column {}", f.message, line, at - line_start);
}

}  // namespace

Result<TransferFile> decode_transfer_file(std::string_view text) {
  try {
    // The records are built inside the try, so when a Fault is thrown the partly filled document
    // is destroyed and only the error leaves.
    return Reader(text).root<TransferFile>();
  } catch (const Fault& f) {
    return AppError::parse("Not a valid Quillora transfer file: " + with_position(text, f));
  }
}

Result<TransferOutline> outline_transfer_file(std::string_view text) {
  try {
    // The same parse as the full decode; only the list fields differ, being spans, so both accept
    // the same documents.
    return Reader(text).root<TransferOutline>();
  } catch (const Fault& f) {
    return AppError::parse("Not a valid Quillora transfer file: " + with_position(text, f));
  }
}

template <class R>
Result<void> each_record(std::string_view text, const ListSpan<R>& span, const std::function<Result<void>(R&)>& visit) {
  if (span.at == std::string_view::npos) return {};
  // Carries the visitor's error out, since the callback under replay can only answer whether to go
  // on.
  std::optional<AppError> stopped;
  try {
    // Each call has its own Reader, so the lists can be walked in any order and more than once.
    Reader(text).replay(span, [&](R& record) {
      auto done = visit(record);
      if (done.ok()) return true;
      stopped = done.error();
      return false;
    });
  } catch (const Fault& f) {
    // The outline read this list already; a fault here means the text changed.
    return AppError::parse("Not a valid Quillora transfer file: " + with_position(text, f));
  }
  // Looked at only after replay has returned; a visitor's error is handed on as it is, without a
  // position in the text.
  if (stopped) return *stopped;
  return {};
}

// The body of each_record is in this source, so other sources can link only against the record
// types instantiated here. A new kind of list needs its own line below.
#define QUILLORA_EACH_RECORD(R) \
  template Result<void> each_record<R>(std::string_view, const ListSpan<R>&, const std::function<Result<void>(R&)>&);
QUILLORA_EACH_RECORD(TGroup)
QUILLORA_EACH_RECORD(TAccount)
QUILLORA_EACH_RECORD(TCategory)
QUILLORA_EACH_RECORD(TTxn)
QUILLORA_EACH_RECORD(TSplit)
QUILLORA_EACH_RECORD(TInvTxn)
QUILLORA_EACH_RECORD(THolding)
QUILLORA_EACH_RECORD(TBudget)
QUILLORA_EACH_RECORD(TBill)
QUILLORA_EACH_RECORD(TOverride)
QUILLORA_EACH_RECORD(TDismissal)
QUILLORA_EACH_RECORD(TPayeeRule)
QUILLORA_EACH_RECORD(TGoal)
QUILLORA_EACH_RECORD(TLoanTerms)
QUILLORA_EACH_RECORD(TCheckRef)
QUILLORA_EACH_RECORD(TSnapshot)
#undef QUILLORA_EACH_RECORD

}  // namespace quillora::services::transfer_file
