/*
 * Turns a path and a credential into an opened Database. The file's first bytes and the key file
 * beside it settle the mode before SQLite touches anything, and each later step branches on that
 * mode. The file key is applied to the writer ahead of its first read or write of a page, then
 * come the writer settings, the migrations and the readers. The helpers mostly serve refusals:
 * they turn a failed check, probe or setting into a sentence for the user.
 */
#include "services/session/ledger_open/open_database.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "db/master_password.h"
#include "db/migrate.h"
#include "logging/log.h"
#include "platform/files.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/session/migration_fixups/migration_fixups.h"

namespace quillora::services::ledger_open {
namespace {

namespace envelope = db_envelope;
using db::kPlaintextHeader;
using db::path_to_string;
using db::Row;
using db::Value;
using db::FileKey;
using error::ok;
namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "quillora_lib::db";
// SQLite's primary result code for a file that is not a database.
constexpr int kSqliteNotADb = 26;
constexpr std::string_view kDownloadSite = "https://quillora.app/download";

std::string show(const fs::path& p) { return path_to_string(p); }

// A path whose parent turns out to be a file also counts as missing; creating the parent folders
// then reports the error.
bool is_not_found(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The size is compared first, so a file shorter than the plaintext header is never taken for
// plaintext.
bool is_plaintext_header(const std::vector<unsigned char>& header) {
  return header.size() == kPlaintextHeader.size() &&
         std::equal(header.begin(), header.end(), kPlaintextHeader.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

AppError could_not_read_sentence() {
  return AppError::message(
      "Quillora could not read this file. It may be damaged or only partly copied. If this file came from a "
      "cloud folder, wait for it to finish syncing and try again. If you have a backup, open your backups "
      "folder, extract the newest .zip file, and open the ledger inside it.");
}

AppError newer_version_sentence() {
  return AppError::message(fmt::format(
      "This ledger was saved by a newer version of Quillora than the one you are running. Nothing has been "
      "changed. Download the current version from {} and install it, then open this file again.",
      kDownloadSite));
}

AppError not_encrypted_refusal() {
  return AppError::message(
      "This database isn't encrypted, so recovery keys don't apply to it. Open it with your master password.");
}

// Chooses how to treat an existing ledger file.
Result<OpenMode> choose_existing_mode(const fs::path& path, const fs::path& key_file, const UnlockWith& cred) {
  // The header decides before the key file does. A plaintext header gives kPlaintext even with a
  // key file present; any other non-empty header needs the key file to count as kEncrypted, and
  // without one the file is refused.
  std::error_code ec;
  const bool key_file_exists = fs::exists(key_file, ec);
  // The exists call reports a missing file as false without an error, so an error here means the
  // key file could not be looked at. Going on would risk treating an encrypted ledger as one
  // without a key.
  if (ec) {
    return AppError::message(fmt::format("Could not check for the key file {}: {}", show(key_file), ec.message()));
  }
  const std::vector<unsigned char> header = QTRY(envelope::read_header(path));
  if (is_plaintext_header(header)) {
    if (key_file_exists) {
      logging::warn(kLogTarget, "Ignoring a key file beside an unencrypted ledger path={}", key_file);
    }
    if (cred.is_recovery_key()) return not_encrypted_refusal();
    return OpenMode::kPlaintext;
  }
  // Without this test an empty file beside a key file would pass as an encrypted ledger.
  if (header.empty()) {
    return AppError::message(fmt::format(
        "{} is empty, so there is no ledger in it. Move or delete the file, then create or restore one.", show(path)));
  }
  if (key_file_exists) return OpenMode::kEncrypted;
  if (cred.is_recovery_key()) return not_encrypted_refusal();
  return AppError::message(fmt::format(
      "{} is encrypted, but its key file is missing. An encrypted Quillora ledger is TWO files: the database and "
      "{} beside it. Copy or restore both together.",
      show(path), path_to_string(key_file.filename())));
}

// A plaintext SQLite file that holds tables but no `_migrations` belongs to
// another program: migrating and converting it would take it from that
// program for good. Looked at through a read-only connection, before anything
// else touches the file. When it cannot be read that way the usual open
// decides (a crashed ledger's hot journal, say).
Result<void> refuse_foreign_database(const fs::path& path) {
  auto conn = Connection::open(path, db::kReaderOpenFlags);
  if (!conn.ok()) return ok();
  // The ifnull is needed because sum over no rows gives NULL: a database without any objects
  // yields (0, 0) and is let through.
  auto objects = conn->query_row("SELECT count(*), ifnull(sum(type = 'table' AND name = '_migrations'), 0) "
                                 "FROM sqlite_master",
                                 {}, [](const Row& r) { return std::make_pair(r.get<int64_t>(0), r.get<int64_t>(1)); });
  if (!objects.ok()) return ok();
  // With five objects and no `_migrations` table the pair is (5, 0) and the file is refused; with
  // that table among the five it is (5, 1) and the open goes on.
  const auto [count, bookkeeping] = objects.value();
  if (count > 0 && bookkeeping == 0) {
    logging::warn(kLogTarget, "Refusing a database file of another program path={}", path);
    return AppError::message("This file is not a Quillora ledger.");
  }
  return ok();
}

// Why an encrypted ledger did not open with the key from its key file.
AppError diagnose_unreadable(const AppError& probe_error, const fs::path& path, const fs::path& key_file) {
  // Reads the binding and then the header; if either read fails, that error is reported in place
  // of the probe's.
  auto binding = envelope::read_key_file_binding(key_file);
  if (!binding.ok()) return std::move(binding).error();
  auto header = envelope::read_header(path);
  if (!header.ok()) return std::move(header).error();
  const envelope::Binding& b = binding.value();
  // A binding of zeros was never tied to a database, so it cannot show that the key file belongs
  // elsewhere.
  const bool unbound = std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
  // The size test keeps the comparison from running past a header shorter than the binding.
  const bool matches = header->size() == b.size() && std::equal(b.begin(), b.end(), header->begin());
  // Damage is blamed when the pairing fits or cannot be judged; only a real mismatch blames the
  // key file.
  if (unbound || matches) {
    return AppError::message(
        fmt::format("{} could not be read with its key file. The database may be damaged or only partly copied ({}).",
                    show(path), probe_error.detail()));
  }
  return AppError::message(
      fmt::format("The key file {} belongs to a different database. Each encrypted ledger has its own. Pair {} with "
                  "the one that was copied alongside it.",
                  show(key_file), show(path)));
}

// A plaintext ledger's stored verifier, read on the bare writer before any
// migration: a file without a settings table has none.
Result<std::optional<std::string>> read_verifier_before_migrations(Connection& writer) {
  // The table is looked up first because reading the verifier from a file without it would fail
  // instead of reporting that none is stored.
  auto has_settings = QTRY(writer.query_optional(
      "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", {Value("settings")},
      [](const Row&) { return true; }));
  if (!has_settings) return std::optional<std::string>{};
  return db::read_master_password_hash(writer);
}

}  // namespace

Result<int64_t> probe_ledger_readable(Connection& conn) {
  return conn.query_row("SELECT COUNT(*) FROM sqlite_master", {}, [](const Row& row) { return row.get<int64_t>(0); });
}

AppError inspect_ledger_file(const AppError& engine_error, const fs::path& ledger_path) {
  // Extended SQLite codes keep the primary code in their low byte, so 282 (26 + 256) masked with
  // 0xff gives 26 and is recognised too.
  if (engine_error.kind() != error::ErrorKind::kDatabase || (engine_error.code() & 0xff) != kSqliteNotADb) {
    return engine_error;
  }
  auto header = envelope::read_header(ledger_path);
  // Three cases end in the damaged-file sentence: no readable header, a plaintext header SQLite
  // still rejects, and a key file that cannot be read. Only an encrypted-looking file with a
  // readable key file is put down to a newer version.
  if (!header.ok() || is_plaintext_header(header.value())) return could_not_read_sentence();
  if (!envelope::read_key_file(envelope::key_file_path(ledger_path)).ok()) return could_not_read_sentence();
  return newer_version_sentence();
}

void bind_key_file_logged(const fs::path& key_file, const fs::path& ledger_path) {
  // The lambda gives QTRY a Result to return into, so every failure ends up in the one warning
  // below.
  auto bound = [&]() -> Result<void> {
    const std::vector<unsigned char> header = QTRY(envelope::read_header(ledger_path));
    // The copy below fills a fixed array, so the header must have exactly its size.
    if (header.size() != envelope::kBindingSize) {
      return AppError::message(fmt::format("{} has no readable header after migration", show(ledger_path)));
    }
    envelope::Binding binding{};
    std::copy(header.begin(), header.end(), binding.begin());
    return envelope::bind_key_file(key_file, binding);
  }();
  if (!bound.ok()) {
    logging::warn(kLogTarget, "Key file left unbound to its database error={}", bound.error());
  }
}

Result<std::unique_ptr<Database>> open_database(const fs::path& path, const UnlockWith& credential) {
  const std::string password = credential.is_recovery_key() ? std::string() : credential.text;

  std::error_code ec;
  bool is_new = false;
  (void)fs::status(path, ec);
  // Unlike exists, status sets the error for a missing file as well. Only a not-found error makes
  // the ledger new; a denied permission, say, is refused.
  if (ec) {
    if (!is_not_found(ec)) {
      return AppError::message(fmt::format(
          "Could not check {}: {}. Quillora will not create a new ledger over a file it cannot inspect. Check the "
          "file's permissions, and whether antivirus or a cloud-sync client is holding it.",
          show(path), ec.message()));
    }
    is_new = true;
  }

  // A bare file name has no parent, and create_directories would fail on an empty path.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return AppError::io(ec);
  }

  logging::info(kLogTarget, "Opening database path={} is_new={}", path, is_new);
  const fs::path key_file = envelope::key_file_path(path);

  OpenMode mode = OpenMode::kNew;
  if (is_new) {
    // Refused before a key file is made: a recovery key can only open a file key that already
    // exists.
    if (credential.is_recovery_key()) {
      return AppError::not_found(fmt::format("There is no database at {} to recover.", show(path)));
    }
  } else {
    mode = QTRY(choose_existing_mode(path, key_file, credential));
  }
  if (mode == OpenMode::kPlaintext) QTRY(refuse_foreign_database(path));

  // A ledger made earlier under a looser umask is narrowed before SQLite opens
  // it: the journal files it makes take the ledger's own mode.
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    platform::restrict_to_owner(fs::path(path.native() + std::string(suffix)));
  }
  platform::restrict_to_owner(key_file);

  std::optional<FileKey> file_key;
  if (mode == OpenMode::kNew) {
    // A key file without its ledger may still be the only way into a copy kept elsewhere, so it is
    // moved away rather than overwritten. The new key file is written before the database:
    // stopping in between leaves a key without a ledger, not a ledger without a key.
    QTRY(envelope::move_key_file_aside(key_file));
    // The recovery key made with the key file is never shown; the user gets
    // one later from generate_recovery_key.
    envelope::CreatedKeyFile created = QTRY(envelope::create_key_file(key_file, password));
    file_key = created.file_key;
  }

  Connection writer = QTRY(Connection::open(path, db::kWriterOpenFlags));

  if (mode == OpenMode::kEncrypted) {
    // Either credential yields the file key, and a wrong one fails here, before the writer has
    // read or changed anything.
    file_key = credential.is_recovery_key() ? QTRY(envelope::unwrap_with_recovery_key(key_file, credential.text))
                                            : QTRY(envelope::unwrap_with_password(key_file, password));
    QTRY(db::apply_key(writer, *file_key));
    // Applying a key does not test it; SQLCipher notices a wrong one when it first decrypts a
    // page. Probing before the writer settings lets a failure be explained through the key file's
    // binding.
    auto probe = probe_ledger_readable(writer);
    if (!probe.ok()) return diagnose_unreadable(probe.error(), path, key_file);
  } else if (mode == OpenMode::kNew) {
    // The key must be set before the first page is written, or the new database would be made
    // unencrypted. There is nothing to probe yet.
    QTRY(db::apply_key(writer, *file_key));
  }

  if (auto configured = writer.execute_batch(db::kWriterPragmas); !configured.ok()) {
    if (mode == OpenMode::kNew) return std::move(configured).error();
    return inspect_ledger_file(configured.error(), path);
  }

  // A plaintext ledger's password is checked before anything is migrated, so
  // a wrong one changes nothing. Without a verifier the typed password becomes
  // the master password, so it must meet the rule for a new one.
  bool verified_before_migrations = false;
  if (mode == OpenMode::kPlaintext) {
    std::optional<std::string> verifier = QTRY(read_verifier_before_migrations(writer));
    if (verifier) {
      QTRY(db::verify_master_password_hash(*verifier, password));
      verified_before_migrations = true;
    } else {
      QTRY(db::check_new_password_length(password));
    }
  }

  // The Database takes over the writer here, so any later failure closes the connections as it
  // goes out of scope.
  auto database = std::make_unique<Database>(path, password, file_key, std::move(writer));

  QTRY(db::run_migrations(*database, migration_fixups::standard_fixups()));

  // Null for a plaintext ledger; otherwise it points into the local optional, which outlives the
  // loop.
  const FileKey* reader_key = file_key ? &*file_key : nullptr;
  for (size_t i = 0; i < db::kReaderPoolSize; ++i) {
    database->add_reader(QTRY(db::open_connection(path, db::ConnectionRole::kReader, reader_key)));
  }

  // Binding waits for the migrations because a new ledger has no header on disk until something
  // has been written.
  if (mode == OpenMode::kNew) bind_key_file_logged(key_file, path);

  if (mode == OpenMode::kNew) {
    QTRY(db::store_master_password_hash(*database, password));
    logging::info(kLogTarget, "New database initialized with master password");
  } else if (database->has_file_key()) {
    // No verifier is checked on this branch: unwrapping the file key has already proved the
    // credential, and a recovery-key unlock has no password to compare.
    logging::info(kLogTarget, "Existing encrypted database unlocked");
  } else {
    // Verified above, or none stored: then this stores the first verifier.
    if (!verified_before_migrations) QTRY(db::check_master_password(*database, password));
    logging::info(kLogTarget, "Existing database unlocked");
  }
  return database;
}

}  // namespace quillora::services::ledger_open
