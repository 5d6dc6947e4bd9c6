// Makes a Database on a file the way opening a ledger does (writer first,
// keyed, configured; then the three readers), without migrations.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "db/access.h"
#include "db/database.h"

namespace quillora::testing {

// Any failed open records a test failure and returns null, so callers that go on to use the
// database should assert on it first. Passing 0 readers leaves only the writer.
inline std::unique_ptr<db::Database> open_test_database(const std::filesystem::path& path,
                                                        std::optional<db::FileKey> key = std::nullopt,
                                                        size_t readers = db::kReaderPoolSize) {
  // Points into the parameter itself, so key must stay in place until the last reader is opened;
  // that is why it isn't moved into the Database.
  const db::FileKey* k = key ? &*key : nullptr;
  auto writer = db::open_connection(path, db::ConnectionRole::kWriter, k);
  if (!writer.ok()) {
    ADD_FAILURE() << writer.error().display();
    return nullptr;
  }
  auto database = std::make_unique<db::Database>(path, "", key, std::move(writer).value());
  for (size_t i = 0; i < readers; ++i) {
    auto reader = db::open_connection(path, db::ConnectionRole::kReader, k);
    if (!reader.ok()) {
      ADD_FAILURE() << reader.error().display();
      return nullptr;
    }
    database->add_reader(std::move(reader).value());
  }
  return database;
}

// The same seed gives the same key every time. Bytes step by 7 and wrap at 256: seed 250 starts
// 250, 1, 8.
inline db::FileKey test_key(unsigned char seed) {
  db::FileKey key;
  for (size_t i = 0; i < db::FileKey::kSize; ++i) key.bytes()[i] = static_cast<unsigned char>(seed + i * 7);
  return key;
}

}  // namespace quillora::testing
