/*
 * A master password change has to keep several things in step: the stored verifier, the password
 * held by the open database, and either the key file of an encrypted ledger or the sealed field
 * values of a plaintext one. Each test opens one kind of ledger under the old password, changes
 * the password, and checks all the parts that apply. The failure tests break the change at
 * different steps and expect everything to be back under the old password. One of the open helpers
 * must run first, because the other members depend on the ledger it creates.
 */
#include "services/ledger_secrets/master_password/master_password.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/access.h"
#include "db/master_password.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"
#include "support/ledger_fixture.h"
#include "support/sealed_values.h"
#include "support/temp_dir.h"

namespace quillora::services::master_password {
namespace {

namespace fs = std::filesystem;
namespace env = db_envelope;

// The bytes are read in binary mode so that key files can be compared exactly. A file that cannot
// be opened gives an empty vector.
std::vector<unsigned char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ChangeMasterPasswordTest : public ::testing::Test {
 protected:
  fs::path ledger() const { return ledger_->path(); }
  // The path follows from the ledger's own path, so ledger_ must hold a value before this is
  // called.
  fs::path key_file() const { return env::key_file_path(ledger()); }

  // A migrated encrypted ledger with its key file beside it.
  void open_encrypted() {
    // The ledger needs the file key when it is constructed, but the key file's final place is
    // known only once the ledger has a path. The key file is therefore made in a scratch folder
    // and copied beside the ledger afterwards.
    testing::TempDir scratch;
    auto created = env::create_key_file(scratch / "k.keyenv", kOld);
    ASSERT_TRUE(created.ok()) << created.error().display();
    recovery_key_ = created->recovery_key;
    ledger_.emplace(created->file_key);
    fs::copy_file(scratch / "k.keyenv", key_file());
    finish_open();
  }

  void open_plaintext() {
    ledger_.emplace();
    finish_open();
  }

  void finish_open() {
    // db_ points into ledger_, so it is valid only until ledger_ is replaced or destroyed. The
    // password is set both in the open database and as the stored verifier, since the tests check
    // the two separately.
    db_ = &ledger_->db();
    db_->set_password(kOld);
    ASSERT_TRUE(db::store_master_password_hash(*db_, kOld).ok());
    account_ = ledger_->add_account("Checking");
  }

  Result<void> check(const std::string& pw) { return db::check_master_password(*db_, pw); }

  static constexpr const char* kOld = "old password";
  static constexpr const char* kNew = "new password";
  std::optional<testing::TestLedger> ledger_;
  db::Database* db_ = nullptr;
  int64_t account_ = 0;
  std::string recovery_key_;
};

TEST_F(ChangeMasterPasswordTest, EncryptedLedgerRewrapsOnlyThePasswordSlot) {
  open_encrypted();
  env::Binding binding{};
  binding.fill(7);
  // Binding comes before the snapshot, so the bound bytes are part of what the password change
  // must preserve.
  ASSERT_TRUE(env::bind_key_file(key_file(), binding).ok());
  const auto before = read_all(key_file());
  // The outer value() unwraps the call's result and the inner one the key itself, which must be
  // present for an encrypted ledger.
  const db::FileKey file_key = db_->file_key().value().value();

  ASSERT_TRUE(change_master_password(*db_, kNew).ok());
  const auto after = read_all(key_file());
  // Only offsets 17 to 104, 88 bytes in all, may differ. The same file key must then come out
  // through the new password and through the untouched recovery key, so the ledger's data needs no
  // re-encryption.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 17, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 105, before.end(), after.begin() + 105));
  EXPECT_EQ(env::unwrap_with_password(key_file(), kNew).value(), file_key);
  EXPECT_EQ(env::unwrap_with_password(key_file(), kOld).error(), AppError::invalid_password());
  EXPECT_EQ(env::unwrap_with_recovery_key(key_file(), recovery_key_).value(), file_key);
  EXPECT_TRUE(check(kNew).ok());
  EXPECT_EQ(check(kOld).error(), AppError::invalid_password());
  EXPECT_EQ(db_->current_password().value(), kNew);
}

TEST_F(ChangeMasterPasswordTest, EncryptedLedgerAfterRecoveryUnlockNeedsNoOldPassword) {
  open_encrypted();
  // This overwrites the old password held in memory, so the change cannot rely on it to open the
  // key file.
  db_->set_password("");
  ASSERT_TRUE(change_master_password(*db_, kNew).ok());
  EXPECT_TRUE(env::unwrap_with_password(key_file(), kNew).ok());
  EXPECT_EQ(db_->current_password().value(), kNew);
}

TEST_F(ChangeMasterPasswordTest, FailedKeyFileStepLeavesTheOldPasswordWorking) {
  open_encrypted();
  const auto before = read_all(key_file());
  // A non-empty folder where the temporary key file must go.
  fs::create_directory(key_file().string() + ".tmp");
  // The file inside keeps the folder from being removed by a plain delete, so the temporary key
  // file cannot be written at that path. The temporary stream closes at the end of the statement,
  // which puts the file on disk.
  std::ofstream(key_file().string() + ".tmp/blocker") << "x";

  auto r = change_master_password(*db_, kNew);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kIo);
  EXPECT_EQ(read_all(key_file()), before);
  EXPECT_TRUE(env::unwrap_with_password(key_file(), kOld).ok());
  EXPECT_TRUE(check(kOld).ok()) << "the verifier was rolled back";
  EXPECT_EQ(check(kNew).error(), AppError::invalid_password());
  EXPECT_EQ(db_->current_password().value(), kOld);
}

TEST_F(ChangeMasterPasswordTest, FailedCommitPutsTheOldKeyFileBack) {
  open_encrypted();
  // A deferred foreign-key violation raised by the verifier's own write: the
  // statement succeeds, the key file is replaced, and only COMMIT fails.
  ASSERT_TRUE(db::with_conn_mut(*db_, [](db::Connection& c) {
                // No parent row 999 exists, but a deferred constraint is not checked until COMMIT.
                // The trigger is added after the fixture has stored its first verifier; earlier,
                // it would have broken the setup instead.
                return c.execute_batch(R"sql(
                  CREATE TABLE parent (id INTEGER PRIMARY KEY);
                  CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);
                  CREATE TRIGGER break_commit AFTER INSERT ON settings
                    WHEN NEW.key = 'master_password_hash' BEGIN INSERT INTO child VALUES (999); END;
                )sql");
              }).ok());
  const auto before = read_all(key_file());

