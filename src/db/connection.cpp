#include "db/connection.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <list>
#include <unordered_map>

#include "platform/text.h"

namespace quillora::db {
namespace {

// unicode_lower(text): full Unicode lower case (platform::to_lower), for
// comparisons that must hold in every script where the engine's lower()
// folds ASCII only. NULL stays NULL; other values are read as text.
void unicode_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  const std::string lower = platform::to_lower(std::string_view(text, sqlite3_value_bytes(argv[0])));
  sqlite3_result_text64(ctx, lower.data(), lower.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

// One SQL text the cache keeps, with its idle statements.
struct StatementCacheEntry {
  std::string sql;
  std::vector<sqlite3_stmt*> idle;  // reset, bindings cleared
  size_t lent = 0;                  // statements of this text now held by a Statement
};

// Prepared statements of one connection, kept by SQL text for at most
// kStatementCacheCapacity texts in least-recently-prepared order. A text with
// a statement lent out is never forgotten: eviction passes over it, so the
// entry a Statement goes back to lives until it has gone back, and the cache
// may stand over capacity meanwhile.
class StatementCache {
 public:
  using Entry = StatementCacheEntry;

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The entry for `sql`, now the most recent, or null when it is not kept.
  Entry* find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &*it->second;
  }

  // A new most recent entry for `sql` (not kept yet); may forget the least
  // recent idle texts.
  Entry* add(std::string_view sql) {
    order_.push_front(Entry{std::string(sql), {}, 0});
    index_.emplace(order_.front().sql, order_.begin());
    Entry* entry = &order_.front();
    ++entry->lent;  // not forgotten by its own insertion
    evict_over_capacity();
    --entry->lent;
    return entry;
  }

  // An idle statement of `entry`, or null to prepare one; either way the
  // caller holds a loan on `entry` until give_back.
  sqlite3_stmt* lend(Entry* entry) {
    ++entry->lent;
    if (entry->idle.empty()) return nullptr;
    sqlite3_stmt* s = entry->idle.back();
    entry->idle.pop_back();
    return s;
  }

  // Ends a loan, keeping `stmt` (reset, bindings cleared) for reuse; a null
  // `stmt` ends the loan of a prepare that failed.
  void give_back(Entry* entry, sqlite3_stmt* stmt) {
    --entry->lent;
    if (stmt != nullptr) {
      if (entry->idle.size() < kMaxIdlePerText) {
        entry->idle.push_back(stmt);
      } else {
        sqlite3_finalize(stmt);
      }
    }
    if (entry->lent == 0 && order_.size() > kStatementCacheCapacity) evict_over_capacity();
  }

  // Finalizes every idle statement and forgets each text not on loan.
  void clear() {
    for (auto it = order_.begin(); it != order_.end();) {
      for (sqlite3_stmt* s : it->idle) sqlite3_finalize(s);
      it->idle.clear();
      if (it->lent == 0) {
        index_.erase(it->sql);
        it = order_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  // A text used more than this many times at once keeps only this many
  // statements afterwards; nesting of one text goes no deeper in practice.
  static constexpr size_t kMaxIdlePerText = 4;

  using Order = std::list<Entry>;  // most recently prepared first

  // Forgets the least recent texts not on loan until within capacity.
  void evict_over_capacity() {
    auto it = order_.end();
    while (order_.size() > kStatementCacheCapacity && it != order_.begin()) {
      --it;
      if (it->lent != 0) continue;
      for (sqlite3_stmt* s : it->idle) sqlite3_finalize(s);
      index_.erase(it->sql);
      it = order_.erase(it);
    }
  }

  Order order_;
  // Keys view the texts held by order_'s nodes, which never move.
  std::unordered_map<std::string_view, Order::iterator> index_;
};

std::string engine_message(int code) { return sqlite3_errstr(code); }

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, StatementCache* cache, StatementCacheEntry* entry)
    : db_(db), stmt_(stmt), cache_(cache), entry_(entry) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), cache_(other.cache_), entry_(other.entry_) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (cache_ != nullptr) {
    cache_->give_back(entry_, stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::reset() { sqlite3_reset(stmt_); }

AppError Statement::engine_error() const {
  return AppError::database(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

Result<void> Statement::bind(ParamsRef params) {
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<size_t>(expected) != params.size()) {
    return AppError::database(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}",
                                          params.size(), expected),
                              SQLITE_RANGE, error::DbErrorKind::kParameterCount);
  }
  // Every placeholder is bound below, so the previous run's values need no clearing first.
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

Result<int64_t> Statement::execute(ParamsRef params) {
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

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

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
  const int fn = sqlite3_create_function_v2(db, "unicode_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            unicode_lower, nullptr, nullptr, nullptr);
  if (fn != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return AppError::database(msg, fn);
  }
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
  StatementCache::Entry* entry = cache_->find(sql);
  if (entry != nullptr) {
    if (sqlite3_stmt* cached = cache_->lend(entry)) return Statement(db_, cached, cache_.get(), entry);
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    if (entry != nullptr) cache_->give_back(entry, nullptr);
    if (rc != SQLITE_OK) return engine_error();
    return AppError::database("SQL contains no statement", SQLITE_MISUSE);
  }
  if (entry == nullptr) {
    entry = cache_->add(sql);
    (void)cache_->lend(entry);  // a new entry has no idle statement
  }
  return Statement(db_, stmt, cache_.get(), entry);
}

Result<int64_t> Connection::execute(std::string_view sql, ParamsRef params) {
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
