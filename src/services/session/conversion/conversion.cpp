/*
 * Turns a plaintext ledger into an encrypted one in two stages. convert_to_encrypted_copy builds a
 * keyed copy beside the ledger, re-seals its secrets and verifies it; install_encrypted_copy then
 * puts the copy's key file in place, writes the marker and lets finish_verified_change exchange
 * the databases. The marker is the dividing line: failures before the attempt to write it report
 * touched as false, later ones as true. Progress lives in file names, and each database step
 * closes its connection before files are moved.
 */
#include "services/session/conversion/conversion.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>
#include <vector>

#include "db/connection.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/secret.h"
#include "services/session/conversion/fault_points.h"
#include "services/session/conversion/marker.h"
#include "services/ledger_secrets/db_envelope/key_file.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;

// Waits up to 5000 ms for another connection's lock before a statement fails as busy.
constexpr std::string_view kBusyTimeout = "PRAGMA busy_timeout = 5000;";

// The key stays null until the copy's key file exists; the install and finish steps pass none
// because ConvertedCopy and MigrationPaths carry no key. The context refers to the caller's paths,
// so a hook must not keep it.
void fault_point(FaultPoint point, const MigrationPaths& paths, const db::FileKey* key = nullptr) {
  quillora_conversion_fault_point(point, FaultContext{paths, key});
}

// A plain connection of this module: the writer's open flags and the busy
// timeout, keyed first when a key is given.
Result<db::Connection> open_plain(const fs::path& path, const db::FileKey* key) {
  db::Connection conn = QTRY(db::Connection::open(path, db::kWriterOpenFlags));
  if (key != nullptr) QTRY(db::apply_key(conn, *key));
  QTRY(conn.execute_batch(kBusyTimeout));
  return conn;
}

Result<void> checkpoint(const fs::path& path, const db::FileKey* key) {
  {
    db::Connection conn = QTRY(open_plain(path, key));
    QTRY(conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  // The inner scope has closed the connection by now. SQLite keeps -wal and -shm files while a
  // database in WAL mode is open, so checking any earlier could find this function's own sidecars.
  return ensure_no_sidecars(path);
}

Result<void> move_debris_aside(const MigrationPaths& paths) {
  const std::string stamp = platform::local_file_stamp(std::chrono::system_clock::now());
  bool moved_any = false;
  for (const fs::path& debris : debris_paths(paths)) {
    if (!QTRY(path_exists(debris))) continue;
    auto moved = db_envelope::move_aside_no_replace(debris, stamp, /*retry_once=*/false);
    if (!moved.ok()) {
      return AppError::message(fmt::format(
          "An earlier encryption attempt left {} behind, and it could not be moved aside ({}). Quillora will not "
          "write over it. Move it somewhere safe yourself, then try again.",
          path_to_string(debris), moved.error().detail()));
    }
    moved_any = true;
    logging::warn(kLogTarget, "Moved debris from an earlier encryption attempt aside from={} to={}", debris, *moved);
  }
  if (moved_any) {
    // One flush covers all the moves, since the debris shares the copy's folder. Its failure is
    // only logged, because the names are already free for the new copy.
    if (auto synced = sync_parent(paths.copy_path); !synced.ok()) {
      logging::warn(kLogTarget, "Could not flush the folder after moving debris aside error={}", synced.error());
    }
  }
  return error::ok();
}

// Forces the verified copy and its key file to disk before the marker can
// point at them.
Result<void> make_copy_durable(const MigrationPaths& paths) {
  QTRY(platform::sync_file(paths.copy_path));
  QTRY(platform::sync_file(paths.copy_key_file));
  return sync_parent(paths.copy_path);
}

fs::path kept_copy_nanosecond_name(const fs::path& ledger_path, std::string_view stamp, long long n) {
  return sibling_path(ledger_path, fmt::format(".pre-encryption-{}-{}.db", stamp, n));
}

// Moves the plaintext ledger to its kept name, never over another file: a
// name taken meanwhile gives way to a fresh nanosecond name.
Result<fs::path> move_ledger_aside(const fs::path& ledger_path) {
  const std::string stamp = platform::local_file_stamp(std::chrono::system_clock::now());
  fs::path target = kept_copy_name(ledger_path, stamp);
  for (int attempt = 1;; ++attempt) {
    auto moved = move_file(ledger_path, target);
    if (moved.ok()) return target;
    auto taken = path_exists(target);
    // A failed move is tried again only when the target turns out to exist, meaning the name was
    // taken. Any other cause, or the sixteenth failure, returns the move's own error.
    if (attempt >= 16 || !taken.ok() || !*taken) return std::move(moved).error();
    // Adding the attempt number changes the name even if the clock has not advanced; the remainder
    // keeps it below one second, so 999999999 + 1 becomes 0.
    target = kept_copy_nanosecond_name(ledger_path, stamp, (clock_nanoseconds() + attempt) % 1000000000LL);
  }
}

// Removes the copy and its key file (with any journal the engine left beside
// the copy) when the copy can never verify: a stored credential that does not
// open under the password will not open next time either, and each unlock
// would otherwise move another refused copy and key file aside.
void discard_copy(const MigrationPaths& paths) {
  const std::string copy = paths.copy_path.string();
  for (const fs::path& file : {fs::path(copy + "-wal"), fs::path(copy + "-shm"), fs::path(copy + "-journal"),
                               paths.copy_path, paths.copy_key_file}) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec) logging::warn(kLogTarget, "Could not remove a refused encrypted copy path={} error={}", file, ec);
  }
}

