// Compact JSON writing of command results.
//
// write_value(w, v) writes any result type: null (Unit, nullptr, void
// results), booleans, integers, doubles (shortest round-trip text; NaN and
// infinities as null), text (invalid UTF-8 becomes U+FFFD, so text read from
// the ledger can never break an answer), std::optional (null when empty),
// Bytes (array of 0..255), vectors (arrays, [] when empty), string-keyed
// maps (objects), nlohmann::json and Written<T> (as they are) and records.
//
// A record is written through its own description (db/record.h): one object,
// each described field in order under its key, whatever its presence (an
// empty optional or Tri as null, never left out). Nothing else is needed to
// use a described record as a command result or inside other results.
//
// A type that cannot describe itself may still declare, in its namespace,
//   void write_json(JsonWriter& w, const Other& r);
// found by argument-dependent lookup; new records use fields().
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/money.h"
#include "db/record.h"
#include "platform/ipc.h"

namespace quillora::commands {

// The value of a body that returns nothing; written as null.
struct Unit {};

using Bytes = std::vector<std::uint8_t>;

// An answer its function has already written, answered as it stands: a long
// answer is written as its rows are read, with no list of records first. The
// page is told it is a T, so the text must be what writing a T would give.
template <class T>
struct Written {
  using type = T;
  std::string json;
};

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(128); }

  void null() { sep(); out_ += "null"; }
  void boolean(bool v) { sep(); out_ += v ? "true" : "false"; }
  void integer(std::int64_t v) { sep(); append_int(v); }
  void unsigned_integer(std::uint64_t v) { sep(); append_int(v); }
  void number(double v) {
    sep();
    if (!std::isfinite(v)) {
      out_ += "null";
      return;
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }
  void string(std::string_view v) { sep(); platform::append_json_quoted(out_, v); }
  // Pre-rendered JSON text.
  void raw(std::string_view json) { sep(); out_ += json; }

  void begin_object() { sep(); out_.push_back('{'); first_.push_back(1); }
  void end_object() { out_.push_back('}'); first_.pop_back(); }
  void begin_array() { sep(); out_.push_back('['); first_.push_back(1); }
  void end_array() { out_.push_back(']'); first_.pop_back(); }
  void key(std::string_view k) {
    // Keys are the records' own names: plain ASCII, written with their
    // separator, quotes and colon without escaping; a long answer writes one
    // per field of every row. Appended piece by piece: copying a key through a
    // local buffer compiled to a string move, slow to start for a few bytes.
    if (k.size() <= kPlainKeyMax && plain_key(k)) {
      if (comma_due()) out_.push_back(',');
      out_.push_back('"');
      out_.append(k.data(), k.size());
      out_.append("\":", 2);
    } else {
      sep();
      platform::append_json_quoted(out_, k);
      out_.push_back(':');
    }
    after_key_ = true;
  }
  template <class T>
  void field(std::string_view k, const T& v);

  // Room for an answer of about this many bytes, written without growing step by step.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  static constexpr std::size_t kPlainKeyMax = 60;

  static bool plain_key(std::string_view k) {
    for (const char c : k) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
  }

  // Whether the next value needs a "," before it, noting that the container is no longer empty.
  bool comma_due() {
    if (after_key_) {
      after_key_ = false;
      return false;
    }
    if (first_.empty()) return false;
    const bool due = !first_.back();
    first_.back() = 0;
    return due;
  }

  void sep() {
    if (comma_due()) out_.push_back(',');
  }
  template <class I>
  void append_int(I v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  std::string out_;
  // Per open container, whether nothing is written in it yet; bytes, not
  // bits: every value of a long answer reads and clears its container's.
  std::vector<unsigned char> first_;
  bool after_key_ = false;
};

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_written : std::false_type {};
template <class T> struct is_written<Written<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T, class A> struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class V, class C, class A> struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct is_string_map<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};
}  // namespace detail

template <db::Described R>
void write_record(JsonWriter& w, const R& r);

template <class T>
void write_value(JsonWriter& w, const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Unit> || std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::monostate>) {
    w.null();
  } else if constexpr (std::is_same_v<D, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    w.integer(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<D>) {
    w.unsigned_integer(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<D> || std::is_same_v<D, db::Money>) {
    w.number(static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    w.string(v);
  } else if constexpr (std::is_same_v<D, nlohmann::json>) {
    w.raw(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if constexpr (detail::is_written<D>::value) {
    w.raw(v.json);
  } else if constexpr (detail::is_optional<D>::value) {
    if (v) write_value(w, *v);
    else w.null();
  } else if constexpr (std::is_same_v<D, Bytes>) {
    w.begin_array();
    for (std::uint8_t b : v) w.unsigned_integer(b);
    w.end_array();
  } else if constexpr (detail::is_vector<D>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (detail::is_string_map<D>::value) {
    w.begin_object();
    for (const auto& [k, e] : v) w.field(k, e);
    w.end_object();
  } else if constexpr (db::Described<D>) {
    write_record(w, v);
  } else {
    write_json(w, v);  // a hand writer, found by argument-dependent lookup
  }
}

namespace detail {
// Writes each described field under its key; presence and trail are for decoding only.
struct FieldWriter {
  JsonWriter& w;
  template <class T> void required(std::string_view k, const T& m) { w.field(k, m); }
  template <class T> void optional(std::string_view k, const T& m, db::Trail = db::Trail::kRequired) { w.field(k, m); }
  template <class T> void tri(std::string_view k, const db::Tri<T>& m, db::Trail = db::Trail::kRequired) {
    w.field(k, m.value);
  }
  template <class T> void defaulted(std::string_view k, const T& m) { w.field(k, m); }
  template <class T> void when_present(std::string_view k, const std::optional<T>& m) {
    if (m) w.field(k, *m);
  }
};
}  // namespace detail

template <db::Described R>
void write_record(JsonWriter& w, const R& r) {
  w.begin_object();
  detail::FieldWriter fw{w};
  db::describe(r, fw);
  w.end_object();
}

template <class T>
void JsonWriter::field(std::string_view k, const T& v) {
  key(k);
  write_value(*this, v);
}

// Renders one value as compact JSON text.
template <class T>
std::string to_json_text(const T& v) {
  JsonWriter w;
  write_value(w, v);
  return w.take();
}

}  // namespace quillora::commands
