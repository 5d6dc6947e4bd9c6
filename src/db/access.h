// The accessors every command body uses to reach a connection, and the two
// whole-database operations built on them.
//
// Lock order, outward in: the application state's ledger slot (with_db),
// then at most one connection mutex. A connection lock is held for exactly
// one closure. A closure that throws poisons the connection's lock for the
// life of its Database.
#pragma once

#include <filesystem>
#include <functional>
#include <type_traits>

#include "db/database.h"

namespace quillora::db {

// Runs f(Connection&) on a reader chosen round-robin (the writer while the
// pool is empty, during migrations). The chosen reader is waited for even
// when another is free. f returns a Result.
template <class F>
auto with_conn(const Database& db, F&& f) -> std::invoke_result_t<F, Connection&> {
  if (db.reader_count() == 0) {
    return db.writer_lock().with("Database mutex poisoned: ", std::forward<F>(f));
  }
  return db.reader_lock(db.next_reader_index()).with("Read pool mutex poisoned: ", std::forward<F>(f));
}

// Runs f(Connection&) on the writer; all writes go through here.
template <class F>
auto with_conn_mut(const Database& db, F&& f) -> std::invoke_result_t<F, Connection&> {
  return db.writer_lock().with("Database mutex poisoned: ", std::forward<F>(f));
}

// Runs f(Connection&) in one transaction on the writer.
template <class F>
auto with_transaction(const Database& db, F&& f) -> std::invoke_result_t<F, Connection&> {
  return with_conn_mut(db, [&](Connection& conn) { return conn.transaction(f); });
}

// "PRAGMA integrity_check;" through a reader: true exactly when its first row is "ok".
Result<bool> integrity_check(const Database& db);
// The same check on a connection the caller holds, so that what reads the file
// next on it finds every page already decrypted in its cache.
Result<bool> integrity_check(Connection& conn);

// Reads every page of the ledger on each reader ("PRAGMA quick_check;"), so
// the first screens after an unlock find the pages decrypted in whichever
// reader they get. `stopped` is asked before each reader; a reader another
// caller holds is waited for. Failures are only logged: a cold reader still
// answers.
void warm_readers(const Database& db, const std::function<bool()>& stopped);

// Keys `conn` with the ledger's file key, when it has one.
Result<void> apply_file_key_to(Connection& conn, const Database& db);

// Online copy of the open ledger to `target`, keyed like the ledger. Runs in
// one backup step, so the copy is one consistent snapshot of the source
// connection's view. On failure the target may be partly written; removing
// it is the caller's business.
Result<void> copy_database_to(const std::filesystem::path& target, const Database& db, Connection& source);

}  // namespace quillora::db
