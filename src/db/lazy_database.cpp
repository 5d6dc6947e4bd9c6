/*
 * Builds two ready-made handles: one passes a borrowed Database straight to the body, the other
 * fails without calling it, so use() returns the not-open error.
 */
#include "db/lazy_database.h"

namespace quillora::db {

AppError database_not_open() { return AppError::not_initialized("Database not open"); }

LazyDatabase LazyDatabase::of(const Database& db) {
  return LazyDatabase(
      [](const void* source, Body body, void* closure) -> Result<void> {
        body(closure, *static_cast<const Database*>(source));
        return {};
      },
      &db);
}

LazyDatabase LazyDatabase::none() {
  return LazyDatabase([](const void*, Body, void*) -> Result<void> { return database_not_open(); }, nullptr);
}

}  // namespace quillora::db
