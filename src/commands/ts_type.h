// The TypeScript names of argument and answer types, for the command list and
// the page's generated client types. A described record (db/record.h) is named
// by its kRecordName and listed, with the records its fields name, in a
// RecordType sink; a type the page cannot be told about yet is "unknown".
// Only command_binding.h includes this.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/command_table.h"
#include "commands/decode.h"
#include "commands/json_writer.h"
#include "db/record.h"

namespace quillora::commands::binding {

enum class Role { kArgs, kResult };

template <class T>
std::string ts_type(std::vector<RecordType>& sink, Role role);

namespace ts_detail {

template <class T> struct unwrap_optional { using type = T; };
template <class T> struct unwrap_optional<std::optional<T>> { using type = T; };
template <class T> struct unwrap_optional<db::Tri<T>> { using type = T; };

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class T> struct is_string_map<std::map<std::string, T>> : std::true_type {};

inline std::string element(std::string t) {
  return t.find(" | ") != std::string::npos ? "(" + t + ")" : t;
}

// Lists a record's fields in wire order, naming each field's type.
struct FieldLister {
  std::vector<RecordType>& sink;
  Role role;
  std::vector<FieldType> out;

  template <class T> void add(std::string_view key, const char* presence) {
    out.push_back({std::string(key), ts_type<T>(sink, role), presence});
  }
  template <class M> void required(std::string_view key, M&) { add<M>(key, "required"); }
  template <class M> void optional(std::string_view key, M&, db::Trail = db::Trail::kRequired) {
    add<typename unwrap_optional<M>::type>(key, "optional");
  }
  template <class M> void tri(std::string_view key, M&, db::Trail = db::Trail::kRequired) {
    add<typename unwrap_optional<M>::type>(key, "tri");
  }
  template <class M> void defaulted(std::string_view key, M&) { add<M>(key, "defaulted"); }
  template <class M> void when_present(std::string_view key, M&) {
    add<typename unwrap_optional<M>::type>(key, "whenPresent");
  }
};

template <class R>
std::string record_type(std::vector<RecordType>& sink, Role role) {
  const std::string name = R::kRecordName;
  for (RecordType& r : sink) {
    if (r.name != name) continue;
    (role == Role::kArgs ? r.in_args : r.in_result) = true;
    return name;
  }
  // Listed before its fields, so a record that names itself ends the walk.
  const std::size_t at = sink.size();
  sink.push_back(RecordType{name, {}, role == Role::kArgs, role == Role::kResult});
  FieldLister lister{sink, role, {}};
  R probe{};
  probe.fields(lister);
  sink[at].fields = std::move(lister.out);
  return name;
}

}  // namespace ts_detail

template <class T>
std::string ts_type(std::vector<RecordType>& sink, Role role) {
  using namespace ts_detail;
  if constexpr (std::is_void_v<T>) {
    return "null";
  } else if constexpr (commands::detail::is_written<T>::value) {
    return ts_type<typename T::type>(sink, role);
  } else if constexpr (is_optional<T>::value) {
    return ts_type<typename T::value_type>(sink, role) + " | null";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, db::Money>) {
    return "number";
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return "number[]";
  } else if constexpr (is_vector<T>::value) {
    return element(ts_type<typename T::value_type>(sink, role)) + "[]";
  } else if constexpr (is_string_map<T>::value) {
    return "Record<string, " + ts_type<typename T::mapped_type>(sink, role) + ">";
  } else if constexpr (is_record_v<T> && db::Described<T>) {
    return record_type<T>(sink, role);
  } else {
    return "unknown";
  }
}

}  // namespace quillora::commands::binding
