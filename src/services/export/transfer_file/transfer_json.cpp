/*
 * Builds the JSON text of a transfer file by appending to one string. A record's fields() walks an
 * Encoder over its members, so the order of keys is the order in which fields() names them. A list
 * writes each item through a new Encoder on the same string, and leaf values go to the append
 * functions, which keep no state between calls. Only the comma state lives in an Encoder.
 */
#include "services/export/transfer_file/transfer_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

namespace quillora::services::transfer_file {
namespace {

// Writes one record's pairs; also the root's.
class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  template <class R>
  void record(R& r) {
    out_ += '{';
    // Reset here, so the first key of every record is written without a comma before it.
    first_ = true;
    r.fields(*this);
    out_ += '}';
  }

  template <class T>
  void required(const char* key, T& value) {
    this->key(key);
    write(value);
  }
  template <class T>
  void optional(const char* key, std::optional<T>& value) {
    this->key(key);
    // An empty value still gets its key, with null, so the set of keys does not depend on the
    // data.
    if (value) {
      write(*value);
    } else {
      out_ += "null";
    }
  }
  // The default is ignored: a value equal to it is written out like any other.
  template <class T, class D>
  void defaulted(const char* key, T& value, const D&) {
    required(key, value);
  }
  template <class R>
  void list(const char* key, std::vector<R>& items) {
    this->key(key);
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      // A separate Encoder per item keeps the outer record's first_ untouched while the items are
      // written.
      Encoder inner(out_);
      inner.record(items[i]);
    }
    out_ += ']';
  }

 private:
  void key(const char* k) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += k;  // keys are fixed names that need no escape
    out_ += "\":";
  }
  void write(const std::string& v) { append_text(out_, v); }
  void write(double v) { append_double(out_, v); }
  void write(bool v) { out_ += v ? "true" : "false"; }
  void write(std::int64_t v) { append_int(out_, v); }
  // Widens to 64 bits signed, which holds every 32-bit unsigned value.
  void write(std::uint32_t v) { append_int(out_, v); }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

void append_int(std::string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_double(std::string& out, double value) {
  // JSON has no spelling for NaN or an infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero has no useful exponent, and -0.0 compares equal to 0, so only signbit can keep its sign.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits that read back, as d.ddde±x; laid out again below.
  char buf[64];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  // The shortest form of a double has at most 17 significant digits.
  char digits[32];
  std::size_t count = 0;
  // Keeps the digits without the point: 123.45 arrives as 1.2345e+02 and leaves 12345 here, with
  // exponent 2.
  while (p < end && *p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  // The scientific form carries a sign after the e even when it is a plus, so one byte is skipped
  // in either case.
  ++p;  // the sign
  int exponent = 0;
  while (p < end) exponent = exponent * 10 + (*p++ - '0');
  if (negative_exponent) exponent = -exponent;

  const double magnitude = std::fabs(value);
  // Plain decimals from 0.00001 up to, but not including, 1e16; the exponent form is used outside
  // that range.
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    // 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, count);
    } else {
      // Digits before the point: 1200 has digits 12 and exponent 3, so whole is 4 and two zeros
      // are added before .0; 123.45 has whole 3 and splits into 123 and 45.
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (count <= whole) {
        out.append(digits, count);
        out.append(whole - count, '0');
        out += ".0";
      } else {
        out.append(digits, whole);
        out += '.';
        out.append(digits + whole, count - whole);
      }
    }
    return;
  }
  // 0.0000015 has digits 15 and exponent -6 and becomes 1.5e-6; append_int drops the leading zero
  // that to_chars puts in e-06.
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits + 1, count - 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  append_int(out, exponent < 0 ? -exponent : exponent);
}

void append_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

std::string encode_transfer_file(const TransferFile& file) {
  // Sized from the row counts (a register row runs to about 300 bytes), so
  // the buffer seldom has to move while it grows.
  const std::size_t rows = file.accounts.size() + file.categories.size() + file.transactions.size() +
                           file.transaction_splits.size() + file.investment_transactions.size() +
                           file.holdings.size() + file.budgets.size() + file.recurring_bills.size();
  std::string out;
  out.reserve(1024 + rows * 320);
  // fields() takes a record that is not const; the Encoder only reads through the references it is
  // given.
  Encoder(out).record(const_cast<TransferFile&>(file));
  return out;
}

}  // namespace quillora::services::transfer_file