template <class T>
ConversionResult<T> failed(AppError error, bool touched) {
  ConversionResult<T> r;
  r.failure = ConversionFailure{std::move(error), touched};
  return r;
}

}  // namespace

fs::path kept_copy_name(const fs::path& ledger_path, std::string_view stamp) {
  const fs::path first = sibling_path(ledger_path, fmt::format(".pre-encryption-{}.db", stamp));
  auto taken = path_exists(first);
  if (taken.ok() && !*taken) return first;
  return kept_copy_nanosecond_name(ledger_path, stamp, clock_nanoseconds());
}

Result<void> checkpoint_source(const fs::path& ledger_path) { return checkpoint(ledger_path, nullptr); }

Result<void> checkpoint_encrypted_copy(const fs::path& copy_path, const db::FileKey& file_key) {
  return checkpoint(copy_path, &file_key);
}

Result<ParitySnapshot> export_encrypted_copy(const fs::path& ledger_path, const fs::path& copy_path,
                                             const db::FileKey& file_key) {
  db::Connection conn = QTRY(open_plain(ledger_path, nullptr));
  // Taken before the export, on the same connection, so that verify_encrypted_copy can later hold
  // the copy against what the ledger contained.
  ParitySnapshot snapshot = QTRY(parity_snapshot(conn));

  // Both the copy's name and the raw key travel as bound values; "x'<hex>'"
  // makes the engine take the key as it is, with no key derivation.
  platform::SecretString key_text("x'" + db::hex_key(file_key) + "'");
  QTRY(conn.execute("ATTACH DATABASE ?1 AS encrypted KEY ?2", {copy_path.native(), key_text.str()}));
  auto exported = conn.query_row("SELECT sqlcipher_export('encrypted')", {}, [](const db::Row&) { return true; });
  // Detaches even when the export failed, and keeps both results so that the export's error, the
  // earlier cause, is reported first.
  auto detached = conn.execute_batch("DETACH DATABASE encrypted;");
  if (!exported.ok()) return std::move(exported).error();
  if (!detached.ok()) return std::move(detached).error();
  return snapshot;
}

Result<field_rewrap::RewrapCounts> rewrap_fields_in_copy(const fs::path& copy_path, const db::FileKey& file_key,
                                                         const std::string& password, const std::string& new_secret) {
  db::Connection conn = QTRY(open_plain(copy_path, &file_key));
  QTRY(conn.execute_batch("PRAGMA foreign_keys = ON;"));
  const field_rewrap::RewrapCounts counts = QTRY(conn.transaction([&](db::Connection& c) {
    return field_rewrap::rewrap_field_blobs(c, password, new_secret);
  }));
  logging::info(kLogTarget, "Re-encrypted field blobs onto the new file key credentials={} settings={}",
                counts.credentials, counts.settings);
  return counts;
}

