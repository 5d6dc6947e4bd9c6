// Typed decoding of command arguments out of a parsed payload.
//
// Every argument kind maps to one C++ type:
//   text                     std::string            optional text      std::optional<std::string>
//   integer / id (i64)       std::int64_t           optional integer   std::optional<std::int64_t>
//   integer (32-bit)         std::int32_t           optional i32       std::optional<std::int32_t>
//   number                   double                 optional number    std::optional<double>
//   money                    db::Money              optional money     std::optional<db::Money>
//   boolean                  bool                   optional boolean   std::optional<bool>
//   array of ids / text      std::vector<std::int64_t> / std::vector<std::string>
//   bytes                    Bytes (std::vector<std::uint8_t>)
//   record                   a struct with kRecordName and fields() (db/record.h)
//                            optional record    std::optional<Record>
//   array of records         std::vector<Record>    optional array     std::optional<std::vector<Record>>
// Integers are strict: 3.0, 1e2 and out-of-range values are refused. Money is a number
// of magnitude at most db::kMaxMoneyMagnitude, else "amount out of range".
// Failure texts follow the reader's wording: "invalid type: {found}, expected
// {kind}", "invalid value: ...", "invalid length ...", "missing field `k`",
// "duplicate field `k`".
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/json_writer.h"
#include "db/money.h"
#include "db/record.h"
#include "platform/ipc.h"

namespace quillora::commands {

using Json = platform::Json;

using db::Trail;
using db::Tri;

// Decoding failure detail (without the "invalid args" frame); nullopt = ok.
using DecodeError = std::optional<std::string>;

struct DecodeContext {
  platform::Payload* payload = nullptr;  // for repeated keys and sparse elements
};

// Describes a JSON value the way mismatch texts name it ("integer `5`").
std::string describe_found(const Json& v);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);

// Element access that also reads compact byte arrays, with the payload's
// sparse elements merged back in at their positions, and record texts: a
// record text is read into a tree of its own when its element is asked for,
// and that tree is dropped at the next call, so an array of many rows is
// never one tree. While an element of record texts is in use the context's
// payload is the element's own (its repeated keys); the caller's comes back
// after.
class Elements {
 public:
  Elements(DecodeContext& ctx, Json& array)
      : array_(array), ctx_(ctx), outer_(ctx.payload), sparse_(ctx.payload ? ctx.payload->sparse_of(array) : nullptr) {
    if (platform::is_record_texts(array_)) texts_ = platform::record_texts(array_);
  }
  ~Elements() { ctx_.payload = outer_; }
  Elements(const Elements&) = delete;
  Elements& operator=(const Elements&) = delete;

  std::size_t size() const {
    if (platform::is_record_texts(array_)) return texts_.size();
    if (!array_.is_binary()) return array_.size();
    return array_.get_binary().size() + (sparse_ ? sparse_->size() : 0);
  }
  // The reference stays valid until the next call.
  Json& operator[](std::size_t i);

 private:
  Json& array_;
  DecodeContext& ctx_;
  platform::Payload* outer_;
  platform::SparseElements* sparse_;
  std::vector<std::string_view> texts_;
  platform::Payload element_;
  Json tmp_;
};

inline bool is_sequence(const Json& v) { return v.is_array() || v.is_binary(); }

namespace detail {
template <class T, class = void> struct is_record : std::false_type {};
template <class T> struct is_record<T, std::void_t<decltype(T::kRecordName)>> : std::true_type {};
template <class T> struct is_tri : std::false_type {};
template <class T> struct is_tri<Tri<T>> : std::true_type {};
}  // namespace detail

template <class T>
inline constexpr bool is_record_v = detail::is_record<T>::value;

template <class T>
DecodeError decode_value(DecodeContext& ctx, Json& v, T& out);

// ---- records ---------------------------------------------------------------

enum class Presence { kRequired, kOptional, kDefaulted };

struct FieldSlot {
  std::string_view key;
  Presence presence;
  Trail trail;
  std::function<DecodeError(DecodeContext&, Json&)> decode;
};

// Collects a record's fields for decoding, through the record's own
// description (db/record.h): an object with keys in any order (unknown keys
// skipped, a repeated key refused) or an array in field order.
class FieldCollector {
 public:
  template <class T>
  void required(std::string_view key, T& field) {
    add(key, Presence::kRequired, Trail::kRequired, field);
  }
  template <class T>
  void optional(std::string_view key, std::optional<T>& field, Trail trail = Trail::kRequired) {
    add(key, Presence::kOptional, trail, field);
  }
  template <class T>
  void tri(std::string_view key, Tri<T>& field, Trail trail = Trail::kRequired) {
    add(key, Presence::kOptional, trail, field);
  }
  template <class T>
  void defaulted(std::string_view key, T& field) {
    add(key, Presence::kDefaulted, Trail::kMayOmit, field);
  }
  template <class T>
  void when_present(std::string_view key, std::optional<T>& field) {
    add(key, Presence::kOptional, Trail::kMayOmit, field);
  }

