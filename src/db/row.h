// A row of a running query, lent to a row closure. Columns are read by index
// or by name and converted with the engine's storage class checked:
//   int64_t / int / bool   INTEGER only
//   double                 INTEGER or REAL
//   std::string            TEXT
//   std::string_view       TEXT, without a copy: valid until the row steps on
//   Blob                   BLOB or TEXT
//   std::optional<T>       NULL as absent, otherwise as T
//   Value                  any storage class, as it is (to bind it back)
// A value that does not convert throws ConversionError, which the query
// helpers catch and return as a Database error; a closure never sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/value.h"

struct sqlite3_stmt;

namespace quillora::db {

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt);

  template <class T>
  T get(int index) const {
    return Reader<T>::read(*this, checked_index(index));
  }
  template <class T>
  T get(std::string_view name) const {
    return Reader<T>::read(*this, index_of(name));
  }

  int column_count() const;
  bool is_null(int index) const;
  // Index of the column called `name`; throws ConversionError when absent.
  int index_of(std::string_view name) const;
  // The name of the column at `index` ("" when the engine has none).
  std::string_view column_name(int index) const;

 private:
  template <class T, class = void>
  struct Reader;

  // Inline, with the count taken once per row: every read of every row
  // passes here.
  int checked_index(int index) const {
    if (index < 0 || index >= columns_) throw_bad_index(index);
    return index;
  }
  [[noreturn]] static void throw_bad_index(int index);
  int64_t read_int(int index) const;
  double read_double(int index) const;
  std::string read_text(int index) const;
  std::string_view read_text_view(int index) const;
  Blob read_blob(int index) const;
  Value read_value(int index) const;

  sqlite3_stmt* stmt_;  // borrowed for the closure's run
  int columns_;         // the statement's column count
};

template <class T>
struct Row::Reader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T read(const Row& r, int i) { return static_cast<T>(r.read_int(i)); }
};
template <>
struct Row::Reader<bool> {
  static bool read(const Row& r, int i) { return r.read_int(i) != 0; }
};
template <>
struct Row::Reader<double> {
  static double read(const Row& r, int i) { return r.read_double(i); }
};
template <>
struct Row::Reader<std::string> {
  static std::string read(const Row& r, int i) { return r.read_text(i); }
};
template <>
struct Row::Reader<std::string_view> {
  static std::string_view read(const Row& r, int i) { return r.read_text_view(i); }
};
template <>
struct Row::Reader<Blob> {
  static Blob read(const Row& r, int i) { return r.read_blob(i); }
};
template <>
struct Row::Reader<Value> {
  static Value read(const Row& r, int i) { return r.read_value(i); }
};
template <class T>
struct Row::Reader<std::optional<T>> {
  static std::optional<T> read(const Row& r, int i) {
    if (r.is_null(i)) return std::nullopt;
    return Reader<T>::read(r, i);
  }
};

}  // namespace quillora::db