Result<ConvertedCopy> convert_to_encrypted_copy(const fs::path& ledger_path, const std::string& password) {
  const MigrationPaths paths = migration_paths(ledger_path);

  const std::vector<unsigned char> header = QTRY(db_envelope::read_header(ledger_path));
  if (!is_plaintext_header(header)) {
    return AppError::message(fmt::format("{} is already encrypted.", path_to_string(ledger_path)));
  }

  // Has to come before the debris sweep: a verified marker means the copy is waiting to become the
  // ledger, and moving it aside would strand that change.
  if (QTRY(read_verified_marker(paths)) == MarkerState::kVerified) {
    return AppError::message(fmt::format(
        "{} says an earlier encryption change was verified and is still waiting to be finished. Close and reopen "
        "Quillora. It finishes that by itself, and you can try again afterwards. Nothing has been changed.",
        path_to_string(paths.marker_path)));
  }

  QTRY(move_debris_aside(paths));
  fault_point(FaultPoint::kDebrisMovedAside, paths);

  QTRY(checkpoint_source(ledger_path));
  fault_point(FaultPoint::kSourceCheckpointed, paths);

  // The recovery key made here is dropped: the user generates one later.
  db_envelope::CreatedKeyFile created = QTRY(db_envelope::create_key_file(paths.copy_key_file, password));
  platform::wipe(created.recovery_key);
  const db::FileKey file_key = created.file_key;
  fault_point(FaultPoint::kCopyKeyFileCreated, paths, &file_key);

  const ParitySnapshot snapshot = QTRY(export_encrypted_copy(ledger_path, paths.copy_path, file_key));
  fault_point(FaultPoint::kCopyExported, paths, &file_key);

  // The fields are sealed under the hex text of the file key, not its raw bytes; the same string
  // goes to the rewrap and to the verification.
  const platform::SecretString new_secret(db::hex_key(file_key));
  Result<field_rewrap::RewrapCounts> rewrapped =
      rewrap_fields_in_copy(paths.copy_path, file_key, password, new_secret.str());
  // Only this step removes its leftovers. A failure elsewhere in the function leaves the files for
  // move_debris_aside to sweep up on the next attempt.
  if (!rewrapped.ok()) {
    discard_copy(paths);
    return std::move(rewrapped).error();
  }
  const field_rewrap::RewrapCounts counts = *rewrapped;
  fault_point(FaultPoint::kCopyRewrapped, paths, &file_key);

  QTRY(verify_encrypted_copy(paths, password, new_secret.str(), file_key, snapshot, counts));
  QTRY(make_copy_durable(paths));
  fault_point(FaultPoint::kCopyVerified, paths, &file_key);

  return ConvertedCopy{paths, counts.credentials, counts.settings};
}

ConversionResult<InstalledLedger> install_encrypted_copy(const ConvertedCopy& copy) {
  const MigrationPaths& paths = copy.paths;
  // finish_verified_change refuses a ledger with sidecars, so the log is folded in here, while a
  // failure can still be reported as untouched.
  if (auto r = checkpoint_source(paths.ledger_path); !r.ok()) return failed<InstalledLedger>(r.error(), false);
  fault_point(FaultPoint::kInstallCheckpointed, paths);

  // move_file never replaces, so an older key file at this name would block the next move.
  if (auto r = db_envelope::move_key_file_aside(paths.ledger_key_file); !r.ok()) {
    return failed<InstalledLedger>(r.error(), false);
  }
  fault_point(FaultPoint::kLedgerKeyFileAside, paths);

  // Goes before the marker, because finish_verified_change moves only the databases: once the
  // marker exists, the key file must already be at the ledger's name.
  if (auto r = move_file(paths.copy_key_file, paths.ledger_key_file); !r.ok()) {
    return failed<InstalledLedger>(r.error(), false);
  }
  fault_point(FaultPoint::kKeyFileInstalled, paths);

  // Reports touched even though the write failed: the marker may already be in place when only the
  // folder flush went wrong.
  if (auto r = write_verified_marker(paths); !r.ok()) return failed<InstalledLedger>(r.error(), true);
  fault_point(FaultPoint::kMarkerWritten, paths);

  auto finished = finish_verified_change(paths);
  if (!finished.ok()) return failed<InstalledLedger>(finished.error(), true);

  ConversionResult<InstalledLedger> r;
  r.value = InstalledLedger{paths.ledger_path, *finished, copy.credentials, copy.settings};
  return r;
}

ConversionResult<InstalledLedger> encrypt_plaintext_ledger(const fs::path& ledger_path, const std::string& password) {
  auto converted = convert_to_encrypted_copy(ledger_path, password);
  if (!converted.ok()) return failed<InstalledLedger>(converted.error(), false);
  return install_encrypted_copy(*converted);
}

Result<std::optional<fs::path>> finish_verified_change(const MigrationPaths& paths) {
  std::optional<fs::path> retained;
  // A ledger still at its name has yet to be moved aside. If it is gone, an earlier run got that
  // far, and the last kept copy in path order is reported instead.
  if (QTRY(path_exists(paths.ledger_path))) {
    // Only the main file is renamed, so a leftover journal would stay at the ledger's name and end
    // up beside the encrypted copy.
    QTRY(ensure_no_sidecars(paths.ledger_path));
    retained = QTRY(move_ledger_aside(paths.ledger_path));
    fault_point(FaultPoint::kLedgerMovedAside, paths);
  } else {
    const std::vector<fs::path> kept = QTRY(list_plaintext_copies(paths.ledger_path));
    if (!kept.empty()) retained = kept.back();
  }

  QTRY(ensure_no_sidecars(paths.copy_path));
  QTRY(move_file(paths.copy_path, paths.ledger_path));
  fault_point(FaultPoint::kCopyInstalled, paths);

  // The marker goes last, so a stop before the copy is in place still reads as a change to finish.
  // A failed removal is only logged and does not fail the change.
  remove_migration_marker(paths.marker_path);
  fault_point(FaultPoint::kMarkerRemoved, paths);
  return retained;
}

}  // namespace quillora::services::conversion
