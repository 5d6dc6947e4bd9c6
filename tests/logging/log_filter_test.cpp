/*
 * Checks how a filter text is parsed and which combinations of level and target it then admits. A
 * filter is a comma-separated list of target=level entries plus an optional bare level for the
 * remaining targets. Parsing gives an optional, which the tests check before asking it anything.
 */
#include "logging/log_filter.h"

#include <gtest/gtest.h>

namespace quillora::logging {
namespace {

TEST(LogFilter, DefaultFileFilterKeepsOwnDebugAndOthersWarnings) {
  const auto f = LogFilter::parse(kDefaultFileFilter);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->admits(Level::kDebug, "quillora_lib::db"));
  EXPECT_TRUE(f->admits(Level::kInfo, "quillora_lib"));
  EXPECT_FALSE(f->admits(Level::kTrace, "quillora_lib::db"));
  EXPECT_FALSE(f->admits(Level::kInfo, "frontend"));
  EXPECT_TRUE(f->admits(Level::kWarn, "frontend"));
  EXPECT_TRUE(f->admits(Level::kError, "hyper"));
}

TEST(LogFilter, ConsoleFilterDropsOwnDebug) {
  const auto f = LogFilter::parse(kConsoleFilter);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->admits(Level::kDebug, "quillora_lib::commands::app"));
  EXPECT_TRUE(f->admits(Level::kInfo, "quillora_lib::commands::app"));
  EXPECT_FALSE(f->admits(Level::kInfo, "frontend"));
}

// "quillora_lib::db::migrations" fits both named entries and takes trace from the longer one;
// "commands" falls back to info, and "other" to the bare error.
TEST(LogFilter, LongestMatchingTargetWins) {
  const auto f = LogFilter::parse("quillora_lib=info,quillora_lib::db=trace,error");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->admits(Level::kTrace, "quillora_lib::db::migrations"));
  EXPECT_FALSE(f->admits(Level::kDebug, "quillora_lib::commands"));
  EXPECT_FALSE(f->admits(Level::kWarn, "other"));
  EXPECT_TRUE(f->admits(Level::kError, "other"));
}

// A target that no entry covers loses even its errors.
TEST(LogFilter, WithoutABareLevelOtherTargetsAreOff) {
  const auto f = LogFilter::parse("quillora_lib=debug");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->admits(Level::kError, "frontend"));
  const auto off = LogFilter::parse("off");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->admits(Level::kError, "quillora_lib"));
}

TEST(LogFilter, LevelsAreCaseInsensitiveAndSpacesTrimmed) {
  const auto f = LogFilter::parse(" quillora_lib = WARN , Debug ");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->admits(Level::kInfo, "quillora_lib"));
  EXPECT_TRUE(f->admits(Level::kDebug, "frontend"));
}

// One bad entry rejects the whole text, and a text without entries is rejected too, so a caller
// can fall back to its default.
TEST(LogFilter, RejectsInvalidSpecs) {
  for (const char* spec : {"", " , ", "quillora_lib=loud", "=info", "quillora lib=info", "a[span]=info",
                           "quillora_lib=", "verbose!"}) {
    EXPECT_FALSE(LogFilter::parse(spec)) << spec;
  }
}

}  // namespace
}  // namespace quillora::logging
