#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillora::platform {
namespace {

TEST(Random, FillsLargeBuffersAndDiffersBetweenDraws) {
  std::vector<unsigned char> a(100000, 0), b(100000, 0);
  ASSERT_TRUE(fill_random(a.data(), a.size()).ok());
  ASSERT_TRUE(fill_random(b.data(), b.size()).ok());
  EXPECT_NE(a, b);
  // A buffer left (partly) unfilled would keep long runs of zeros at its end.
  size_t zeros = 0;
  for (size_t i = a.size() - 64; i < a.size(); ++i) zeros += a[i] == 0;
  EXPECT_LT(zeros, 8u);
}

}  // namespace
}  // namespace quillora::platform
