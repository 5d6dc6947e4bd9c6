// The vocabulary records describe themselves with. A record is a plain struct
// that lists its fields once, keys in wire order:
//
//   struct Account {
//     static constexpr const char* kRecordName = "Account";  // names it in texts and lists
//     int64_t id = 0;
//     std::string account_type;
//     std::optional<std::string> institution;
//     template <class V> void fields(V& v) {
//       v.required("id", id);
//       v.required("accountType", account_type);
//       v.optional("institution", institution);
//     }
//   };
//
// Each use of a record walks that one description with a visitor of its own:
// the command layer decodes arguments with it (commands/decode.h) and writes
// answers with it (commands/json_writer.h); db/row_record.h reads a record
// from a result row by column name. The calls a description may make:
//
//   v.required(key, m)            must be present and non-null
//   v.optional(key, m[, trail])   m is std::optional<T>: absent or null = none
//   v.tri(key, m[, trail])        m is Tri<T>: absent / null / value, three states
//   v.defaulted(key, m)           absent = m's initial value; null refused
//   v.when_present(key, m)        m is std::optional<T>: written only when it
//                                 holds a value (the key is left out, not null)
//
// `trail` (Trail::kMayOmit) lets the array form of an argument end before
// the field. Presence and trail matter to decoding only: a writer writes
// every field (none as null) but an empty when_present one, and a row reader
// reads every field's column. A result record therefore describes the fields
// it always writes with required(). Keys are camelCase; a row reader takes the column as their
// snake_case.
#pragma once

#include <optional>
#include <string_view>

namespace quillora::db {

// Whether the array form may end before this field (it then takes its default).
enum class Trail { kRequired, kMayOmit };

// A field that tells apart "not given", "given as null" and "given a value".
template <class T>
struct Tri {
  bool given = false;
  std::optional<T> value;

  bool absent() const { return !given; }
  bool is_null() const { return given && !value; }
  bool has_value() const { return value.has_value(); }
  bool operator==(const Tri&) const = default;
};

namespace detail {
// Accepts every call a description may make; only for the concept below.
struct FieldProbe {
  template <class T> void required(std::string_view, T&) {}
  template <class T> void optional(std::string_view, T&, Trail = Trail::kRequired) {}
  template <class T> void tri(std::string_view, T&, Trail = Trail::kRequired) {}
  template <class T> void defaulted(std::string_view, T&) {}
  template <class T> void when_present(std::string_view, T&) {}
};
}  // namespace detail

// A type that carries a fields() description.
template <class R>
concept Described = requires(R& r, detail::FieldProbe& p) { r.fields(p); };

// Walks the description of a record that is only read (writing, listing):
// fields() takes its members by non-const reference so that one description
// serves decoding too, and a reading visitor never changes them. A record
// whose description must not make anything to be read (parts kept on the
// heap only when set) gives a const fields() as well, and that one is used.
template <Described R, class V>
void describe(const R& record, V& visitor) {
  if constexpr (requires { record.fields(visitor); }) {
    record.fields(visitor);
  } else {
    const_cast<R&>(record).fields(visitor);
  }
}

}  // namespace quillora::db
