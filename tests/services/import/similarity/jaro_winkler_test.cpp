#include "services/import/similarity/jaro_winkler.h"

#include <gtest/gtest.h>

#include <string>

namespace quillora::services::similarity {
namespace {

struct Case {
  std::string a;
  std::string b;
  double expected;
};

const Case kCases[] = {
    {"", "", 1.0},
    {"", "SHELL", 0.0},
    {"SHELL", "", 0.0},
    {"SHELL", "SHELL", 1.0},
    {"MARTHA", "MARHTA", 0.961111},      // one transposition, prefix 3
    {"DIXON", "DICKSONX", 0.813333},     // prefix 2
    {"JELLYFISH", "SMELLYFISH", 0.896296},  // no common prefix: no boost
    {"shell", "shell oil 4432", 0.871429},  // prefix capped at 4
    {"amazon", "amzn mktp us", 0.666667},   // Jaro under 0.7: not raised
    {"ABC", "XYZ", 0.0},
    {"A", "A", 1.0},
    {"AB", "BA", 0.0},  // window 0: no match off the diagonal
    // One character each, not one byte: "é" is two bytes, "€" three.
    {"CAFé", "CAFE", 0.883333},
    {"€12", "€13", 0.822222},
};

TEST(JaroWinkler, MatchesTheStandardFormula) {
  for (const Case& c : kCases) {
    EXPECT_NEAR(jaro_winkler(c.a, c.b), c.expected, 5e-7) << c.a << " / " << c.b;
  }
}

TEST(JaroWinkler, IsSymmetricOnTheseCases) {
  for (const Case& c : kCases) {
    EXPECT_DOUBLE_EQ(jaro_winkler(c.a, c.b), jaro_winkler(c.b, c.a)) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace quillora::services::similarity
