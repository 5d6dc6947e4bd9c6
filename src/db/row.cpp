/*
 * Turns the current row of an SQLite statement into C++ values, refusing a storage class the asked
 * type does not take. The get templates settle the index first, through checked_index or index_of,
 * so the private read functions do no bounds check of their own. A bad index, an unknown name and
 * a wrong storage class all leave as ConversionError.
 */
#include "db/row.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace quillora::db {
namespace {

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Row::Row(sqlite3_stmt* stmt) : stmt_(stmt), columns_(sqlite3_column_count(stmt)) {}

int Row::column_count() const { return columns_; }

bool Row::is_null(int index) const { return sqlite3_column_type(stmt_, checked_index(index)) == SQLITE_NULL; }

void Row::throw_bad_index(int index) { throw ConversionError(fmt::format("Invalid column index: {}", index)); }

int Row::index_of(std::string_view name) const {
  // The match is exact, case included, and the first one wins: in a join that yields `id` twice,
  // the name reaches only the leftmost. An alias or an index reaches the other.
  for (int i = 0; i < columns_; ++i) {
    const char* col = sqlite3_column_name(stmt_, i);
    if (col != nullptr && name == col) return i;
  }
  throw ConversionError(fmt::format("Invalid column name: {}", name));
}

std::string_view Row::column_name(int index) const {
  const char* col = sqlite3_column_name(stmt_, checked_index(index));
  return col ? std::string_view(col) : std::string_view();
}

static ConversionError type_error(sqlite3_stmt* stmt, int i, int type) {
  const char* name = sqlite3_column_name(stmt, i);
  return ConversionError(
      fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), i, name ? name : ""));
}

// Each read takes the column's value once and asks it the rest: every
// sqlite3_column_* call checks the statement and the connection's state
// again. The connection is used by one thread at a time, which the value
// handle needs.
int64_t Row::read_int(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  const int t = sqlite3_value_type(v);
  // NULL is refused here too. The optional reader gets past this by testing is_null before it
  // reads.
  if (t != SQLITE_INTEGER) throw type_error(stmt_, i, t);
  return sqlite3_value_int64(v);
}

double Row::read_double(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  const int t = sqlite3_value_type(v);
  // A whole number may be stored as INTEGER, so 5 is taken and read as 5.0.
  if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) throw type_error(stmt_, i, t);
  return sqlite3_value_double(v);
}

std::string Row::read_text(int i) const { return std::string(read_text_view(i)); }

std::string_view Row::read_text_view(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  const int t = sqlite3_value_type(v);
  if (t != SQLITE_TEXT) throw type_error(stmt_, i, t);
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // The length is asked after the text, so it counts the bytes of the form the pointer shows.
  // Using it instead of the terminator keeps text with an embedded NUL whole.
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

Blob Row::read_blob(int i) const {
  sqlite3_value* v = sqlite3_column_value(stmt_, i);
  const int t = sqlite3_value_type(v);
  if (t != SQLITE_BLOB && t != SQLITE_TEXT) throw type_error(stmt_, i, t);
  const auto* p = static_cast<const unsigned char*>(
      t == SQLITE_BLOB ? sqlite3_value_blob(v) : static_cast<const void*>(sqlite3_value_text(v)));
  const int n = sqlite3_value_bytes(v);
  // A zero-length blob comes back from SQLite as a null pointer, which gives an empty Blob.
  return p ? Blob(p, p + n) : Blob{};
}

Value Row::read_value(int i) const {
  // The switch has already matched the storage class, so the checks inside read_text and read_blob
  // pass. TEXT stays a string here, although read_blob would take it as well.
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return Value(static_cast<int64_t>(sqlite3_column_int64(stmt_, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, i));
    case SQLITE_TEXT: return Value(read_text(i));
    case SQLITE_BLOB: return Value(read_blob(i));
    default: return Value();
  }
}

}  // namespace quillora::db
