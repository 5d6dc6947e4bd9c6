/*
 * Seals credentials under a secret and opens them again, checking the blob's exact layout, the
 * order in which bad blobs are refused and the wording of each refusal. A blob is one version
 * byte, a 16-byte salt, a 12-byte nonce, the ciphertext and a 16-byte tag, so it is 45 bytes
 * longer than its plaintext. Opening as text goes through the same decryption as opening as bytes
 * and then also demands valid UTF-8. The last test covers where the secret itself comes from: the
 * database's file key or the password held by the connection.
 */
#include "services/ledger_secrets/credential_blob/credential_blob.h"

#include <gtest/gtest.h>

#include <string>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::services::credential_blob {
namespace {

// The span points into the caller's text without copying it, so that text must outlive the call
// that uses it.
std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

const char* const kDecryptionFailed = "Encryption error: Credential decryption failed (wrong password or tampered data)";

TEST(CredentialBlob, RoundTripsWithFreshSaltAndNonce) {
  const std::string secret = "field secret";
  auto a = encrypt_credential(secret, bytes("https://user:pw@bridge.example/simplefin")).value();
  auto b = encrypt_credential(secret, bytes("https://user:pw@bridge.example/simplefin")).value();
  // The address is 40 characters long, and the other 45 bytes are 1 version + 16 salt + 12 nonce +
  // 16 tag.
  EXPECT_EQ(a.size(), 40u + 45u);
  EXPECT_EQ(a[0], 1);
  EXPECT_NE(a, b);
  // Salt and nonce are compared separately, because one fresh part alone would already make the
  // two blobs differ.
  EXPECT_FALSE(std::equal(a.begin() + 1, a.begin() + 17, b.begin() + 1)) << "salt reused";
  EXPECT_FALSE(std::equal(a.begin() + 17, a.begin() + 29, b.begin() + 17)) << "nonce reused";
  EXPECT_EQ(decrypt_credential(secret, a).value(), "https://user:pw@bridge.example/simplefin");
  EXPECT_EQ(decrypt_credential(secret, b).value(), "https://user:pw@bridge.example/simplefin");

  auto empty = encrypt_credential(secret, {}).value();
  EXPECT_EQ(empty.size(), 45u);
  EXPECT_EQ(decrypt_credential(secret, empty).value(), "");
}

TEST(CredentialBlob, RefusesInCheckOrder) {
  const std::string secret = "s3cret";
  auto good = encrypt_credential(secret, bytes("acct 12345")).value();
  std::vector<unsigned char> v2 = good;
  v2[0] = 2;
  // Too short and of the wrong version at once; the expected answer names the length, so length is
  // checked before version.
  std::vector<unsigned char> short_v2(10, 2);
  std::vector<unsigned char> v0(good.size(), 0);
  // 29 bytes is just enough for version, salt and nonce, so it passes the length check. With no
  // tag behind them decryption fails, and so it does at 44 bytes, where only 15 of the tag's 16
  // bytes are present.
  std::vector<unsigned char> at_29(good.begin(), good.begin() + 29);
  const struct {
    const char* name;
    std::vector<unsigned char> blob;
    std::string expected;
  } cases[] = {
      {"empty", {}, "Encryption error: Credential blob too short: 0 bytes"},
      {"28 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 28),
       "Encryption error: Credential blob too short: 28 bytes"},
      {"short, version 2", short_v2, "Encryption error: Credential blob too short: 10 bytes"},
      {"version 2", v2, "Encryption error: Unsupported credential blob version: 2"},
      {"version 0", v0, "Encryption error: Unsupported credential blob version: 0"},
      {"29 bytes", at_29, kDecryptionFailed},
      {"44 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 44), kDecryptionFailed},
  };
  for (const auto& c : cases) {
    auto r = decrypt_credential_bytes(secret, c.blob);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().display(), c.expected) << c.name;
  }
  // A wrong secret gives the same message as altered data, since a failed tag check can't tell the
  // two apart.
  EXPECT_EQ(decrypt_credential_bytes("other", good).error().display(), kDecryptionFailed);
}

TEST(CredentialBlob, AnyAlteredByteFailsToOpen) {
  const std::string secret = "s3cret";
  auto good = encrypt_credential(secret, bytes("pw")).value();
  // Shows that the untouched blob opens, so the failures below come from the altered byte alone.
  ASSERT_TRUE(decrypt_credential_bytes(secret, good).ok());
  // One salt byte, then every nonce, ciphertext and tag byte.
  auto salt_changed = good;
  salt_changed[5] ^= 0x80;
  EXPECT_EQ(decrypt_credential_bytes(secret, salt_changed).error().display(), kDecryptionFailed);
  // Starts at the nonce and runs through the tag: for the two-byte plaintext that is positions 17
  // to 46. The version byte is left out because changing it gives a different error. Each round
  // alters a fresh copy, so exactly one bit is wrong.
  for (size_t i = 17; i < good.size(); ++i) {
    auto altered = good;
    altered[i] ^= 0x01;
    auto r = decrypt_credential_bytes(secret, altered);
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ(r.error().display(), kDecryptionFailed) << i;
  }
}

TEST(CredentialBlob, NonUtf8OpensAsBytesOnly) {
  const std::string secret = "s";
  // 0xC3 announces a two-byte sequence, but 0x28 can't continue one, so one byte is invalid at
  // index 2. The bytes still decrypt correctly; only the text form is refused.
  const std::vector<unsigned char> raw = {'o', 'k', 0xC3, 0x28, 'x'};
  auto blob = encrypt_credential(secret, raw).value();
  EXPECT_EQ(decrypt_credential_bytes(secret, blob).value().bytes(), raw);
  auto text = decrypt_credential(secret, blob);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().display(),
            "Encryption error: Decrypted credential is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2");
  auto truncated = encrypt_credential(secret, std::vector<unsigned char>{'a', 0xE2, 0x82}).value();
  EXPECT_EQ(decrypt_credential(secret, truncated).error().display(),
            "Encryption error: Decrypted credential is not valid UTF-8: incomplete utf-8 byte sequence from index 1");
  // The lead byte's bit pattern sets how many bytes a sequence claims.
  static const struct {
    std::vector<unsigned char> plain;
    // A sequence that runs past the end is called incomplete before its bytes are judged, so E0 80
    // and a lone F5 are incomplete although neither could ever become valid. Next, a byte that
    // can't continue the sequence ends it, and the count covers the bytes before it: two for ED A0
    // 'A'. Only a sequence with all its bytes is tested for overlong forms, surrogates and range,
    // and that counts as one byte.
    const char* reason;
  } faults[] = {
      {{'a', 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{0xFF, 'a'}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xC0, 0xAF}, "invalid utf-8 sequence of 1 bytes from index 0"},              // overlong
      {{'x', 0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},   // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // past U+10FFFF
      {{0xE2, 0x82, 'A'}, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{0xED, 0xA0, 'A'}, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{'o', 'k', 0xF0, 0x9F, 0x98}, "incomplete utf-8 byte sequence from index 2"},
      {{0xE0, 0x80}, "incomplete utf-8 byte sequence from index 0"},
      {{0xF5}, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& f : faults) {
    auto sealed = encrypt_credential(secret, f.plain).value();
    EXPECT_EQ(decrypt_credential(secret, sealed).error().display(),
              std::string("Encryption error: Decrypted credential is not valid UTF-8: ") + f.reason)
        << f.reason;
  }
  auto accented = encrypt_credential(secret, bytes("caf\xC3\xA9 \xF0\x9F\x92\xB6")).value();
  EXPECT_EQ(decrypt_credential(secret, accented).value(), "caf\xC3\xA9 \xF0\x9F\x92\xB6");
}

TEST(FieldSecret, IsTheHexFileKeyOrTheHeldPassword) {
  testing::TempDir tmp;
  auto key = testing::test_key(3);
  auto encrypted = testing::open_test_database(tmp / "enc.db", key, 0);
  ASSERT_TRUE(encrypted);
  // The password is set first, so the result shows that the file key wins over a held password.
  encrypted->set_password("master pw");
  const std::string hex = field_secret(*encrypted).value().str();
  EXPECT_EQ(hex, db::hex_key(key));
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto plain = testing::open_test_database(tmp / "plain.db", std::nullopt, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(field_secret(*plain).value().str(), "");
  plain->set_password("master pw");
  // The password was set after the first call on this connection, so the secret is worked out at
  // each call and not remembered.
  EXPECT_EQ(field_secret(*plain).value().str(), "master pw");
}

}  // namespace
}  // namespace quillora::services::credential_blob
