/*
 * Encrypted values in bank_connections and settings are moved from one secret to another, then
 * decrypted again to prove the move. Each test seals values under a chosen secret, runs the rewrap
 * inside a transaction, and reads the result back through the service or straight from a column.
 * The transaction matters because a rewrap can fail after some values have been rewritten, and
 * only a rollback returns those to the old secret. Error texts are compared too, since they tell
 * the user which value failed.
 */
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"

#include <gtest/gtest.h>

#include "support/ledger_fixture.h"
#include "support/sealed_values.h"

namespace quillora::services::field_rewrap {
namespace {

namespace blob = credential_blob;

class FieldRewrapTest : public testing::LedgerTest {
 protected:
  template <class F>
  auto writer(F&& f) {
    return db::with_conn_mut(db(), std::forward<F>(f));
  }

  // The transaction is opened here, around the rewrap, so an error returned by the lambda undoes
  // the values already rewritten in that run.
  Result<RewrapCounts> rewrap_in_transaction(const std::string& from, const std::string& to) {
    return db::with_transaction(db(), [&](db::Connection& c) { return rewrap_field_blobs(c, from, to); });
  }

  Result<uint64_t> read_back(const std::string& secret) {
    return db::with_conn(db(), [&](db::Connection& c) { return read_back_field_blobs(c, secret); });
  }

  // The column name is joined into the SQL because a bound parameter can stand for a value but not
  // for an identifier; the id is bound as usual. A wrong secret or a NULL column makes one of the
  // value() calls fail.
  std::string column_text(const std::string& column, int64_t id, const std::string& secret) {
    auto b = writer([&](db::Connection& c) {
      return c.query_row("SELECT " + column + " FROM bank_connections WHERE id = ?1", {id},
                         [](const db::Row& r) { return r.get<db::Blob>(0); });
    });
    return blob::decrypt_credential(secret, b.value()).value();
  }

