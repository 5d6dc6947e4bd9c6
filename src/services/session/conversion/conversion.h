// Conversion of a plaintext ledger into an encrypted one, beside it and then
// in its place.
//
// The plaintext ledger is only read (apart from checkpointing its write-ahead
// log) until a checked encrypted copy and its key file exist. Then files are
// exchanged by moves that never replace anything, each made durable before
// the next: the copy's key file becomes the ledger's, the verified marker is
// written, the plaintext ledger moves aside to a kept ".pre-encryption-" copy,
// the copy takes the ledger's name and the marker goes. Wherever the process
// stops, the files on disk tell recovery (recovery.h) how far it got.
//
// The caller (unlock) has opened the plaintext ledger with the password,
// confirmed its stored secrets are sealed under it, closed every connection
// of its own and set the migration state to Busy.
//
// Thread safety: runs on the calling thread; each step opens and closes its
// own connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/database.h"
#include "error/result.h"
#include "services/session/conversion/paths.h"
#include "services/session/conversion/verification.h"
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"

namespace quillora::services::conversion {

struct ConvertedCopy {
  MigrationPaths paths;
  uint64_t credentials = 0;
  uint64_t settings = 0;
};

struct InstalledLedger {
  std::filesystem::path ledger_path;
  std::optional<std::filesystem::path> retained;  // the kept plaintext copy
  uint64_t credentials = 0;
  uint64_t settings = 0;
};

struct ConversionFailure {
  AppError error;
  // False: the ledger is the plaintext file it was and opens as such. True:
  // the marker was written, so only finish_verified_change may resolve the
  // files beside the ledger.
  bool touched = false;
};

template <class T>
struct ConversionResult {
  std::optional<T> value;
  std::optional<ConversionFailure> failure;
  bool ok() const { return value.has_value(); }
};

ConversionResult<InstalledLedger> encrypt_plaintext_ledger(const std::filesystem::path& ledger_path,
                                                           const std::string& password);

// Builds, re-seals and verifies the encrypted copy; the ledger is unchanged
// whatever fails. When a stored secret does not open under the password (so
// the copy can never be re-sealed), the copy and its key file are removed.
Result<ConvertedCopy> convert_to_encrypted_copy(const std::filesystem::path& ledger_path, const std::string& password);

ConversionResult<InstalledLedger> install_encrypted_copy(const ConvertedCopy& copy);

// Rolls a verified change forward from wherever it stopped; the kept
// plaintext copy, if any.
Result<std::optional<std::filesystem::path>> finish_verified_change(const MigrationPaths& paths);

// The name for the kept plaintext copy, with one stamp: the plain form, or
// the nanosecond form when that exists or cannot be checked.
std::filesystem::path kept_copy_name(const std::filesystem::path& ledger_path, std::string_view stamp);

// "PRAGMA wal_checkpoint(TRUNCATE);" on a connection of its own, closed, then
// ensure_no_sidecars.
Result<void> checkpoint_source(const std::filesystem::path& ledger_path);
Result<void> checkpoint_encrypted_copy(const std::filesystem::path& copy_path, const db::FileKey& file_key);

// Exports the plaintext ledger into a new encrypted file keyed with the raw
// file key; the plaintext ledger's snapshot, taken just before.
Result<ParitySnapshot> export_encrypted_copy(const std::filesystem::path& ledger_path,
                                             const std::filesystem::path& copy_path, const db::FileKey& file_key);

// Re-seals every stored secret inside the copy from the password to the new
// secret, in one transaction.
Result<field_rewrap::RewrapCounts> rewrap_fields_in_copy(const std::filesystem::path& copy_path,
                                                         const db::FileKey& file_key, const std::string& password,
                                                         const std::string& new_secret);

}  // namespace quillora::services::conversion
