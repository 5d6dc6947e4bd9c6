/*
 * Turns parsed JSON values into typed C++ values, and returns a failure as text naming what was
 * found and what was expected. Scalar readers check the JSON kind, and the range where there is
 * one, before they write their output. Records are walked slot by slot, each slot decoding
 * straight into its field, while Elements gives plain arrays, compact byte arrays and record texts
 * one indexed view. Strings and whole byte buffers are moved out of the JSON tree, so a value can
 * be decoded only once.
 */
#include "commands/decode.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

#include "db/money_bound.h"

namespace quillora::commands {

std::string describe_found(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", platform::float_text(v.get<double>()));
    case Json::value_t::string: return "string " + platform::json_quote(v.get_ref<const std::string&>());
    // A compact byte buffer stands for a JSON array, so both get the same name in a mismatch text.
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

DecodeError decode_string(Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = std::move(v.get_ref<std::string&>());
  return std::nullopt;
}

DecodeError decode_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return std::nullopt;
}

namespace {

// Reads an integer JSON value into [lo, hi]; `kind` names the expected type.
template <class T>
DecodeError decode_int(const Json& v, T& out, std::string_view kind) {
  // The unsigned test comes first because is_number_integer() is also true for unsigned values,
  // and one above the int64 maximum would then be read as signed. For a uint8_t, 255 passes and
  // 256 gives "invalid value: integer `256`, expected u8".
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(v, kind);
    out = static_cast<T>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // Negatives must be refused before the cast below: for a 64-bit T, -1 would turn into 2^64-1
      // and pass the upper bound.
      if (i < 0) return invalid_value(v, kind);
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return invalid_value(v, kind);
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return invalid_value(v, kind);
    }
    out = static_cast<T>(i);
    return std::nullopt;
  }
  return invalid_type(v, kind);
}

}  // namespace

DecodeError decode_i64(const Json& v, std::int64_t& out) { return decode_int(v, out, "i64"); }
DecodeError decode_i32(const Json& v, std::int32_t& out) { return decode_int(v, out, "i32"); }
DecodeError decode_u64(const Json& v, std::uint64_t& out) { return decode_int(v, out, "usize"); }
DecodeError decode_u8(const Json& v, std::uint8_t& out) { return decode_int(v, out, "u8"); }

// Integers are accepted as well as fractions; whole numbers beyond 2^53 may be rounded by the
// conversion.
DecodeError decode_f64(const Json& v, double& out) {
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return std::nullopt;
}

DecodeError decode_money(const Json& v, db::Money& out) {
  double d = 0;
  if (auto e = decode_f64(v, d)) return e;
  // The bound is tested on the plain double, so a refused amount leaves `out` unchanged.
  if (!db::within_money_bound(d)) return std::string(db::kMoneyOutOfRange);
  out = db::Money(d);
  return std::nullopt;
}

Json& Elements::operator[](std::size_t i) {
  if (platform::is_record_texts(array_)) {
    std::string error;
    auto element = platform::parse_payload_json(texts_[i], &error);
    element_ = element ? std::move(*element) : platform::Payload{};
    // Repeated keys are looked up through the context, so it must point at this element's own
    // payload while the element is decoded.
    ctx_.payload = &element_;
    return element_.value;
  }
  if (!array_.is_binary()) return array_[i];
  std::size_t before = 0;
  if (sparse_) {
    // Finds the first sparse element at or after `i`; its index in the list is also how many
    // sparse elements precede `i`. These take no room in the byte buffer, so they are subtracted:
    // for [7, "x", 9] the buffer holds 7 and 9, and i = 2 reads byte 2 - 1 = 1, which is 9.
    auto it = std::lower_bound(sparse_->begin(), sparse_->end(), i,
                               [](const auto& element, std::size_t at) { return element.first < at; });
    if (it != sparse_->end() && it->first == i) return it->second;
    before = static_cast<std::size_t>(it - sparse_->begin());
  }
  tmp_ = Json(static_cast<Json::number_unsigned_t>(array_.get_binary()[i - before]));
  return tmp_;
}

// A buffer without sparse elements is moved out whole. A plain array is read item by item into a
// local vector, so `out` changes only when every element is a byte.
DecodeError decode_bytes(DecodeContext& ctx, Json& v, Bytes& out) {
  if (!is_sequence(v)) return invalid_type(v, "a sequence");
  if (platform::is_record_texts(v)) {
    // An array of objects: its first element is what a byte cannot be.
    Elements els(ctx, v);
    std::uint8_t b = 0;
    return decode_u8(els[0], b);
  }
  const platform::SparseElements* sparse = ctx.payload ? ctx.payload->sparse_of(v) : nullptr;
  if (v.is_binary() && !sparse) {
    out = std::move(static_cast<std::vector<std::uint8_t>&>(v.get_binary()));
    return std::nullopt;
  }
  if (sparse) {
    // Only elements that are not bytes are set aside, and every element
    // before the first of them is a byte: reading stops there.
    std::uint8_t b = 0;
    if (auto err = decode_u8(sparse->front().second, b)) return err;
  }
  Elements els(ctx, v);
  Bytes result;
  result.reserve(els.size());
  for (std::size_t i = 0; i < els.size(); ++i) {
    std::uint8_t b = 0;
    if (auto err = decode_u8(els[i], b)) return err;
    result.push_back(b);
  }
  out = std::move(result);
  return std::nullopt;
}

// Fields are written as they are met, so a failure can leave the record partly filled and the
// caller must then discard it.
DecodeError decode_record_slots(DecodeContext& ctx, Json& v, std::string_view record_name,
                                std::vector<FieldSlot>& slots) {
  if (v.is_object()) {
    // Keys are visited in byte order (the object's own order); the first bad
    // value wins over any missing field.
    std::vector<bool> met(slots.size(), false);
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].key != key) continue;
        // The JSON object holds one value per key, so a repeat can only be learned from the
        // payload. Unknown keys match no slot and never reach this check.
        if (ctx.payload && ctx.payload->key_repeated(v, key)) return fmt::format("duplicate field `{}`", key);
        if (auto e = slots[i].decode(ctx, it.value())) return e;
        met[i] = true;
        break;
      }
    }
    // Missing fields are reported in slot order; an absent field that is not required keeps the
    // value it had before decoding.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!met[i] && slots[i].presence == Presence::kRequired) return fmt::format("missing field `{}`", slots[i].key);
    }
    return std::nullopt;
  }
  if (is_sequence(v)) {
    Elements els(ctx, v);
    const std::size_t n = els.size();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (i < n) {
        if (auto e = slots[i].decode(ctx, els[i])) return e;
      } else if (slots[i].trail == Trail::kRequired) {
        return fmt::format("invalid length {}, expected struct {} with {} elements", i, record_name, slots.size());
      }
    }
    // Surplus elements are checked last, so a bad value in a known position is reported first.
    if (n > slots.size()) return fmt::format("invalid length {}, expected fewer elements in array", n);
    return std::nullopt;
  }
  return invalid_type(v, fmt::format("struct {}", record_name));
}

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

}  // namespace quillora::commands
