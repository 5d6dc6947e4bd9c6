// The ledger every layer benchmark starts from: a new, migrated plaintext file
// that the benchmark fills itself, then the reader pool once its rows are in.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "db/access.h"
#include "db/database.h"
#include "db/migrate.h"
#include "services/session/migration_fixups/migration_fixups.h"

namespace quillora::bench {

// A new migrated ledger at `path`; an earlier one there (with its -wal and
// -shm) is removed first.
inline std::unique_ptr<db::Database> new_bench_ledger(const std::filesystem::path& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, nullptr);
  auto database = std::make_unique<db::Database>(path, "", std::nullopt, std::move(writer).value());
  auto migrated = db::run_migrations(*database, services::migration_fixups::standard_fixups());
  if (!migrated.ok()) std::fprintf(stderr, "migrations: %s\n", migrated.error().display().c_str());
  return database;
}

// The reader pool of `database` (at `path`), as the program opens it.
inline void add_bench_readers(db::Database& database, const std::filesystem::path& path) {
  for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
    database.add_reader(db::open_connection(path, db::ConnectionRole::kReader, nullptr).value());
  }
}

// `folder`/ledger.db under the temporary folder, `folder` laid anew (what an
// earlier run left in it removed).
inline std::filesystem::path fresh_bench_ledger_path(std::string_view folder) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir / "ledger.db";
}

// A new migrated ledger at `path`, filled by fill(Connection&) in one
// transaction, then given its reader pool.
template <class Fill>
std::unique_ptr<db::Database> filled_bench_ledger(const std::filesystem::path& path, Fill&& fill) {
  auto database = new_bench_ledger(path);
  auto filled = db::with_transaction(*database, std::forward<Fill>(fill));
  if (!filled.ok()) std::fprintf(stderr, "fill: %s\n", filled.error().display().c_str());
  add_bench_readers(*database, path);
  return database;
}

}  // namespace quillora::bench
