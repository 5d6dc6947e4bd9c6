/*
 * Moves an open ledger to a new password by one of two routes, chosen by whether the database
 * hands out a file key. With a key, that key is wrapped anew under the password, and the new slot
 * goes into the key file from inside the transaction that stores the password's hash. Without one,
 * the stored field blobs are re-sealed from the held password to the new one in the same
 * transaction as the hash. Both routes hand the new password to the database object last, after
 * the commit.
 */
#include "services/ledger_secrets/master_password/master_password.h"

#include <string>

#include "db/access.h"
#include "db/master_password.h"
#include "logging/log.h"
#include "platform/secret.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"

namespace quillora::services::master_password {
namespace {

constexpr std::string_view kLogTarget = "quillora_lib::db";

namespace env = db_envelope;

Result<void> change_encrypted(const db::Database& database, const db::FileKey& file_key,
                              std::string_view new_password) {
  // Both derivations first, with no lock held.
  const std::string phc = QTRY(db::make_master_password_hash(new_password));
  const env::KeySlot slot = QTRY(env::wrap_key_slot(
      {reinterpret_cast<const unsigned char*>(new_password.data()), new_password.size()}, file_key));
  const std::filesystem::path key_file = env::key_file_path(database.path());

  QTRY(db::with_conn_mut(database, [&](db::Connection& conn) -> Result<void> {
    // Declared outside the transaction so that the lock is still held when a failed commit leads
    // to writing the old key file back.
    env::KeyFileLock held;
    // Filled only once the new key file is installed, so it also tells the failure branch whether
    // there is anything to put back.
    std::optional<env::KeyEnvelope> previous;
    auto committed = conn.transaction([&](db::Connection& tx) -> Result<void> {
      QTRY(db::write_master_password_hash(tx, phc));
      // install_password_slot leaves the old file in place when it fails, so
      // the rollback that follows keeps both sides on the old password.
      previous = QTRY(env::install_password_slot(held, key_file, slot));
      return {};
    });
    if (!committed.ok() && previous) {
      // The new key file is in place but the verifier did not commit.
      if (auto restored = env::write_key_file(key_file, *previous); !restored.ok()) {
        // A failed restore is logged and no more; the caller still gets the error of the commit
        // itself.
        logging::error(kLogTarget, "Could not put the previous key file back after a failed password change path={} "
                       "error={}", key_file, restored.error());
      }
    }
    return committed;
  }));

  database.set_password(std::string(new_password));
  logging::info(kLogTarget, "Master password changed; key envelope rewrapped");
  return {};
}

Result<void> change_plaintext(const db::Database& database, std::string_view new_password) {
  // Fetched before anything is written, because the existing blobs are re-sealed from it.
  platform::SecretString old_password(QTRY(database.current_password()));
  const std::string phc = QTRY(db::make_master_password_hash(new_password));
  const field_rewrap::RewrapCounts counts =
      QTRY(db::with_transaction(database, [&](db::Connection& tx) -> Result<field_rewrap::RewrapCounts> {
        const auto c = QTRY(field_rewrap::rewrap_field_blobs(tx, old_password.str(), new_password));
        QTRY(db::write_master_password_hash(tx, phc));
        return c;
      }));
  logging::info(kLogTarget, "Re-encrypted field blobs for the new password credentials={} settings={}",
                counts.credentials, counts.settings);
  database.set_password(std::string(new_password));
  logging::info(kLogTarget, "Master password changed; credential and settings blobs re-encrypted");
  return {};
}

}  // namespace

Result<void> change_master_password(const db::Database& database, std::string_view new_password) {
  const std::optional<db::FileKey> file_key = QTRY(database.file_key());
  if (file_key) return change_encrypted(database, *file_key, new_password);
  return change_plaintext(database, new_password);
}

}  // namespace quillora::services::master_password
