#include "services/text_similarity/jaro_winkler.h"

#include <gtest/gtest.h>

namespace quillora::services::text_similarity {
namespace {

TEST(JaroWinkler, ScoresPayeesTheWayTheDuplicateTestRelies) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const Case cases[] = {
      {"shell", "shell oil 4432", 0.8714},  // prefix of 4 boosts
      {"amazon", "amzn mktp us", 0.6667},   // Jaro 0.667: no boost
      {"martha", "marhta", 0.9611},         // one transposition
      {"dixon", "dicksonx", 0.8133},
      {"same", "same", 1.0},
      {"", "", 1.0},
      {"", "x", 0.0},
      {"abc", "xyz", 0.0},
      // Scalars, not bytes: "é" is one character on each side.
      {"café", "cafe", 0.8833},
      {"é", "è", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_NEAR(c.expected, jaro_winkler(c.a, c.b), 1e-4);
    EXPECT_NEAR(jaro_winkler(c.a, c.b), jaro_winkler(c.b, c.a), 1e-12);
  }
}

}  // namespace
}  // namespace quillora::services::text_similarity
