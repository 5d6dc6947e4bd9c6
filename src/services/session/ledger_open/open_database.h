// Opening a ledger: the only way to make a Database.
//
// open_database decides once how to treat the path (a new ledger, an existing
// encrypted one, an existing plaintext one), creates or unwraps the file key
// through the key file beside the ledger, keys and configures the writer,
// migrates the schema on the writer before any reader exists, opens the three
// readers, binds a new ledger's key file to its database and stores or checks
// the master password. Every refusal is a whole sentence for the user.
//
// A wrong credential changes nothing: the key slot (encrypted) or the stored
// verifier (plaintext) is checked before the migrations run. What a refusal
// after that point leaves behind (folders made, a new key file, applied
// migrations) stays.
//
// Thread safety: runs on the calling thread and shares nothing until it
// returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/database.h"
#include "error/result.h"

namespace quillora::services::ledger_open {

using db::Connection;
using db::Database;

// The credential handed to open_database, as typed.
struct UnlockWith {
  enum class Kind { kPassword, kRecoveryKey };
  Kind kind = Kind::kPassword;
  std::string text;

  static UnlockWith password(std::string text) { return {Kind::kPassword, std::move(text)}; }
  static UnlockWith recovery_key(std::string text) { return {Kind::kRecoveryKey, std::move(text)}; }
  bool is_recovery_key() const { return kind == Kind::kRecoveryKey; }
};

enum class OpenMode {
  kNew,        // nothing at the path: a key file and an encrypted database are made
  kEncrypted,  // no plaintext header, and a key file beside it
  kPlaintext,  // the plaintext SQLite header; no key is used
};

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& path, const UnlockWith& credential);

// "SELECT COUNT(*) FROM sqlite_master": the first statement that makes
// SQLCipher decrypt a page.
Result<int64_t> probe_ledger_readable(Connection& conn);

// What to report when the writer settings fail on an existing ledger with
// `engine_error`: a not-a-database failure becomes a sentence (unreadable
// file, or one written by a newer version); anything else is returned as is.
AppError inspect_ledger_file(const AppError& engine_error, const std::filesystem::path& ledger_path);

// Binds a new ledger's key file to the database's first 16 bytes; a failure
// is logged and the ledger stays usable with an unbound key file.
void bind_key_file_logged(const std::filesystem::path& key_file, const std::filesystem::path& ledger_path);

}  // namespace quillora::services::ledger_open
