// Reading a described record (db/record.h) from a result row by column name,
// instead of one positional get per member.
//
// A key's column is the key in snake_case ("accountNumberMasked" ->
// "account_number_masked"). Where a query names a column otherwise, prefer an
// alias in the SQL (`SELECT parent AS parent_id`); where that does not fit,
// give the reader an override, key first:
//   db::RecordReader<Category> read{{"fullPath", db::kNotAColumn}, {"kind", "category_type"}};
// kNotAColumn leaves the field at its initial value, for fields the caller
// fills in after the read (a path, a list from another query).
//
// Values convert as Row::get converts them; an integer member narrower than
// 64 bits is range checked too ("Integral value out of range at index {i}:
// {v}"). A missing column ("Invalid column name: {column}"), a value that
// does not convert, or a member no column can hold (a list, a record) throws
// ConversionError, which the query helpers return as a Database error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "db/record.h"
#include "db/row.h"

namespace quillora::db {

// Marks a field that is not read from the row.
inline constexpr std::string_view kNotAColumn{};

struct ColumnOverride {
  std::string_view key;
  std::string_view column;  // kNotAColumn: not read
};

// "accountNumberMasked" -> "account_number_masked".
std::string snake_case(std::string_view key);
// Whether `column` is snake_case(key), without building it.
bool is_snake_case_of(std::string_view column, std::string_view key);

// Position of the column for the field at `ordinal`, looked for first at that
// position (a select list in field order), then among all columns; throws
// ConversionError "Invalid column name: {column}" when there is none.
int find_column(const Row& row, int ordinal, std::string_view key, std::optional<std::string_view> column);

// A TEXT or NULL column into `out`, as Row::get<std::optional<std::string>>
// reads it, keeping the buffer `out` already has.
inline void read_text_into(const Row& row, int index, std::optional<std::string>& out) {
  if (row.is_null(index)) {
    out.reset();
  } else if (out) {
    out->assign(row.get<std::string_view>(index));
  } else {
    out.emplace(row.get<std::string_view>(index));
  }
}

namespace row_record_detail {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool kPlainColumn = std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                                     std::is_same_v<T, std::string> || std::is_same_v<T, Blob> ||
                                     (std::is_integral_v<T> && sizeof(T) == sizeof(int64_t));

template <class T>
inline constexpr bool kNarrowInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) < sizeof(int64_t);

template <class T>
inline constexpr bool kColumnType = [] {
  if constexpr (is_optional<T>::value) {
    return kPlainColumn<typename T::value_type> || kNarrowInteger<typename T::value_type>;
  } else {
    return kPlainColumn<T> || kNarrowInteger<T>;
  }
}();

template <class T>
void read_column(const Row& row, int index, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Into the member's own buffer: a reader that fills one record per row
    // allocates nothing once its texts have grown.
    out.assign(row.get<std::string_view>(index));
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    read_text_into(row, index, out);
  } else if constexpr (is_optional<T>::value) {
    if constexpr (kPlainColumn<typename T::value_type>) {
      out = row.get<T>(index);
    } else if (row.is_null(index)) {
      out.reset();
    } else {
      typename T::value_type v{};
      read_column(row, index, v);
      out = std::move(v);
    }
  } else if constexpr (kNarrowInteger<T>) {
    const int64_t v = row.get<int64_t>(index);
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
      throw ConversionError(fmt::format("Integral value out of range at index {}: {}", index, v));
    }
    out = static_cast<T>(v);
  } else {
    out = row.get<T>(index);
  }
}

// Finds the column of each described field, in order (-1: not read).
struct Resolver {
  const Row& row;
  const std::vector<ColumnOverride>& overrides;
  std::vector<int>& columns;

  void add(std::string_view key) {
    std::optional<std::string_view> column;
    for (const ColumnOverride& o : overrides) {
      if (o.key == key) column = o.column;
    }
    const int ordinal = static_cast<int>(columns.size());
    columns.push_back(column && column->empty() ? -1 : find_column(row, ordinal, key, column));
  }
  template <class T> void required(std::string_view k, T&) { add(k); }
  template <class T> void optional(std::string_view k, T&, Trail = Trail::kRequired) { add(k); }
  template <class T> void tri(std::string_view k, T&, Trail = Trail::kRequired) { add(k); }
  template <class T> void defaulted(std::string_view k, T&) { add(k); }
  template <class T> void when_present(std::string_view k, T&) { add(k); }
};

// Fills a record's members from one row; `columns` holds one position per
// field (-1: not read).
struct Filler {
  const Row& row;
  const std::vector<int>& columns;
  size_t next = 0;

  template <class T>
  void read(std::string_view key, T& m) {
    const int index = columns[next++];
    if (index < 0) return;
    if constexpr (kColumnType<T>) {
      read_column(row, index, m);
    } else {
      throw ConversionError(fmt::format("No column can hold the field `{}`", key));
    }
  }
  template <class T> void required(std::string_view k, T& m) { read(k, m); }
  template <class T> void optional(std::string_view k, T& m, Trail = Trail::kRequired) { read(k, m); }
  template <class T> void tri(std::string_view k, T& m, Trail = Trail::kRequired) { read(k, m); }
  template <class T> void defaulted(std::string_view k, T& m) { read(k, m); }
  template <class T> void when_present(std::string_view k, T& m) { read(k, m); }
};

}  // namespace row_record_detail

// A row closure that reads an R from each row. Column positions are looked
// up by name at the first row and kept, so one reader serves the rows of one
// statement; it is not shared between threads.
template <Described R>
class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(std::initializer_list<ColumnOverride> overrides) : overrides_(overrides) {}

  R operator()(const Row& row) const {
    R out{};
    fill(row, out);
    return out;
  }

  // Reads the row into `out`, every read field assigned: one record reused
  // for the rows of a long walk keeps its texts' buffers. Fields that are not
  // columns keep what they hold.
  void fill(const Row& row, R& out) const {
    if (!resolved_) resolve(row, out);
    row_record_detail::Filler filler{row, columns_};
    out.fields(filler);
  }

 private:
  void resolve(const Row& row, R& blank) const {
    columns_.clear();
    columns_.reserve(16);
    row_record_detail::Resolver resolver{row, overrides_, columns_};
    blank.fields(resolver);
    resolved_ = true;
  }

  std::vector<ColumnOverride> overrides_;
  mutable std::vector<int> columns_;
  mutable bool resolved_ = false;
};

}  // namespace quillora::db
