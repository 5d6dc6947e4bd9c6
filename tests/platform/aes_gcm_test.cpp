/*
 * Checks AES-256-GCM sealing and opening against published vectors, then that changed input is
 * refused. Hex text from the table is turned into bytes by two small helpers. The sealed form
 * under test is the ciphertext with its tag appended, so the expected value is assembled in that
 * order.
 */
#include "platform/aes_gcm.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillora::platform {
namespace {

// Takes two digits per byte; an odd last digit is ignored.
std::vector<unsigned char> unhex(std::string_view s) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
  return out;
}

// Bytes beyond a short text stay zero. The text must not hold more than N bytes, since the copy
// follows the text's length.
template <size_t N>
std::array<unsigned char, N> arr(std::string_view s) {
  auto v = unhex(s);
  std::array<unsigned char, N> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

// Test cases 13 to 15 of the GCM specification (McGrew and Viega), 256-bit key, no associated data.
TEST(AesGcm, MatchesPublishedVectors) {
  static const struct {
    const char *key, *iv, *plaintext, *ciphertext, *tag;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
       "0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    const auto key = arr<32>(c.key);
    const auto iv = arr<12>(c.iv);
    const auto pt = unhex(c.plaintext);
    auto expected = unhex(c.ciphertext);
    const auto tag = unhex(c.tag);
    // With an empty plaintext this leaves the 16-byte tag alone.
    expected.insert(expected.end(), tag.begin(), tag.end());

    auto sealed = aes256_gcm_seal(key, iv, pt);
    ASSERT_TRUE(sealed.ok()) << c.tag;
    EXPECT_EQ(*sealed, expected) << c.tag;

    // Opens the published bytes rather than the output of sealing, so that matching mistakes in
    // both directions can't cancel out.
    auto opened = aes256_gcm_open(key, iv, expected);
    ASSERT_TRUE(opened.ok()) << c.tag;
    EXPECT_EQ(opened->bytes(), pt) << c.tag;
  }
}

TEST(AesGcm, RefusesAlteredInputAndShortInput) {
  const auto key = arr<32>("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto iv = arr<12>("cafebabefacedbaddecaf888");
  const std::vector<unsigned char> pt = {1, 2, 3, 4, 5};
  auto sealed = aes256_gcm_seal(key, iv, pt).value();
  // Five bytes of text and a 16-byte tag make 21 positions, each altered by one bit, which covers
  // ciphertext and tag alike.
  for (size_t i = 0; i < sealed.size(); ++i) {
    auto altered = sealed;
    altered[i] ^= 0x01;
    EXPECT_FALSE(aes256_gcm_open(key, iv, altered).ok()) << "byte " << i;
  }
  // One byte less than a tag, so there is nothing that could be opened.
  EXPECT_FALSE(aes256_gcm_open(key, iv, std::vector<unsigned char>(15, 0)).ok());
  auto other_key = key;
  other_key[0] ^= 1;
  EXPECT_FALSE(aes256_gcm_open(other_key, iv, sealed).ok());
}

}  // namespace
}  // namespace quillora::platform
