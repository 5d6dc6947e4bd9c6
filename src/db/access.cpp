#include "db/access.h"

#include <sqlite3.h>

#include "logging/log.h"

namespace quillora::db {

// GCC 12 takes the string moved out of the Result below for one that may be
// uninitialized (-Wmaybe-uninitialized through the inlined std::string); it
// is always set when the statement answered a row.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Result<bool> integrity_check(Connection& conn) {
  std::string first =
      QTRY(conn.query_row("PRAGMA integrity_check;", {}, [](const Row& r) { return r.get<std::string>(0); }));
  return first == "ok";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

Result<bool> integrity_check(const Database& db) {
  return with_conn(db, [](Connection& conn) { return integrity_check(conn); });
}

void warm_readers(const Database& db, const std::function<bool()>& stopped) {
  for (size_t i = 0; i < db.reader_count(); ++i) {
    if (stopped()) return;
    auto read = db.reader_lock(i).with("Read pool mutex poisoned: ", [](Connection& conn) {
      return conn.query_row("PRAGMA quick_check;", {}, [](const Row& r) { return r.get<std::string>(0); });
    });
    if (!read.ok()) logging::warn("quillora_lib::db", "Could not read the ledger ahead error={}", read.error());
  }
}

Result<void> apply_file_key_to(Connection& conn, const Database& db) {
  std::optional<FileKey> key = QTRY(db.file_key());
  if (key) QTRY(apply_key(conn, *key));
  return {};
}

Result<void> copy_database_to(const std::filesystem::path& target, const Database& db, Connection& source) {
  Connection dest = QTRY(Connection::open(target, kWriterOpenFlags));
  QTRY(apply_file_key_to(dest, db));
  sqlite3_backup* backup = sqlite3_backup_init(dest.raw(), "main", source.raw(), "main");
  if (backup == nullptr) {
    return AppError::internal(std::string("backup: ") + sqlite3_errmsg(dest.raw()));
  }
  // One step of all pages: the source's read transaction spans the whole
  // copy, so a writer working meanwhile can neither tear nor restart it.
  // Busy or locked means another connection holds the target or source for
  // a moment; wait for it as the busy timeout would (5000 x 1 ms).
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < 5000; ++attempt) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(1);
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    return AppError::internal(std::string("backup run: ") + sqlite3_errstr(rc));
  }
  return {};
}

}  // namespace quillora::db
