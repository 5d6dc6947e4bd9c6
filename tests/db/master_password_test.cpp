/*
 * Exercises the master password verifier that a ledger keeps as an Argon2 PHC string. The tests
 * store, check and confirm passwords through the public functions and use small fixture helpers to
 * read or plant the raw string. The main contrast is what happens when no verifier exists:
 * check_master_password validates the password and stores one, while confirm_master_password
 * refuses and stores nothing.
 */
#include "db/master_password.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/access.h"
#include "support/ledger_fixture.h"

namespace quillora::db {
namespace {

class MasterPasswordTest : public testing::LedgerTest {
 protected:
  std::optional<std::string> stored() {
    // The outer value() strips the Result and leaves the optional, which is empty while the ledger
    // holds no verifier.
    return with_conn(*db_, [](Connection& c) { return read_master_password_hash(c); }).value();
  }
  // Writes the text as given, so a test can plant a string that is not a verifier.
  void put(const std::string& phc) {
    ASSERT_TRUE(with_conn_mut(*db_, [&](Connection& c) { return write_master_password_hash(c, phc); }).ok());
  }

  Database* db_ = &db();
};

TEST_F(MasterPasswordTest, StoresAFreshArgon2idVerifierEachTime) {
  ASSERT_TRUE(store_master_password_hash(*db_, "correct horse").ok());
  const std::string first = stored().value();
  // The 22 and 43 characters are unpadded base64 for a 16-byte salt and a 32-byte hash.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << first;
  ASSERT_TRUE(store_master_password_hash(*db_, "correct horse").ok());
  const std::string second = stored().value();
  // A new salt is drawn for each store, so equal passwords give different strings, and both must
  // still verify.
  EXPECT_NE(first, second);
  EXPECT_TRUE(verify_master_password_hash(first, "correct horse").ok());
  EXPECT_TRUE(verify_master_password_hash(second, "correct horse").ok());
  EXPECT_EQ(check_master_password(*db_, "correct horsE").error(), AppError::invalid_password());
  EXPECT_TRUE(check_master_password(*db_, "correct horse").ok());
}

TEST_F(MasterPasswordTest, VerifiesStringsWrittenWithOtherCosts) {
  // libargon2's reference vectors: argon2id and argon2i, t=2, m=65536, p=1, "password"/"somesalt".
  const std::string id = "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // Memory cost here is 65536, not the 19456 used for new verifiers, so the check has to take its
  // costs from the string.
  EXPECT_TRUE(verify_master_password_hash(id, "password").ok());
  EXPECT_EQ(verify_master_password_hash(id, "passwore").error(), AppError::invalid_password());
  const std::string i = "$argon2i$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$wWKIMhR9lyDFvRz9YTZweHKfbftvj+qf+YFY4NeBbtA";
  EXPECT_TRUE(verify_master_password_hash(i, "password").ok());
}

TEST_F(MasterPasswordTest, RefusesStoredStringsByKind) {
  const std::string tail = "$c29tZXNhbHQ$CTFhFdXPJO1aFaMaO6Mm5c8y7cJHAph8ArZWb2GRPPc";
  // Strings that cannot be parsed and costs above the limits give encryption errors that name the
  // cause. An unknown algorithm, version 18, or a memory cost of 4, which is under Argon2's
  // minimum of 8, give the general invalid password text.
  const struct {
    std::string phc;
    std::string expected;
  } cases[] = {
      {"not a hash", "Encryption error: Invalid stored hash: not a PHC string"},
      {"", "Encryption error: Invalid stored hash: not a PHC string"},
      {"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ", "Encryption error: Invalid stored hash: malformed parameters"},
      {"$argon2id$v=x$m=65536,t=2,p=1" + tail, "Encryption error: Invalid stored hash: malformed version"},
      {"$argon2id$v=19$m=65536,t=two,p=1" + tail, "Encryption error: Invalid stored hash: malformed parameters"},
      {"$argon2id$v=19$m=65536,t=2,t=2,p=1" + tail, "Encryption error: Invalid stored hash: malformed parameters"},
      {"$argon2id$v=19$m=65536,t=2,p=1$c29tZX*hbHQ$CTFh", "Encryption error: Invalid stored hash: malformed salt"},
      {"$argon2id$v=19$m=2097152,t=2,p=1" + tail, "Encryption error: Argon2 parameters rejected: memory cost is too large"},
      {"$argon2id$v=19$m=65536,t=99,p=1" + tail, "Encryption error: Argon2 parameters rejected: time cost is too large"},
      {"$argon2id$v=19$m=65536,t=2,p=64" + tail, "Encryption error: Argon2 parameters rejected: too many threads"},
      {"$scrypt$v=19$m=65536,t=2,p=1" + tail, "Invalid password or database is corrupted"},
      {"$argon2id$v=18$m=65536,t=2,p=1" + tail, "Invalid password or database is corrupted"},
      {"$argon2id$v=19$m=4,t=2,p=1" + tail, "Invalid password or database is corrupted"},
  };
  for (const auto& c : cases) {
    // The tail was computed from this password, so no case is refused merely because the password
    // is wrong.
    auto r = verify_master_password_hash(c.phc, "password");
    ASSERT_FALSE(r.ok()) << c.phc;
    EXPECT_EQ(r.error().display(), c.expected) << c.phc;
  }
  // Checking never overwrites a verifier it cannot read.
  put("garbage");
  EXPECT_EQ(check_master_password(*db_, "password").error().display(),
            "Encryption error: Invalid stored hash: not a PHC string");
  EXPECT_EQ(stored().value(), "garbage");
}

TEST_F(MasterPasswordTest, FirstCheckStoresAVerifierOfAtLeastSixCharacters) {
  EXPECT_FALSE(stored().has_value());
  // Three two-byte characters are three characters, not six.
  EXPECT_EQ(check_master_password(*db_, "\xC3\xA9\xC3\xA9\xC3\xA9").error().display(),
            "Validation error: Password must be at least 6 characters");
  EXPECT_EQ(check_master_password(*db_, "12345").error().display(),
            "Validation error: Password must be at least 6 characters");
  EXPECT_FALSE(stored().has_value());

  // With no verifier stored, a long enough password is accepted and becomes the verifier. The
  // later checks compare against it.
  ASSERT_TRUE(check_master_password(*db_, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").ok());
  EXPECT_TRUE(stored().has_value());
  // Long enough to pass the length rule, so the refusal comes from the comparison.
  EXPECT_EQ(check_master_password(*db_, "another one").error(), AppError::invalid_password());
  EXPECT_TRUE(check_master_password(*db_, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9").ok());
}

TEST_F(MasterPasswordTest, ConfirmNeedsAStoredVerifier) {
  const std::string refusal =
      "This ledger has no stored password to check against, so Quillora cannot confirm it is you. Lock and unlock "
      "the ledger, then try again.";
  EXPECT_EQ(confirm_master_password(*db_, "whatever pw").error(), AppError::message(refusal));
  // Unlike check_master_password, a refused confirmation must not enrol the password it was given.
  EXPECT_FALSE(stored().has_value());

  ASSERT_TRUE(store_master_password_hash(*db_, "master pw").ok());
  EXPECT_TRUE(confirm_master_password(*db_, "master pw").ok());
  EXPECT_EQ(confirm_master_password(*db_, "master pX").error(), AppError::invalid_password());

  // A read that fails counts as no verifier.
  ASSERT_TRUE(with_conn_mut(*db_, [](Connection& c) { return c.execute_batch("DROP TABLE settings"); }).ok());
  // The caller sees the same refusal as for an empty ledger, not the database error.
  EXPECT_EQ(confirm_master_password(*db_, "master pw").error(), AppError::message(refusal));
}

}  // namespace
}  // namespace quillora::db
