/*
 * Checks Argon2 key derivation against known results and the limits set on its parameters. The
 * derivation tests fill a 32-byte array and compare it as hex text. The limit check runs without
 * deriving anything, so extreme costs can be tried without using the memory they name.
 */
#include "platform/argon2.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace quillora::platform {
namespace {

std::string hex(std::span<const unsigned char> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

TEST(Argon2Derive, MatchesTheRfc9106Argon2idVector) {
  const std::vector<unsigned char> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  std::array<unsigned char, 32> tag{};
  // The braces give memory in KiB, passes and lanes, in that order.
  ASSERT_TRUE(argon2_derive(Argon2Type::kArgon2id, kArgon2Version13, {32, 3, 4}, {password, salt, secret, ad}, tag)
                  .ok());
  EXPECT_EQ(hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2Derive, KeyFormMatchesTheReferenceImplementationVector) {
  // libargon2's own test: argon2id v=19, t=2, m=65536, p=1, "password", "somesalt".
  const std::string pw = "password", salt = "somesalt";
  // The reference lists passes before memory, while the struct takes memory first, hence {65536,
  // 2, 1}.
  std::array<unsigned char, 32> out{};
  ASSERT_TRUE(argon2id_derive_key({reinterpret_cast<const unsigned char*>(pw.data()), pw.size()},
                                  {reinterpret_cast<const unsigned char*>(salt.data()), salt.size()}, {65536, 2, 1},
                                  out)
                  .ok());
  EXPECT_EQ(hex(out), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

// The salt has only 4 bytes, and the library's own message has to reach the error's detail
// unchanged.
TEST(Argon2Derive, LibraryRefusalCarriesItsText) {
  const std::vector<unsigned char> password(4, 1), short_salt(4, 2);
  std::array<unsigned char, 32> out{};
  auto r = argon2id_derive_key(password, short_salt, kArgon2WriteParams, out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail(), "Salt is too short");
}

// Memory is judged first: {7, 0, 0} is wrong in all three values but reports memory. The minimum
// is 8 KiB per lane, so {8, 2, 2} fails because it needs 16. The last row needs 2^27 KiB for its
// 2^24 lanes and has 2^20, so it too fails on memory before its thread count is looked at. The
// largest accepted values are 1048576 KiB, 16 passes and 16 lanes.
TEST(Argon2Params, ChecksInOrderWithTheirDetails) {
  static const struct {
    Argon2Params params;
    const char* detail;  // nullptr: accepted
  } cases[] = {
      {{19456, 2, 1}, nullptr},
      {{65536, 3, 4}, nullptr},
      {{8, 1, 1}, nullptr},
      {{1048576, 16, 16}, nullptr},
      {{7, 2, 1}, "memory cost is too small"},
      {{8, 2, 2}, "memory cost is too small"},
      {{7, 0, 0}, "memory cost is too small"},
      {{1048577, 2, 1}, "memory cost is too large"},
      {{19456, 0, 1}, "time cost is too small"},
      {{19456, 17, 1}, "time cost is too large"},
      {{19456, 2, 0}, "not enough threads"},
      {{19456, 2, 17}, "too many threads"},
      {{0xFFFFFFFFu, 2, 1u << 24}, "memory cost is too large"},
      {{1u << 20, 2, 1u << 24}, "memory cost is too small"},
  };
  for (const auto& c : cases) {
    auto r = check_argon2_params(c.params);
    const std::string row = std::to_string(c.params.m_cost_kib) + "/" + std::to_string(c.params.t_cost) + "/" +
                            std::to_string(c.params.p_cost);
    if (c.detail == nullptr) {
      EXPECT_TRUE(r.ok()) << row;
    } else {
      ASSERT_FALSE(r.ok()) << row;
      EXPECT_EQ(r.error().display(), std::string("Encryption error: Argon2 parameters rejected: ") + c.detail) << row;
    }
  }
}

}  // namespace
}  // namespace quillora::platform
