/*
 * Checks the Base64 codec, the minisign key and signature parsers, and the verification that joins
 * them. Keys and signatures come from a signer helper at run time, so no stored samples are
 * needed. The fixture's verify parses the key, then the signature, then checks the data, and hands
 * back the first error it meets. The tests compare error texts, so a change of wording in the
 * updater breaks them.
 */
#include "platform/updater_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/minisign_signer.h"

namespace quillora::platform {
namespace {

using testing::MinisignSigner;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, FollowsTheStandardAlphabetAndPadding) {
  // RFC 4648 test vectors.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  // Each pair is checked in both directions. The last one reaches the two symbols past the letters
  // and digits: bytes FB FF split into the six-bit groups 62, 63 and 60, which give "+", "/" and
  // "8", and one "=" fills the block.
  for (const auto& [plain, encoded] : vectors) {
    const auto raw = bytes_of(plain);
    EXPECT_EQ(encoded, encode_base64(raw.data(), raw.size()));
    auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(raw, *decoded) << encoded;
  }
  // Decoding is strict: missing or short padding, padding before the end, a lone symbol (six bits,
  // less than a byte), a foreign character and a leading space all refuse the whole input.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm=v", " Zm9v"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
}

TEST(MinisignKey, ParsesTheTextAndItsBase64Form) {
  MinisignSigner signer;
  for (const std::string& form : {signer.public_key_text(), signer.public_key_base64(), signer.public_key_text() + "\r\n"}) {
    auto key = parse_minisign_public_key(form);
    ASSERT_TRUE(key.ok()) << key.error().display();
    EXPECT_EQ(signer.key_id(), key.value().key_id);
  }
  for (const char* bad : {"", "RWQ=", "untrusted comment: x\nnot base64", "dW50cnVzdGVkIGNvbW1lbnQ6IHg="}) {
    auto key = parse_minisign_public_key(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ("The update signing key of this build is not a minisign public key.", key.error().display());
  }
}

TEST(MinisignKey, TheKeyIdPrintsAsMinisignDoes) {
  // The id is printed from its last byte to its first, as one little-endian number in hex.
  EXPECT_EQ("0807060504030201", key_id_hex({1, 2, 3, 4, 5, 6, 7, 8}));
}

class MinisignVerifyTest : public ::testing::Test {
 protected:
  Result<void> verify(const std::string& signature_text, const std::vector<std::uint8_t>& data) {
    auto key = parse_minisign_public_key(signer_.public_key_base64());
    if (!key.ok()) return key.error();
    auto sig = parse_minisign_signature(signature_text);
    if (!sig.ok()) return sig.error();
    return verify_minisign(key.value(), sig.value(), data);
  }

  MinisignSigner signer_;
  // The literal is split because a hex escape takes every hex digit that follows, so "\x7fELF"
  // would read the E as part of the number.
  std::vector<std::uint8_t> data_ = bytes_of("\x7f" "ELF release 1.22.0 payload");
};

TEST_F(MinisignVerifyTest, AcceptsPrehashedAndLegacySignaturesInBothForms) {
  EXPECT_TRUE(verify(signer_.signature_text(data_), data_).ok());
  EXPECT_TRUE(verify(signer_.signature_base64(data_), data_).ok());
  EXPECT_TRUE(verify(signer_.signature_text(data_, /*legacy=*/true), data_).ok());
  auto sig = parse_minisign_signature(signer_.signature_text(data_));
  ASSERT_TRUE(sig.ok());
  // Without the legacy flag the signer makes a prehashed signature, one over a hash of the data; a
  // legacy one covers the data itself.
  EXPECT_TRUE(sig.value().prehashed);
  EXPECT_EQ("timestamp:1765800000\tfile:quillora", sig.value().trusted_comment);
}

TEST_F(MinisignVerifyTest, ATamperedByteFailsAtAnyPosition) {
  const std::string sig = signer_.signature_text(data_);
  // The spelled-out std::size_t{0} gives all three list elements one type, which the braced list
  // needs.
  for (std::size_t i : {std::size_t{0}, data_.size() / 2, data_.size() - 1}) {
    auto tampered = data_;
    tampered[i] ^= 0x01;
    auto r = verify(sig, tampered);
    ASSERT_FALSE(r.ok()) << i;
    EXPECT_EQ("The downloaded update does not match its signature.", r.error().display());
  }
  auto longer = data_;
  longer.push_back(0);
  EXPECT_FALSE(verify(sig, longer).ok());
}

TEST_F(MinisignVerifyTest, AnotherKeyIdOrAnotherKeyFails) {
  // Signed by the right key but naming another key id.
  MinisignSigner renamed;
  auto key = parse_minisign_public_key(signer_.public_key_text());
  ASSERT_TRUE(key.ok());
  auto other_id = key.value();
  // Only the id on the key's side changes; the public key still fits the signature. The refusal
  // must therefore come from comparing ids, and its text differs from that of a mismatch.
  other_id.key_id[0] ^= 0xFF;
  auto sig = parse_minisign_signature(signer_.signature_text(data_));
  ASSERT_TRUE(sig.ok());
  auto r = verify_minisign(other_id, sig.value(), data_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(std::string::npos, r.error().display().find("signed with key")) << r.error().display();

  // Another key that claims our key id.
  renamed.set_key_id(signer_.key_id());
  // Now the ids agree, so the id comparison cannot stop it and the signature check itself has to
  // fail.
  auto forged = verify(renamed.signature_text(data_), data_);
  ASSERT_FALSE(forged.ok());
  EXPECT_EQ("The downloaded update does not match its signature.", forged.error().display());
}

TEST_F(MinisignVerifyTest, AChangedTrustedCommentFails) {
  std::string text = signer_.signature_text(data_);
  const auto at = text.find("file:quillora");
  // Both strings have 13 characters, so nothing else in the text moves. The signature over the
  // data stays valid; the second minisign signature, which covers the trusted comment, is what
  // fails.
  text.replace(at, 13, "file:quillorb");
  auto r = verify(text, data_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("The update's trusted comment does not match its signature.", r.error().display());
}

TEST_F(MinisignVerifyTest, MalformedSignaturesAreRefused) {
  const std::string good = signer_.signature_text(data_);
  std::string wrong_algorithm = good;
  {
    // Replace the algorithm bytes "ED" with "EX" inside the Base64 line.
    auto lines_start = good.find('\n') + 1;
    auto line_end = good.find('\n', lines_start);
    auto raw = decode_base64(good.substr(lines_start, line_end - lines_start));
    ASSERT_TRUE(raw);
    (*raw)[1] = 'X';
    // The byte count is unchanged, so the new Base64 line has the old length and the other lines
    // stay as they were.
    wrong_algorithm.replace(lines_start, line_end - lines_start, encode_base64(raw->data(), raw->size()));
  }
  for (const std::string& bad : {std::string(), std::string("garbage"), good.substr(0, good.size() / 2), wrong_algorithm,
                                 std::string("untrusted comment: a\nAAAA\nnot trusted: b\nAAAA\n")}) {
    auto r = parse_minisign_signature(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ("The update's signature is not a minisign signature.", r.error().display());
  }
}

}  // namespace
}  // namespace quillora::platform
