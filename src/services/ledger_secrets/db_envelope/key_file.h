// The key file beside an encrypted ledger (the ledger's path + ".keyenv") and
// its two key slots. The ledger's random 32-byte file key is stored twice,
// sealed with AES-256-GCM under a key derived by Argon2id from a secret: the
// master password (password slot) and the normalised recovery key (recovery
// slot).
//
// Layout (193 bytes, nothing before or after):
//   0    1  format version, always 1
//   1   16  binding: the first 16 bytes of the database it belongs to; zeros = unbound
//   17  88  password slot
//   105 88  recovery slot
// Slot (88 bytes): salt 16 | m_cost u32 LE (KiB) | t_cost u32 LE | p_cost u32 LE |
//   nonce 12 | ciphertext of the file key 32 | tag 16.
// The version, binding and costs are not authenticated; unwrapping honours the
// slot's own costs within the bounds of check_argon2_params.
//
// Invariants:
//  (1) A key file is only ever replaced whole, through "<path>.tmp" and a
//      rename, so a failed write leaves the previous file as it was.
//  (2) Every read-modify-write of a key file (create, bind, replace the
//      recovery slot, install_password_slot) holds the one process-wide
//      key-file lock from its read to its write. No Argon2 derivation runs
//      while that lock is held.
//  (3) Nothing here deletes a key file; one in the way is moved aside.
//
// Thread safety: all functions may run on any thread. Lock order: a caller may
// hold the writer connection's lock when taking the key-file lock, never the
// other way round.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "error/result.h"

namespace quillora::services::db_envelope {

inline constexpr size_t kKeyFileSize = 193;
inline constexpr size_t kKeySlotSize = 88;
inline constexpr size_t kBindingSize = 16;
inline constexpr size_t kBindingOffset = 1;
inline constexpr size_t kPasswordSlotOffset = 17;
inline constexpr size_t kRecoverySlotOffset = 105;
inline constexpr unsigned char kKeyFileVersion = 1;

using KeyEnvelope = std::array<unsigned char, kKeyFileSize>;
using KeySlot = std::array<unsigned char, kKeySlotSize>;
using Binding = std::array<unsigned char, kBindingSize>;

// The errors a failed slot authentication turns into, by caller.
AppError wrong_password_error();     // InvalidPassword
AppError wrong_recovery_key_error(); // Message: the key does not open this ledger
AppError recovery_setup_error();     // Message: nothing has been changed

// The ledger path + ".keyenv" (appended, never replacing an extension).
std::filesystem::path key_file_path(const std::filesystem::path& ledger_path);

// The file's first 16 bytes, or all of them when it is shorter. Io error when
// it cannot be opened or read.
Result<std::vector<unsigned char>> read_header(const std::filesystem::path& path);

// The whole file, validated: length 193 (checked first), then version 1.
// Refusals are Message sentences naming the path.
Result<KeyEnvelope> read_key_file(const std::filesystem::path& key_file);

// Replaces the key file atomically: "<path>.tmp" written, flushed to disk and
// renamed over it (one retry after 100 ms), then the folder flushed. Io error
// when the temporary file cannot be written (the key file untouched); Message
// "Could not write the key file ..." when the rename fails. An error means the
// key file at `key_file` is the one that was there before.
Result<void> write_key_file(const std::filesystem::path& key_file, const KeyEnvelope& bytes);

// Rewrites the file with `binding` in bytes 1..16.
Result<void> bind_key_file(const std::filesystem::path& key_file, const Binding& binding);
Result<Binding> read_key_file_binding(const std::filesystem::path& key_file);
// The file's bytes with the binding replaced; the file is not changed.
Result<KeyEnvelope> key_file_bytes_bound_to(const std::filesystem::path& key_file, const Binding& binding);

// path + ".replaced-" + stamp, or, when that exists or cannot be checked,
// path + ".replaced-" + stamp + "-" + the clock's sub-second nanoseconds.
std::filesystem::path moved_aside_path(const std::filesystem::path& path, std::string_view stamp);

// Moves `path` to moved_aside_path(path, stamp) without ever replacing a file:
// when that name is taken by the time of the move, the next one (the same
// stamp, "-" and the clock's nanoseconds) is tried, so the name still reads
// as a stamp. Other failures are retried once after 100 ms when
// `retry_once`. Returns the name used; an Io error (the OS text) when the
// file could not be moved.
Result<std::filesystem::path> move_aside_no_replace(const std::filesystem::path& path, std::string_view stamp,
                                                    bool retry_once = true);

// Moves an existing key file to its moved-aside name (local "%Y%m%d-%H%M%S"
// stamp) with move_aside_no_replace; does nothing when there is none. Refuses
// with a Message when the path cannot be checked or the file cannot be moved.
Result<void> move_key_file_aside(const std::filesystem::path& key_file);

struct CreatedKeyFile {
  std::string recovery_key;  // display form
  db::FileKey file_key;
};

// Makes a new file key and recovery key, seals the key in both slots and
// writes an unbound key file, replacing whatever is at the path.
Result<CreatedKeyFile> create_key_file(const std::filesystem::path& key_file, std::string_view password);

// Seals `file_key` under a new recovery key (checked by opening it again
// before anything is written) and returns that key's display form. The
// binding and the password slot stay byte for byte.
Result<std::string> replace_recovery_slot(const std::filesystem::path& key_file, const db::FileKey& file_key);

// The file key from the password slot; a password that does not open it is
// wrong_password_error().
Result<db::FileKey> unwrap_with_password(const std::filesystem::path& key_file, std::string_view password);

// The file key from the recovery slot. A malformed key is refused with the
// normaliser's sentence before the file is read; one that does not open the
// slot is wrong_recovery_key_error().
Result<db::FileKey> unwrap_with_recovery_key(const std::filesystem::path& key_file, std::string_view typed_key);

// Seals the file key under `secret` with a fresh salt and nonce and the
// write costs (19456 KiB, 2 passes, 1 lane).
Result<KeySlot> wrap_key_slot(std::span<const unsigned char> secret, const db::FileKey& file_key);

// Opens a slot with its own costs (checked first, "Argon2 parameters
// rejected: ..."); a tag that does not authenticate returns `on_auth_failure`.
Result<db::FileKey> unwrap_key_slot(const KeySlot& slot, std::span<const unsigned char> secret,
                                    const AppError& on_auth_failure);

// The process-wide key-file lock of invariant (2), for a caller that must
// keep a key file unchanged across a step of its own (a password change
// keeps it until its transaction has committed).
class KeyFileLock {
 public:
  KeyFileLock();
  KeyFileLock(const KeyFileLock&) = delete;
  KeyFileLock& operator=(const KeyFileLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Under a held lock: reads the key file, puts `slot` in as the password slot
// and writes it. Returns the bytes that were there before, so the caller can
// put them back with write_key_file.
Result<KeyEnvelope> install_password_slot(const KeyFileLock& held, const std::filesystem::path& key_file,
                                          const KeySlot& slot);

}  // namespace quillora::services::db_envelope