  auto r = change_master_password(*db_, kNew);
  ASSERT_FALSE(r.ok());
  // A database error, not an I/O one, shows that the change got past the key file step and failed
  // in the database.
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kDatabase) << r.error().display();
  EXPECT_EQ(read_all(key_file()), before);
  EXPECT_TRUE(env::unwrap_with_password(key_file(), kOld).ok());
  EXPECT_EQ(env::unwrap_with_password(key_file(), kNew).error(), AppError::invalid_password());
  // The trigger has to go before that setting can be inserted again with a commit that succeeds.
  ASSERT_TRUE(db::with_conn_mut(*db_, [](db::Connection& c) { return c.execute_batch("DROP TRIGGER break_commit"); })
                  .ok());
  EXPECT_TRUE(check(kOld).ok());
  EXPECT_EQ(db_->current_password().value(), kOld);
}

TEST_F(ChangeMasterPasswordTest, PlaintextLedgerResealsItsSecrets) {
  open_plaintext();
  ASSERT_TRUE(db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<void> {
                testing::add_sealed_connection(c, account_, "ofx_password_enc", kOld, "bank pw");
                testing::add_setting_blob(c, "api", kOld, "key");
                return {};
              }).ok());
  ASSERT_TRUE(change_master_password(*db_, kNew).ok());
  // A plaintext ledger has no key file, and changing its password must not create one.
  EXPECT_FALSE(fs::exists(key_file()));
  auto back = db::with_conn(*db_, [](db::Connection& c) { return field_rewrap::read_back_field_blobs(c, kNew); });
  // One connection value and one settings blob make 2. The stored verifier is also a settings row,
  // but it is not counted as a sealed value.
  EXPECT_EQ(back.value(), 2u);
  EXPECT_TRUE(check(kNew).ok());
  EXPECT_EQ(check(kOld).error(), AppError::invalid_password());
  EXPECT_EQ(db_->current_password().value(), kNew);
}

TEST_F(ChangeMasterPasswordTest, PlaintextLedgerWithAnUnreadableSecretChangesNothing) {
  open_plaintext();
  int64_t first_id = 0;
  ASSERT_TRUE(db::with_conn_mut(*db_, [&](db::Connection& c) -> Result<void> {
                // This value's column is handled before ofx_password_enc, so it is re-sealed under
                // the new password before the "stranger" value fails. That makes it the one to
                // inspect for the rollback.
                first_id = testing::add_sealed_connection(c, account_, "ofx_acct_id_enc", kOld, "1234");
                testing::add_sealed_connection(c, account_, "ofx_password_enc", "stranger", "pw");
                return {};
              }).ok());
  auto r = change_master_password(*db_, kNew);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), error::ErrorKind::kEncryption);
  EXPECT_TRUE(check(kOld).ok());
  EXPECT_EQ(db_->current_password().value(), kOld);
  // The value re-sealed before the failure was rolled back too.
  auto first = db::with_conn(*db_, [&](db::Connection& c) {
    return c.query_row("SELECT ofx_acct_id_enc FROM bank_connections WHERE id = ?1", {first_id},
                       [](const db::Row& row) { return row.get<db::Blob>(0); });
  });
  // The column is decrypted directly, because a read-back of the whole ledger would stop at the
  // "stranger" value under either password.
  EXPECT_EQ(credential_blob::decrypt_credential(kOld, first.value()).value(), "1234");
}

}  // namespace
}  // namespace quillora::services::master_password