  // This initializer runs after the base class constructor and before SetUp, so the ledger must
  // already be usable once the base is constructed.
  int64_t account_ = add_account("Checking");
};

TEST_F(FieldRewrapTest, EmptyLedgerCountsNothing) {
  EXPECT_EQ(rewrap_in_transaction("old", "new").value(), (RewrapCounts{0, 0}));
  // With nothing stored there is nothing to decrypt, so any secret reads back successfully with a
  // count of 0.
  EXPECT_EQ(read_back("anything").value(), 0u);
}

TEST_F(FieldRewrapTest, ResealsEveryValueAndSkipsNulls) {
  int64_t full = 0, partial = 0;
  ASSERT_TRUE(writer([&](db::Connection& c) -> Result<void> {
                full = testing::add_sealed_connection(c, account_, "ofx_username_enc", "old", "user");
                for (const char* col : {"ofx_password_enc", "ofx_acct_id_enc", "teller_token_enc",
                                        "simplefin_token_enc", "plaid_token_enc"}) {
                  // Each column's own name is sealed as its plaintext, so a value written back to
                  // the wrong column would show up when it is decrypted.
                  QTRY(c.execute(std::string("UPDATE bank_connections SET ") + col + " = ?1 WHERE id = ?2",
                                 {testing::seal("old", col), full}));
                }
                partial = testing::add_sealed_connection(c, account_, "simplefin_token_enc", "old", "https://bridge/access");
                testing::add_setting_blob(c, "alpha", "old", "k1");
                QTRY(c.execute("INSERT INTO settings (key, value) VALUES ('plain', 'v')"));
                return {};
              }).ok());

  // The full connection has 6 sealed columns and the partial one has 1, which makes 7; its five
  // NULL columns add nothing. The one settings blob is counted apart, and the plain setting not at
  // all. Read-back gives the sum, 7 + 1 = 8.
  EXPECT_EQ(rewrap_in_transaction("old", "new").value(), (RewrapCounts{7, 1}));
  EXPECT_EQ(read_back("new").value(), 8u);
  EXPECT_EQ(column_text("ofx_username_enc", full, "new"), "user");
  EXPECT_EQ(column_text("plaid_token_enc", full, "new"), "plaid_token_enc");
  EXPECT_EQ(column_text("simplefin_token_enc", partial, "new"), "https://bridge/access");
  auto old = read_back("old");
  ASSERT_FALSE(old.ok());
  // rfind with position 0 returns 0 only when the text starts with the prefix, which leaves the
  // inner error free to vary. All eight values fail under "old", so the one named shows the order:
  // connections before settings, and ofx_acct_id_enc before the other columns of the row.
  EXPECT_EQ(old.error().display().rfind("Encryption error: bank_connections.ofx_acct_id_enc on connection " +
                                            std::to_string(full) + " does not read back (Encryption error: ",
                                        0),
            0u)
      << old.error().display();
  // The plain setting's value is untouched.
  EXPECT_EQ(writer([](db::Connection& c) {
              return c.query_row("SELECT value FROM settings WHERE key = 'plain'", {},
                                 [](const db::Row& r) { return r.get<std::string>(0); });
            }).value(),
            "v");
}

TEST_F(FieldRewrapTest, SameSecretGivesFreshBlobs) {
  int64_t id = 0;
  ASSERT_TRUE(writer([&](db::Connection& c) -> Result<void> {
                id = testing::add_sealed_connection(c, account_, "teller_token_enc", "s", "tok");
                return {};
              }).ok());
  auto read_raw = [&] {
    return writer([&](db::Connection& c) {
             return c.query_row("SELECT teller_token_enc FROM bank_connections WHERE id = ?1", {id},
                                [](const db::Row& r) { return r.get<db::Blob>(0); });
           }).value();
  };
  const db::Blob before = read_raw();
  EXPECT_EQ(rewrap_in_transaction("s", "s").value(), (RewrapCounts{1, 0}));
  const db::Blob after = read_raw();
  EXPECT_NE(before, after);
  // Byte 0 is left out because it may stay the same. The 28 bytes at offsets 1 to 28 must differ
  // somewhere, so changed bytes further on would not be enough.
  EXPECT_FALSE(std::equal(before.begin() + 1, before.begin() + 29, after.begin() + 1));
  EXPECT_EQ(column_text("teller_token_enc", id, "s"), "tok");
}

TEST_F(FieldRewrapTest, OneForeignValueStopsTheRunAndRollbackKeepsEverything) {
  int64_t good = 0, bad = 0;
  ASSERT_TRUE(writer([&](db::Connection& c) -> Result<void> {
                // The good value sits in the column handled first, so it has been re-sealed under
                // "new" by the time the bad one stops the run. Without that order the rollback
                // check below would prove nothing.
                good = testing::add_sealed_connection(c, account_, "ofx_acct_id_enc", "old", "1234");
                bad = testing::add_sealed_connection(c, account_, "ofx_password_enc", "someone else", "pw");
                testing::add_setting_blob(c, "k", "old", "v");
                return {};
              }).ok());
  auto r = rewrap_in_transaction("old", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "Encryption error: bank_connections.ofx_password_enc on connection " + std::to_string(bad) +
                " could not be decrypted with the current secret (Encryption error: Credential decryption failed "
                "(wrong password or tampered data))");
  // Rolled back: the first column's value, already re-sealed, is under "old" again.
  EXPECT_EQ(column_text("ofx_acct_id_enc", good, "old"), "1234");

  // A bad settings blob names its key.
  ASSERT_TRUE(writer([&](db::Connection& c) -> Result<void> {
                // With the bad connection gone, the run gets past bank_connections and reaches the
                // settings blobs.
                QTRY(c.execute("DELETE FROM bank_connections WHERE id = ?1", {bad}));
                testing::add_setting_blob(c, "odd", "other", "v");
                return {};
              }).ok());
  auto s = rewrap_in_transaction("old", "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display().rfind("Encryption error: settings row 'odd' could not be decrypted with the current "
                                      "secret (Encryption error: ",
                                      0),
            0u)
      << s.error().display();
  // Connections are read first, so an error naming the settings row also shows that the remaining
  // connection still opens with "old" after the second rollback.
  auto back = read_back("old");
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().display().rfind("Encryption error: settings row 'odd' does not read back (", 0), 0u);
}

}  // namespace
}  // namespace quillora::services::field_rewrap
