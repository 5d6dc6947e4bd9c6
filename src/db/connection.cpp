#include "db/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <unordered_map>

namespace quillora::db {

// Idle prepared statements of one connection, by SQL text. Entries are never
// erased before clear(), so a slot pointer handed to a Statement stays valid
// while its connection lives.
class StatementCache {
 public:
  using Slot = std::vector<sqlite3_stmt*>;

  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() { clear(); }

  // The slot for `sql`, made on first use; lookups do not copy the text.
  Slot* slot(std::string_view sql) {
    auto it = idle_.find(sql);
    if (it == idle_.end()) it = idle_.emplace(std::string(sql), Slot{}).first;
    return &it->second;
  }

  sqlite3_stmt* take(Slot* slot) {
    if (slot->empty()) return nullptr;
    sqlite3_stmt* s = slot->back();
    slot->pop_back();
    --count_;
    return s;
  }

  void give_back(Slot* slot, sqlite3_stmt* stmt) {
    if (count_ >= kMaxIdle) {
      sqlite3_finalize(stmt);
      return;
    }
    slot->push_back(stmt);
    ++count_;
  }

  void clear() {
    for (auto& [sql, list] : idle_) {
      for (sqlite3_stmt* s : list) sqlite3_finalize(s);
      list.clear();
    }
    count_ = 0;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr size_t kMaxIdle = 256;
  sqlite3* db_;
  std::unordered_map<std::string, Slot, Hash, std::equal_to<>> idle_;
  size_t count_ = 0;
};

std::string engine_message(int code) { return sqlite3_errstr(code); }

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache, std::vector<sqlite3_stmt*>* slot)
    : db_(db), stmt_(stmt), cache_(cache), slot_(slot) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), cache_(other.cache_), slot_(other.slot_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (cache_ != nullptr) {
    cache_->give_back(slot_, stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

AppError Statement::engine_error() const {
  return AppError::database(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

Result<void> Statement::bind(const Params& params) {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<size_t>(expected) != params.size()) {
    return AppError::database(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                          params.size(), expected),
                              SQLITE_RANGE, error::DbErrorKind::kParameterCount);
  }
  sqlite3_clear_bindings(stmt_);
  for (size_t i = 0; i < params.size(); ++i) {
    const int pos = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const auto& v = params[i].storage();
    switch (v.index()) {
      case 0: rc = sqlite3_bind_null(stmt_, pos); break;
      case 1: rc = sqlite3_bind_int64(stmt_, pos, std::get<1>(v)); break;
      case 2: rc = sqlite3_bind_double(stmt_, pos, std::get<2>(v)); break;
      case 3: {
        const auto& s = std::get<3>(v);
        rc = sqlite3_bind_text64(stmt_, pos, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      case 4: {
        const auto& b = std::get<4>(v);
        rc = sqlite3_bind_blob64(stmt_, pos, b.data(), b.size(), SQLITE_STATIC);
        break;
      }
    }
    if (rc != SQLITE_OK) return engine_error();
  }
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  AppError err = engine_error();
  sqlite3_reset(stmt_);
  return err;
}

Result<int64_t> Statement::execute(const Params& params) {
  reset();
  QTRY(bind(params));
  for (;;) {
    bool has_row = QTRY(step());
    if (!has_row) break;
  }
  reset();
  return static_cast<int64_t>(sqlite3_changes64(db_));
}

// ---- Connection ----

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>(db)) {}

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (cache_) cache_->clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (cache_) cache_->clear();
  if (db_) sqlite3_close_v2(db_);
}

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    if (db) sqlite3_close_v2(db);
    return AppError::database(msg, code);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

AppError Connection::engine_error() const {
  return AppError::database(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

AppError Connection::no_rows_error() {
  return AppError::database("Query returned no rows", SQLITE_DONE, error::DbErrorKind::kNoRows);
}

Result<void> Connection::execute_batch(std::string_view sql) {
  std::string text(sql);
  char* errmsg = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &errmsg);
  if (rc != SQLITE_OK) {
    std::string msg = errmsg ? errmsg : sqlite3_errstr(rc);
    sqlite3_free(errmsg);
    return AppError::database(msg, sqlite3_extended_errcode(db_));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  StatementCache::Slot* slot = cache_->slot(sql);
  if (sqlite3_stmt* cached = cache_->take(slot)) {
    return Statement(db_, cached, cache_.get(), slot);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK) return engine_error();
  if (stmt == nullptr) return AppError::database("SQL contains no statement", SQLITE_MISUSE);
  return Statement(db_, stmt, cache_.get(), slot);
}

Result<int64_t> Connection::execute(std::string_view sql, const Params& params) {
  Statement st = QTRY(prepare(sql));
  return st.execute(params);
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
bool Connection::is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

void Connection::rollback_if_open() {
  if (!is_autocommit()) {
    // The first error is the one the caller returns; a failing rollback is ignored.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace quillora::db
