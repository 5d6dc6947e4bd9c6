/*
 * Finds which result column holds a record field, by comparing column names with the field's
 * camelCase key.
 */
#include "db/row_record.h"

namespace quillora::db {

std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_snake_case_of(std::string_view column, std::string_view key) {
  size_t j = 0;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      // A capital uses up two column characters: for "fooBar" against "foo_bar", B at j = 3 needs
      // "_b" and moves j to 5.
      if (j + 1 >= column.size() || column[j] != '_' || column[j + 1] != c - 'A' + 'a') return false;
      j += 2;
    } else {
      if (j >= column.size() || column[j] != c) return false;
      ++j;
    }
  }
  // Leftover column text is a mismatch, so key "account" does not take "account_id".
  return j == column.size();
}

int find_column(const Row& row, int ordinal, std::string_view key, std::optional<std::string_view> column) {
  auto is_it = [&](std::string_view name) { return column ? name == *column : is_snake_case_of(name, key); };
  const int n = row.column_count();
  // Trying the field's own position first also settles duplicate names in its favour.
  if (ordinal < n && is_it(row.column_name(ordinal))) return ordinal;
  for (int i = 0; i < n; ++i) {
    if (is_it(row.column_name(i))) return i;
  }
  throw ConversionError(fmt::format("Invalid column name: {}", column ? std::string(*column) : snake_case(key)));
}

}  // namespace quillora::db
