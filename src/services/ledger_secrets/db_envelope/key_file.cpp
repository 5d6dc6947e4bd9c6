/*
 * Keeps a ledger's file key in a small fixed-size file beside it, sealed twice: in one slot under
 * the password, in another under the recovery key. Either secret can so be replaced while the file
 * key, and with it the ledger's encryption, stays the same. To open, read_key_file checks size and
 * version, then unwrap_key_slot derives a slot key and unseals. Changes read the file, alter one
 * part and write the whole back under KeyFileLock, so that one writer does not undo another's
 * change.
 */
#include "services/ledger_secrets/db_envelope/key_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "logging/log.h"
#include "platform/aes_gcm.h"
#include "platform/argon2.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/random.h"
#include "platform/secret.h"
#include "services/ledger_secrets/db_envelope/recovery_key.h"

namespace quillora::services::db_envelope {
namespace {

constexpr std::string_view kLogTarget = "quillora_lib::services::db_envelope";
// Shared by the durable write of the key file and the one retry in move_aside_no_replace.
constexpr auto kRenameRetryDelay = std::chrono::milliseconds(100);

// A slot is the salt at 0 to 15, three 4-byte Argon2 costs at 16, 20 and 24, the nonce at 28 to
// 39, and from 40 the sealed key: 32 bytes and a 16-byte tag, 88 in all. These offsets are the
// file format, so moving one makes existing key files unreadable.
constexpr size_t kSlotSaltOffset = 0;
constexpr size_t kSlotSaltSize = 16;
constexpr size_t kSlotMCostOffset = 16;
constexpr size_t kSlotTCostOffset = 20;
constexpr size_t kSlotPCostOffset = 24;
constexpr size_t kSlotNonceOffset = 28;
constexpr size_t kSlotSealedOffset = 40;
constexpr size_t kSlotSealedSize = db::FileKey::kSize + platform::kAesGcmTagSize;

// One mutex for all key files of the process, built on first use. It does not hold off another
// process.
std::mutex& key_file_mutex() {
  static std::mutex m;
  return m;
}

// Byte order is fixed by hand so the file reads the same on any machine: 19456, which is 0x4C00,
// becomes 00 4C 00 00.
void put_u32_le(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would overflow
// when shifted by 24.
uint32_t get_u32_le(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

std::span<const unsigned char> as_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// `offset` must be the start of a slot in the envelope; it is not checked here or in put_slot.
KeySlot slot_at(const KeyEnvelope& env, size_t offset) {
  KeySlot slot{};
  std::copy_n(env.begin() + static_cast<std::ptrdiff_t>(offset), kKeySlotSize, slot.begin());
  return slot;
}

void put_slot(KeyEnvelope& env, size_t offset, const KeySlot& slot) {
  std::copy(slot.begin(), slot.end(), env.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put_binding(KeyEnvelope& env, const Binding& binding) {
  std::copy(binding.begin(), binding.end(), env.begin() + kBindingOffset);
}

std::string show(const std::filesystem::path& p) { return db::path_to_string(p); }

// Appends to the full name and keeps the extension: books.db becomes books.db.keyenv.
std::filesystem::path with_suffix(const std::filesystem::path& p, std::string_view suffix) {
  std::filesystem::path out = p;
  out += std::string(suffix);
  return out;
}

// Whether something (a file, a folder, even a dangling link) is at `p`.
Result<bool> something_at(const std::filesystem::path& p) {
  std::error_code ec;
  const auto st = std::filesystem::symlink_status(p, ec);
  // A missing file is an answer, not an error. Other failures go up, because taking them for
  // "nothing there" would let move_key_file_aside clear the way for overwriting a key file.
  if (ec && ec != std::errc::no_such_file_or_directory) return AppError::io(ec);
  return st.type() != std::filesystem::file_type::not_found;
}

// Re-reads the file and replaces one slot, under the held lock.
Result<KeyEnvelope> splice_slot_locked(const std::filesystem::path& key_file, size_t offset, const KeySlot& slot) {
  // Read again under the lock, since the other slot or the binding may have changed after the
  // caller last looked. The bytes from before the change are returned.
  KeyEnvelope before = QTRY(read_key_file(key_file));
  KeyEnvelope after = before;
  put_slot(after, offset, slot);
  QTRY(write_key_file(key_file, after));
  return before;
}

Result<db::FileKey> random_file_key() {
  db::FileKey key;
  QTRY(platform::fill_random(key.bytes().data(), key.bytes().size()));
  return key;
}

}  // namespace

AppError wrong_password_error() { return AppError::invalid_password(); }

AppError wrong_recovery_key_error() {
  return AppError::message(
      "That recovery key doesn't open this ledger. Check you typed it correctly, and that it belongs to this "
      "database file.");
}

AppError recovery_setup_error() {
  return AppError::message("Quillora couldn't set up a recovery key for this ledger. Nothing has been changed.");
}

// Holds the mutex for the object's lifetime. The mutex is not recursive, so a holder must not call
// bind_key_file, create_key_file or replace_recovery_slot, which take it themselves.
KeyFileLock::KeyFileLock() : lock_(key_file_mutex()) {}

std::filesystem::path key_file_path(const std::filesystem::path& ledger_path) {
  return with_suffix(ledger_path, ".keyenv");
}

// Gives up to the first 16 bytes. A shorter file is no error: the result is just as short, and
// empty for an empty file.
Result<std::vector<unsigned char>> read_header(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return AppError::io(std::error_code(errno, std::generic_category()));
  std::vector<unsigned char> out(16);
  size_t got = 0;
  while (got < out.size()) {
    const size_t n = std::fread(out.data() + got, 1, out.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may overwrite errno.
  const int saved = errno;
  std::fclose(f);
  if (failed) return AppError::io(std::error_code(saved, std::generic_category()));
  out.resize(got);
  return out;
}

Result<KeyEnvelope> read_key_file(const std::filesystem::path& key_file) {
  auto cannot_read = [&](const std::error_code& ec) {
    return AppError::message(fmt::format(
        "Could not read the key file {}: {}. An encrypted Quillora ledger is two files, the .db and this one, and "
        "both are needed to open it.",
        show(key_file), ec.message()));
  };
  // stdio rather than streams: a read error (a folder at the path, a failing
  // disk) must come back as a value, not as an exception from the stream.
  std::FILE* f = std::fopen(key_file.c_str(), "rb");
  if (f == nullptr) return cannot_read(std::error_code(errno, std::generic_category()));
  // Read whole: the damaged-file sentence names the actual length.
  std::vector<unsigned char> bytes;
  unsigned char buf[4096];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    bytes.insert(bytes.end(), buf, buf + n);
    // A short read means the end or an error, and ferror below tells which. A file of exactly 4096
    // bytes takes a second read that returns 0.
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  // stdio may flag an error without setting errno; EIO then keeps the message from reporting
  // success.
  if (failed) return cannot_read(std::error_code(saved ? saved : EIO, std::generic_category()));
  // The size comes first, so that bytes[0] exists and the copy below fills the envelope exactly.
  if (bytes.size() != kKeyFileSize) {
    return AppError::message(fmt::format("The key file {} is damaged ({} bytes, expected {}).", show(key_file),
                                         bytes.size(), kKeyFileSize));
  }
  if (bytes[0] != kKeyFileVersion) {
    return AppError::message(fmt::format(
        "The key file {} was written by a newer version of Quillora (format {}). Update Quillora to open this "
        "ledger.",
        show(key_file), static_cast<unsigned>(bytes[0])));
  }
  KeyEnvelope env{};
  std::copy(bytes.begin(), bytes.end(), env.begin());
  return env;
}

// Replaces the whole file and takes no lock. The callers here hold KeyFileLock, and for a change
// they hold it from the read onward.
Result<void> write_key_file(const std::filesystem::path& key_file, const KeyEnvelope& bytes) {
  const platform::DurableWrite written =
      platform::write_file_durably(key_file, bytes, platform::kOwnerOnlyFileMode, kRenameRetryDelay);
  if (written.step == platform::DurableStep::kWrite) return AppError::io(written.error);
  if (written.step == platform::DurableStep::kRename) {
    return AppError::message(fmt::format("Could not write the key file {}: {}", show(key_file), written.error.message()));
  }
  // The new file is in place; a folder that will not flush does not undo that,
  // so this is only worth a warning.
  if (written.folder) {
    std::filesystem::path dir = key_file.parent_path();
    // A bare file name has an empty parent, which stands for the current folder.
    if (dir.empty()) dir = ".";
    logging::warn(kLogTarget, "Could not flush the key file's folder path={} error={}", dir, AppError::io(written.folder));
  }
  return {};
}

Result<void> bind_key_file(const std::filesystem::path& key_file, const Binding& binding) {
  // Taken before the read: a slot replaced between read and write would otherwise be put back to
  // its old bytes.
  KeyFileLock held;
  KeyEnvelope env = QTRY(read_key_file(key_file));
  put_binding(env, binding);
  return write_key_file(key_file, env);
}

Result<Binding> read_key_file_binding(const std::filesystem::path& key_file) {
  const KeyEnvelope env = QTRY(read_key_file(key_file));
  Binding b{};
  std::copy_n(env.begin() + kBindingOffset, kBindingSize, b.begin());
  return b;
}

// Builds the bytes in memory only; the file at `key_file` keeps its own binding.
Result<KeyEnvelope> key_file_bytes_bound_to(const std::filesystem::path& key_file, const Binding& binding) {
  KeyEnvelope env = QTRY(read_key_file(key_file));
  put_binding(env, binding);
  return env;
}

// Proposes a name and reserves nothing. With stamp S, books.db gives books.db.replaced-S, or
// books.db.replaced-S-123456789 when that is taken. If the check itself fails, the name counts as
// taken.
std::filesystem::path moved_aside_path(const std::filesystem::path& path, std::string_view stamp) {
  std::filesystem::path first = with_suffix(path, std::string(".replaced-") + std::string(stamp));
  auto taken = something_at(first);
  if (taken.ok() && !*taken) return first;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const long long sub_second = ns < 0 ? 0 : ns % 1000000000LL;
  return with_suffix(first, "-" + std::to_string(sub_second));
}

// Handles two kinds of failure apart. A taken name is answered with a new name, up to the 16th
// attempt; another error is retried once after 100 ms, and only if `retry_once` is set. Returns
// the name finally used.
Result<std::filesystem::path> move_aside_no_replace(const std::filesystem::path& path, std::string_view stamp,
                                                    bool retry_once) {
  const std::filesystem::path first = with_suffix(path, std::string(".replaced-") + std::string(stamp));
  std::filesystem::path target = moved_aside_path(path, stamp);
  bool retried = false;
  for (int attempt = 1;; ++attempt) {
    // An existing target makes this fail, so a file that appeared after the name was chosen is not
    // overwritten.
    const std::error_code ec = platform::rename_no_replace(path, target);
    if (!ec) return target;
    if (ec == std::errc::file_exists && attempt < 16) {
      const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
      // Adding the attempt number keeps names different even when the clock has not advanced
      // between tries.
      const long long sub_second = ns < 0 ? attempt : (ns + attempt) % 1000000000LL;
      // Built from `first`, not from the last target, so suffixes do not pile up.
      target = with_suffix(first, "-" + std::to_string(sub_second));
      continue;
    }
    if (retried || !retry_once || ec == std::errc::file_exists) return AppError::io(ec);
    retried = true;
    std::this_thread::sleep_for(kRenameRetryDelay);
  }
}

// Clears the path for a new key file. An empty path is success, while a path that cannot be
// checked is refused, since an unseen key file there could be lost for good.
Result<void> move_key_file_aside(const std::filesystem::path& key_file) {
  auto present = something_at(key_file);
  if (!present.ok()) {
    return AppError::message(fmt::format(
        "Could not check whether {} already exists: {}. Quillora will not write a new key file over one it cannot "
        "see.",
        show(key_file), present.error().detail()));
  }
  if (!*present) return {};
  auto moved = move_aside_no_replace(key_file, platform::local_file_stamp(std::chrono::system_clock::now()));
  if (!moved.ok()) {
    return AppError::message(fmt::format(
        "A key file already exists at {} and could not be moved aside ({}). It may be the only key for a database "
        "that has been moved or renamed, so Quillora will not overwrite it. Move it somewhere safe yourself, then "
        "try again.",
        show(key_file), moved.error().detail()));
  }
  logging::warn(kLogTarget, "An existing key file was moved aside before creating a new ledger from={} to={}",
                key_file, *moved);
  return {};
}

// Seals the file key under `secret` with its own salt and nonce, so the two slots share no derived
// key even if the secrets were equal.
Result<KeySlot> wrap_key_slot(std::span<const unsigned char> secret, const db::FileKey& file_key) {
  const auto salt = QTRY(platform::random_array<kSlotSaltSize>());
  const auto nonce = QTRY(platform::random_array<platform::kAesGcmNonceSize>());
  std::array<unsigned char, 32> slot_key{};
  auto derived = platform::argon2id_derive_key(secret, salt, platform::kArgon2WriteParams, slot_key);
  if (!derived.ok()) {
    platform::wipe(slot_key.data(), slot_key.size());
    return AppError::encryption("Argon2 key derivation failed: " + derived.error().detail());
  }
  auto sealed = platform::aes256_gcm_seal(slot_key, nonce, file_key.bytes());
  // Wiped before the result is looked at, so the failure return is covered too.
  platform::wipe(slot_key.data(), slot_key.size());
  if (!sealed.ok()) return AppError::encryption("AES-GCM encrypt failed: " + sealed.error().detail());

  KeySlot slot{};
  std::copy(salt.begin(), salt.end(), slot.begin() + kSlotSaltOffset);
  // The costs travel with the slot, so a slot written under today's settings still opens after
  // kArgon2WriteParams changes.
  put_u32_le(slot.data() + kSlotMCostOffset, platform::kArgon2WriteParams.m_cost_kib);
  put_u32_le(slot.data() + kSlotTCostOffset, platform::kArgon2WriteParams.t_cost);
  put_u32_le(slot.data() + kSlotPCostOffset, platform::kArgon2WriteParams.p_cost);
  std::copy(nonce.begin(), nonce.end(), slot.begin() + kSlotNonceOffset);
  std::copy(sealed->begin(), sealed->end(), slot.begin() + kSlotSealedOffset);
  return slot;
}

// Reverses wrap_key_slot. The caller supplies the error for a failed unseal, which lets the
// password and the recovery key each have their own sentence; other failures keep their own
// errors.
Result<db::FileKey> unwrap_key_slot(const KeySlot& slot, std::span<const unsigned char> secret,
                                    const AppError& on_auth_failure) {
  const platform::Argon2Params params{get_u32_le(slot.data() + kSlotMCostOffset),
                                      get_u32_le(slot.data() + kSlotTCostOffset),
                                      get_u32_le(slot.data() + kSlotPCostOffset)};
  // The costs come from the file and drive Argon2 before anything has been authenticated, so they
  // are checked first.
  QTRY(platform::check_argon2_params(params));
  const std::span<const unsigned char> salt(slot.data() + kSlotSaltOffset, kSlotSaltSize);
  std::array<unsigned char, 32> slot_key{};
  auto derived = platform::argon2id_derive_key(secret, salt, params, slot_key);
  if (!derived.ok()) {
    platform::wipe(slot_key.data(), slot_key.size());
    return AppError::encryption("Argon2 key derivation failed: " + derived.error().detail());
  }
  const std::span<const unsigned char, platform::kAesGcmNonceSize> nonce(slot.data() + kSlotNonceOffset,
                                                                         platform::kAesGcmNonceSize);
  auto opened = platform::aes256_gcm_open(slot_key, nonce, {slot.data() + kSlotSealedOffset, kSlotSealedSize});
  platform::wipe(slot_key.data(), slot_key.size());
  // The size check guards the fixed-length copy below: 48 sealed bytes less the 16-byte tag leave
  // 32.
  if (!opened.ok() || opened->size() != db::FileKey::kSize) return on_auth_failure;
  db::FileKey key;
  std::copy_n(opened->data(), db::FileKey::kSize, key.bytes().begin());
  return key;
}

// Makes a new file key and recovery key and returns both; the file holds the file key only in
// sealed form and the recovery key not at all. Nothing here looks for an existing file, so
// move_key_file_aside has to run before it.
Result<CreatedKeyFile> create_key_file(const std::filesystem::path& key_file, std::string_view password) {
  CreatedKeyFile created{QTRY(try_new_recovery_key()), QTRY(random_file_key())};
  // Sealed under the normalized form because unwrap_with_recovery_key normalizes what is typed;
  // using the displayed text could make the two differ.
  platform::SecretString recovery_secret(QTRY(normalize_recovery_key(created.recovery_key)));

  // Bytes not set below stay zero, the binding among them until bind_key_file fills it.
  KeyEnvelope env{};
  env[0] = kKeyFileVersion;
  put_slot(env, kPasswordSlotOffset, QTRY(wrap_key_slot(as_bytes(password), created.file_key)));
  put_slot(env, kRecoverySlotOffset, QTRY(wrap_key_slot(as_bytes(recovery_secret.str()), created.file_key)));

  // Taken only now, so that two slow Argon2 runs do not hold up other writers.
  KeyFileLock held;
  QTRY(write_key_file(key_file, env));
  return created;
}

Result<std::string> replace_recovery_slot(const std::filesystem::path& key_file, const db::FileKey& file_key) {
  // The content is not used: this makes a missing or damaged file fail before the slow work. The
  // bytes to change are read again under the lock.
  QTRY(read_key_file(key_file));
  std::string recovery_key = QTRY(try_new_recovery_key());
  platform::SecretString secret(QTRY(normalize_recovery_key(recovery_key)));
  const KeySlot slot = QTRY(wrap_key_slot(as_bytes(secret.str()), file_key));
  // Prove the new slot opens with the key the user is about to write down
  // before the old one is given up.
  const db::FileKey reopened = QTRY(unwrap_key_slot(slot, as_bytes(secret.str()), recovery_setup_error()));
  // The file has not been touched yet, so on this return the old recovery key still works.
  if (!(reopened == file_key)) return recovery_setup_error();

  KeyFileLock held;
  // From here the old recovery key no longer opens the ledger; the password slot and the binding
  // are carried over unchanged.
  QTRY(splice_slot_locked(key_file, kRecoverySlotOffset, slot));
  return recovery_key;
}

Result<db::FileKey> unwrap_with_password(const std::filesystem::path& key_file, std::string_view password) {
  const KeyEnvelope env = QTRY(read_key_file(key_file));
  return unwrap_key_slot(slot_at(env, kPasswordSlotOffset), as_bytes(password), wrong_password_error());
}

Result<db::FileKey> unwrap_with_recovery_key(const std::filesystem::path& key_file, std::string_view typed_key) {
  // Text that cannot be normalized fails here, before the file is read.
  platform::SecretString secret(QTRY(normalize_recovery_key(typed_key)));
  const KeyEnvelope env = QTRY(read_key_file(key_file));
  return unwrap_key_slot(slot_at(env, kRecoverySlotOffset), as_bytes(secret.str()), wrong_recovery_key_error());
}

// Takes the caller's lock instead of its own, which lets the caller cover further steps with it;
// locking again here would deadlock. The returned envelope is the file from before the change, so
// the caller can write it back if a later step fails.
Result<KeyEnvelope> install_password_slot(const KeyFileLock& held, const std::filesystem::path& key_file,
                                          const KeySlot& slot) {
  (void)held;  // proof that the caller serialises with the other writers
  return splice_slot_locked(key_file, kPasswordSlotOffset, slot);
}

}  // namespace quillora::services::db_envelope
