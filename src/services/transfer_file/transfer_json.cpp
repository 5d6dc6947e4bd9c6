/*
 * Writes a transfer file as JSON text in one forward pass, appending to a single string. A record
 * describes itself: its fields method calls back into the encoder with a key and a value, and list
 * elements get an encoder of their own on the same string. Numbers and text pass through the
 * append functions, which fix one spelling for each value. The import summary is separate and only
 * counts list lengths.
 */
#include "services/transfer_file/transfer_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <vector>

namespace quillora::services::transfer_file {
namespace {

// The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices and
// ec needs no check.
void append_int(std::string& out, std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Writes one record's pairs; also the root's.
class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  template <class R>
  void record(R& r) {
    out_ += '{';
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
    if (value) {
      write(*value);
    } else {
      out_ += "null";
    }
  }
  // The default is ignored: a value equal to it is still written out.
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
      // The element needs its own first_ flag; sharing this one would upset the commas of the
      // enclosing record.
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
  void write(std::uint32_t v) { append_int(out_, v); }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

void append_double(std::string& out, double value) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero would fall below the 1e-5 bound further down and come out as 0e+0; here it also keeps its
  // sign.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits that read back, as d.ddde±x; laid out again below.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // For 1234.5 the text is 1.2345e+03, giving digits 12345 and exponent 3; atoi accepts the plus
  // sign.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exponent < 0) {
      out += "0.";
      // 0.00012 has digits 12 and exponent -4, so three zeros go before the digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      // 1500 has digits 15 and whole 4: two zeros pad it and the result is 1500.0, still
      // recognisable as a float.
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole);
      }
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  // Printing the exponent as an integer drops its zero padding: 1.5e-07 becomes 1.5e-7.
  append_int(out, std::abs(exponent));
}

void append_text(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; unsigned, they pass the control
    // test and are copied unchanged.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string encode_transfer_file(const TransferFile& file) {
  std::string out;
  out.reserve(128);
  // The cast is needed because record takes a mutable reference; the encoder only reads through
  // it.
  Encoder(out).record(const_cast<TransferFile&>(file));
  return out;
}

TransferImportSummary summarize(const TransferFile& f) {
  auto n = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
  // The values are matched by position, so their order must follow the summary's members.
  return {n(f.accounts), n(f.transactions), n(f.investment_transactions), n(f.holdings), n(f.categories),
          n(f.budgets), n(f.recurring_bills), n(f.payee_rules), n(f.savings_goals)};
}

}  // namespace quillora::services::transfer_file
