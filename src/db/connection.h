// One SQLite connection and its prepared statements.
//
// A Connection owns its sqlite3 handle; it is opened without the engine's own
// mutex, so it must be used by one thread at a time: inside the Database it
// sits behind a PoisonMutex and is reached only through with_conn and
// with_conn_mut. Prepared statements are cached per connection, by SQL text,
// for the kStatementCacheCapacity texts prepared most recently, and lent out
// as Statement handles, which must not outlive their Connection. A statement
// on loan is never finalized by the cache; one taken again comes reset, its
// bindings cleared.
//
// Row closures take `const Row&` and return a value or a Result; a column that
// does not convert becomes a Database error ("Invalid column type ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/row.h"
#include "db/value.h"
#include "error/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillora::db {

class StatementCache;
struct StatementCacheEntry;

// Distinct SQL texts whose prepared statements a connection keeps: well above
// the few dozen fixed texts a working session cycles through, so those are
// prepared once, while the texts that vary with a register filter's shape
// (its clauses, sort, count of chosen categories) and the one-off texts of
// unlocking and migrating are let go instead of kept for the ledger's life.
inline constexpr size_t kStatementCacheCapacity = 128;

namespace internal {

template <class R>
struct unwrap_result {
  using type = R;
};
template <class T>
struct unwrap_result<Result<T>> {
  using type = T;
};

// T for a closure returning T or Result<T>.
template <class F>
using closure_value_t = typename unwrap_result<std::decay_t<std::invoke_result_t<F, const Row&>>>::type;

// Runs a row closure, turning a ConversionError into a Database error.
template <class F>
Result<closure_value_t<F>> invoke_row(F& f, const Row& row) {
  try {
    return f(row);
  } catch (const ConversionError& e) {
    return AppError::database(e.what(), 20 /* SQLITE_MISMATCH */, error::DbErrorKind::kConversion);
  }
}

}  // namespace internal

// A prepared statement borrowed from its connection's cache. Reset and given
// back when destroyed, on every path.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Binds `params` by position; a count that differs from the statement's
  // placeholders fails before anything is bound. Texts and blobs are bound
  // without a copy: `params` must outlive every step() that follows, so never
  // bind a temporary and step afterwards.
  Result<void> bind(ParamsRef params);
  // Steps once: true with a row ready, false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  void reset();

  // Every row of the query through `f`, in the engine's order; the first
  // failure ends the walk and is returned.
  template <class F>
  Result<std::vector<internal::closure_value_t<F>>> map_rows(ParamsRef params, F&& f) {
    reset();
    QTRY(bind(params));
    std::vector<internal::closure_value_t<F>> out;
    for (;;) {
      bool has_row = QTRY(step());
      if (!has_row) break;
      out.push_back(QTRY(internal::invoke_row(f, row())));
    }
    reset();
    return out;
  }

  // Like map_rows, handing each row's value to `sink` as it is read instead of
  // keeping it, for a long result that need not be held at once. Returns the
  // number of rows.
  template <class F, class S>
  Result<int64_t> each_row(ParamsRef params, F&& f, S&& sink) {
    reset();
    QTRY(bind(params));
    int64_t rows = 0;
    for (;;) {
      bool has_row = QTRY(step());
      if (!has_row) break;
      sink(QTRY(internal::invoke_row(f, row())));
      ++rows;
    }
    reset();
    return rows;
  }

  // Runs a changing statement; returns the number of rows changed.
  Result<int64_t> execute(ParamsRef params);

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache, StatementCacheEntry* entry);
  AppError engine_error() const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  StatementCache* cache_;        // owner of entry_; outlives this Statement
  StatementCacheEntry* entry_;   // the text it goes back to when done; kept while lent
};

class Connection {
 public:
  // Opens `path` with sqlite3_open_v2 flags; no statement runs on it yet.
  static Result<Connection> open(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters (sqlite3_exec). Never used
  // with values from outside.
  Result<void> execute_batch(std::string_view sql);
  // Prepares (or reuses) the first statement of `sql`.
  Result<Statement> prepare(std::string_view sql);
  // Runs a changing statement; returns the number of rows changed.
  Result<int64_t> execute(std::string_view sql, ParamsRef params = {});

  // Exactly one row through `f`; no row is the "Query returned no rows" error.
  template <class F>
  Result<internal::closure_value_t<F>> query_row(std::string_view sql, ParamsRef params, F&& f) {
    Statement st = QTRY(prepare(sql));
    QTRY(st.bind(params));
    bool has_row = QTRY(st.step());
    if (!has_row) return no_rows_error();
    return internal::invoke_row(f, st.row());
  }

  // Like query_row, with no row as absent.
  template <class F>
  Result<std::optional<internal::closure_value_t<F>>> query_optional(std::string_view sql, ParamsRef params,
                                                                    F&& f) {
    Statement st = QTRY(prepare(sql));
    QTRY(st.bind(params));
    bool has_row = QTRY(st.step());
    if (!has_row) return std::optional<internal::closure_value_t<F>>{};
    auto v = QTRY(internal::invoke_row(f, st.row()));
    return std::optional<internal::closure_value_t<F>>(std::move(v));
  }

  template <class F>
  Result<std::vector<internal::closure_value_t<F>>> query_map(std::string_view sql, ParamsRef params, F&& f) {
    Statement st = QTRY(prepare(sql));
    return st.map_rows(params, std::forward<F>(f));
  }

  // Runs `f(*this)` between "BEGIN DEFERRED" and "COMMIT". The first error
  // (of f, or of the commit) is returned and the transaction rolled back,
  // when the engine says one is still open; a failing rollback is ignored.
  template <class F>
  auto transaction(F&& f) -> std::invoke_result_t<F, Connection&> {
    QTRY(execute_batch("BEGIN DEFERRED"));
    struct RollbackGuard {
      Connection& conn;
      bool done = false;
      ~RollbackGuard() {
        if (!done) conn.rollback_if_open();
      }
    } guard{*this};
    auto result = f(*this);
    if (!result.ok()) return result;
    auto committed = execute_batch("COMMIT");
    if (!committed.ok()) return std::move(committed).error();
    guard.done = true;
    return result;
  }

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  bool is_autocommit() const;
  void rollback_if_open();

  // The engine's handle, for the few engine calls this layer makes directly
  // (online backup, result codes). Never leaves src/db.
  sqlite3* raw() const { return db_; }

  static AppError no_rows_error();

 private:
  explicit Connection(sqlite3* db);
  AppError engine_error() const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

// A single-row query through `f` (see Connection::query_row).
template <class F>
auto query_row_mapped(Connection& conn, std::string_view sql, ParamsRef params, F&& f) {
  return conn.query_row(sql, params, std::forward<F>(f));
}

// Every row of a prepared statement through `f`.
template <class F>
auto map_rows(Statement& stmt, ParamsRef params, F&& f) {
  return stmt.map_rows(params, std::forward<F>(f));
}

// The engine's message for a result code (sqlite3_errstr).
std::string engine_message(int code);

}  // namespace quillora::db