  std::vector<FieldSlot>& slots() { return slots_; }

 private:
  template <class T>
  void add(std::string_view key, Presence p, Trail t, T& field) {
    slots_.push_back(FieldSlot{key, p, t, [&field](DecodeContext& ctx, Json& v) { return decode_value(ctx, v, field); }});
  }
  std::vector<FieldSlot> slots_;
};

// The shared map/array algorithm over a record's collected fields.
DecodeError decode_record_slots(DecodeContext& ctx, Json& v, std::string_view record_name,
                                std::vector<FieldSlot>& slots);

template <class R>
DecodeError decode_record(DecodeContext& ctx, Json& v, R& out) {
  FieldCollector c;
  out.fields(c);
  return decode_record_slots(ctx, v, R::kRecordName, c.slots());
}

// ---- values ----------------------------------------------------------------

DecodeError decode_string(Json& v, std::string& out);
DecodeError decode_i64(const Json& v, std::int64_t& out);
DecodeError decode_i32(const Json& v, std::int32_t& out);
DecodeError decode_u64(const Json& v, std::uint64_t& out);
DecodeError decode_u8(const Json& v, std::uint8_t& out);
DecodeError decode_f64(const Json& v, double& out);
DecodeError decode_money(const Json& v, db::Money& out);
DecodeError decode_bool(const Json& v, bool& out);
DecodeError decode_bytes(DecodeContext& ctx, Json& v, Bytes& out);

template <class T>
DecodeError decode_value(DecodeContext& ctx, Json& v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    return decode_string(v, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decode_bool(v, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return decode_i64(v, out);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return decode_i32(v, out);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return decode_u64(v, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return decode_f64(v, out);
  } else if constexpr (std::is_same_v<T, db::Money>) {
    return decode_money(v, out);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return decode_bytes(ctx, v, out);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    typename T::value_type inner{};
    if (auto e = decode_value(ctx, v, inner)) return e;
    out = std::move(inner);
    return std::nullopt;
  } else if constexpr (detail::is_tri<T>::value) {
    out.given = true;
    if (v.is_null()) {
      out.value.reset();
      return std::nullopt;
    }
    std::remove_reference_t<decltype(*out.value)> inner{};
    if (auto e = decode_value(ctx, v, inner)) return e;
    out.value = std::move(inner);
    return std::nullopt;
  } else if constexpr (detail::is_vector<T>::value) {
    if (!is_sequence(v)) return invalid_type(v, "a sequence");
    Elements els(ctx, v);
    T result;
    result.reserve(els.size());
    for (std::size_t i = 0; i < els.size(); ++i) {
      typename T::value_type e{};
      if (auto err = decode_value(ctx, els[i], e)) return err;
      result.push_back(std::move(e));
    }
    out = std::move(result);
    return std::nullopt;
  } else if constexpr (detail::is_string_map<T>::value) {
    if (!v.is_object()) return invalid_type(v, "a map");
    T result;
    for (auto it = v.begin(); it != v.end(); ++it) {
      typename T::mapped_type e{};
      if (auto err = decode_value(ctx, it.value(), e)) return err;
      result.emplace(it.key(), std::move(e));
    }
    out = std::move(result);
    return std::nullopt;
  } else if constexpr (is_record_v<T>) {
    return decode_record(ctx, v, out);
  } else {
    static_assert(sizeof(T) == 0, "no decoder for this argument type");
  }
}

// ---- arguments -------------------------------------------------------------

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view detail);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

// Decodes the argument `key` of `command` from the payload. Returns the full
// rejection text ("invalid args `key` for command `name`: ...") on failure.
template <class T>
std::optional<std::string> decode_argument(platform::Payload& payload, std::string_view command,
                                           std::string_view key, T& out) {
  if (payload.raw_bytes) return invalid_args_message(command, key, bytes_payload_text(command, key));
  Json* value = nullptr;
  if (payload.value.is_object()) {
    auto it = payload.value.find(key);
    if (it != payload.value.end()) value = &*it;
  }
  if (!value) {
    if constexpr (detail::is_optional<T>::value) {
      out.reset();
      return std::nullopt;
    } else {
      return invalid_args_message(command, key, missing_key_text(command, key));
    }
  }
  DecodeContext ctx{&payload};
  if (auto e = decode_value(ctx, *value, out)) return invalid_args_message(command, key, *e);
  return std::nullopt;
}

}  // namespace quillora::commands
