// One open ledger: a writer connection and a pool of three readers, each behind
// its own poisoning mutex, plus what the unlock must remember (the master
// password typed, and the ledger's 32-byte file key when it is encrypted).
//
// Invariants:
//  (1) Every connection of a Database with a file key was keyed with it before
//      its first statement, and ran its connection settings before the
//      Database was handed out.
//  (2) The read pool is empty only while open_database runs the migrations;
//      otherwise it holds exactly kReaderPoolSize readers.
//  (3) Dropping the Database closes all of its connections.
//
// Thread safety: a Database is shared by every command thread; each
// connection, the password and the file key are guarded by their own mutex.
// Connections are reached only through with_conn and with_conn_mut (access.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/result.h"
#include "platform/poison_lock.h"

namespace quillora::db {

// A 32-byte database key, wiped from memory when destroyed.
class FileKey {
 public:
  static constexpr size_t kSize = 32;
  FileKey() { bytes_.fill(0); }
  explicit FileKey(const std::array<unsigned char, kSize>& bytes) : bytes_(bytes) {}
  FileKey(const FileKey&) = default;
  FileKey& operator=(const FileKey&) = default;
  ~FileKey();

  const std::array<unsigned char, kSize>& bytes() const { return bytes_; }
  std::array<unsigned char, kSize>& bytes() { return bytes_; }
  bool operator==(const FileKey& o) const { return bytes_ == o.bytes_; }

 private:
  std::array<unsigned char, kSize> bytes_;
};

inline constexpr size_t kReaderPoolSize = 3;

// The first 16 bytes of every unencrypted SQLite database.
inline constexpr std::string_view kPlaintextHeader{"SQLite format 3\0", 16};

// SQLITE_OPEN_READWRITE | CREATE | URI | NOMUTEX
inline constexpr int kWriterOpenFlags = 0x8046;
// SQLITE_OPEN_READONLY | NOMUTEX
inline constexpr int kReaderOpenFlags = 0x8001;

inline constexpr std::string_view kWriterPragmas =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA cache_size = -65536;"
    "PRAGMA temp_store = MEMORY;";

inline constexpr std::string_view kReaderPragmas =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA cache_size = -65536;"
    "PRAGMA temp_store = MEMORY;";

enum class ConnectionRole { kWriter, kReader };

// 64 lower-case hexadecimal digits, first byte first, high half first.
std::string hex_key(const FileKey& key);

// Runs "PRAGMA key = \"x'<hex>'\";" on `conn`: SQLCipher's raw-key form. The
// statement text holds the key, so it is never logged or traced.
Result<void> apply_key(Connection& conn, const FileKey& key);

// Opens one connection of a Database: flags by role, the key (when given)
// before anything else, then the role's connection settings.
Result<Connection> open_connection(const std::filesystem::path& path, ConnectionRole role, const FileKey* key);

// The path's text, each byte that does not start a well-formed UTF-8 sequence
// replaced by one U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

class Database {
 public:
  // Takes a configured writer; readers are added by add_reader once the
  // migrations are done. Only open_database (and test fixtures) make one.
  Database(std::filesystem::path path, std::string password, std::optional<FileKey> file_key, Connection writer);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void add_reader(Connection reader);

  const std::filesystem::path& path() const { return path_; }

  // True when the ledger is encrypted. A poisoned key lock counts as false.
  bool has_file_key() const;
  // A copy of the file key; "File-key mutex poisoned: " when that lock is.
  Result<std::optional<FileKey>> file_key() const;
  void set_file_key(std::optional<FileKey> key);

  // The master password typed at unlock ("" after a recovery-key unlock).
  Result<std::string> current_password() const;
  // const: the password has its own lock, and a password change reaches the
  // open ledger only through with_db's const Database&.
  void set_password(std::string password) const;

  // True from a recovery-key unlock until a new master password is set: only
  // then may the password be replaced without the old one.
  bool opened_with_recovery_key() const { return opened_with_recovery_key_.load(); }
  void set_opened_with_recovery_key(bool value) const { opened_with_recovery_key_.store(value); }

  size_t reader_count() const { return read_pool_.size(); }

  // The connection locks, for the accessors of access.h only.
  platform::PoisonMutex<Connection>& writer_lock() const { return writer_; }
  platform::PoisonMutex<Connection>& reader_lock(size_t index) const { return *read_pool_[index]; }
  // Next reader in turn: one atomic addition, never reset.
  size_t next_reader_index() const { return next_reader_.fetch_add(1) % read_pool_.size(); }

 private:

  std::filesystem::path path_;
  mutable platform::PoisonMutex<Connection> writer_;
  std::vector<std::unique_ptr<platform::PoisonMutex<Connection>>> read_pool_;
  mutable std::atomic<uint64_t> next_reader_{0};
  mutable platform::PoisonMutex<std::string> password_;
  mutable platform::PoisonMutex<std::optional<FileKey>> file_key_;
  mutable std::atomic<bool> opened_with_recovery_key_{false};
};

}  // namespace quillora::db
