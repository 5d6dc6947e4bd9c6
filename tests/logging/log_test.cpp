/*
 * Runs the logging system as a whole, from installation through filters and spans to the finished
 * file, and then checks the line formatting on its own. Events go to two outputs, a file and
 * captured console lines, each with its own filter. Tests stop logging before they read the file,
 * so that no line is still on its way. An installation is process-wide, so a test must end one
 * before it starts the next.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "logging/log_line.h"
#include "support/captured_log.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::logging {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Reference and const forms count like the plain type, as arguments may be deduced either way.
static_assert(is_field_kind_v<int64_t> && is_field_kind_v<size_t&> && is_field_kind_v<const bool&>);
static_assert(is_field_kind_v<fs::path> && is_field_kind_v<AppError> && is_field_kind_v<std::error_code>);
static_assert(is_field_kind_v<std::chrono::milliseconds> && is_field_kind_v<SafeText<StepTag>>);
// Plain text is deliberately no field kind in any of its forms, while the tagged SafeText is one;
// adding a string type here would lift that restriction.
static_assert(!is_field_kind_v<std::string> && !is_field_kind_v<const char*> &&
              !is_field_kind_v<std::string_view>);
static_assert(!is_field_kind_v<double> && !is_field_kind_v<char> && !is_field_kind_v<const char (&)[4]>);

using testing::CapturedLog;
using testing::ScopedEnv;

// Logging installed into a temp folder with a fixed clock and the console
// lines captured; its file is the fixed day's.
class LoggingTest : public ::testing::Test {
 protected:
  // The date must agree with the file name in log_file, which is written out there. The time of
  // day, 10:00 UTC, is far enough from midnight to stay on that date.
  static LoggingOptions fixed_clock() {
    LoggingOptions o;
    o.console = ConsoleStream::kNone;
    o.clock = [] { return system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15}) +
                          std::chrono::hours(10); };
    return o;
  }
  static std::vector<std::string> log_file(const CapturedLog& log) {
    std::ifstream in(log.folder() / "quillora.log.2026-12-15");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // Built before each test body, so a filter variable inherited from the environment can't replace
  // the default file filter that most expectations here rest on.
  ScopedEnv no_filter_{kFilterEnvVar, nullptr};
};

bool any_contains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(LoggingTest, FirstLineAnnouncesTheLogFolderAndVersion) {
  CapturedLog log(fixed_clock());
  ASSERT_TRUE(log.started()) << log.start_error();
  log.stop();
  const auto lines = log_file(log);
  ASSERT_EQ(1u, lines.size());
  // The folder's path is put into the pattern, so its special characters are escaped first: "$&"
  // stands for the matched character, which turns "a.b" into "a\.b". Two blanks precede INFO
  // because level names are right-aligned to five characters. The version is a literal and has to
  // change with the program's.
  const std::regex expected(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}  INFO quillora_lib::logging: Quillora logging initialized log_dir=)" +
      std::regex_replace(log.folder().native(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      " version=1\\.21\\.2");
  EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
}

// Own debug lines reach the file but not the console, and other targets need at least a warning
// for either. The same five events are checked against both outputs.
TEST_F(LoggingTest, FileAndConsoleApplyTheirOwnFilters) {
  CapturedLog log(fixed_clock());
  ASSERT_TRUE(log.started());
  debug("quillora_lib::db", "own debug {}", 1);
  info("quillora_lib::db", "own info {}", 2);
  trace("quillora_lib::db", "own trace");
  info("frontend", "other info");
  warn("frontend", "other warn");
  log.stop();
  const auto file = log_file(log);
  EXPECT_TRUE(any_contains(file, "own debug 1"));
  EXPECT_TRUE(any_contains(file, "own info 2"));
  EXPECT_FALSE(any_contains(file, "own trace"));
  EXPECT_FALSE(any_contains(file, "other info"));
  EXPECT_TRUE(any_contains(file, " WARN frontend: other warn"));
  EXPECT_FALSE(log.contains("own debug"));
  EXPECT_TRUE(log.contains("own info 2"));
  EXPECT_FALSE(log.contains("other info"));
  EXPECT_TRUE(log.contains("other warn"));
  // Colour codes start with the escape character, which must not appear in the file whatever the
  // console does.
  for (const auto& l : file) EXPECT_EQ(std::string::npos, l.find('\x1b')) << l;
}

TEST_F(LoggingTest, ValidFilterVariableReplacesTheFileDefaultInvalidOneIsIgnored) {
  {
    // This value reverses both defaults: own debug lines go and other targets' info lines come in.
    // The block ends the installation before the second one starts.
    ScopedEnv env(kFilterEnvVar, "quillora_lib=warn,info");
    CapturedLog log(fixed_clock());
    ASSERT_TRUE(log.started());
    debug("quillora_lib::db", "own debug");
    info("frontend", "other info");
    log.stop();
    const auto file = log_file(log);
    EXPECT_FALSE(any_contains(file, "own debug"));
    EXPECT_TRUE(any_contains(file, "other info"));
    EXPECT_FALSE(any_contains(file, "Quillora logging initialized"));  // quillora_lib at warn
  }
  {
    // "chatty" is no level, so the text is refused as a whole and the default filter, which admits
    // own debug lines, stays in force.
    ScopedEnv env(kFilterEnvVar, "quillora_lib=chatty");
    CapturedLog log(fixed_clock());
    ASSERT_TRUE(log.started());
    debug("quillora_lib::db", "own debug");
    log.stop();
    EXPECT_TRUE(any_contains(log_file(log), "own debug"));
  }
}

TEST_F(LoggingTest, SpansTagEventsAndLogTheirCloseWithTiming) {
  CapturedLog log(fixed_clock());
  ASSERT_TRUE(log.started());
  {
    // Spans are destroyed in reverse order, so "migrate" closes first, still under
    // "unlock_database", and the outer span's close line carries its own name alone. The inner
    // span is given no target and is logged under quillora_lib.
    Span outer("unlock_database", "quillora_lib::commands::app");
    Span inner("migrate");
    info("quillora_lib::db", "Migration applied name={}", step("0007_budgets"));
  }
  info("quillora_lib::db", "after");
  log.stop();
  const auto file = log_file(log);
  EXPECT_TRUE(any_contains(file, " INFO unlock_database:migrate: quillora_lib::db: Migration applied name=0007_budgets"));
  EXPECT_TRUE(any_contains(file, "unlock_database:migrate: quillora_lib: close time.busy="));
  // The busy time differs from run to run, so just its shape is checked. The units form a group of
  // alternatives because µs takes more than one byte in UTF-8 and would not work in a character
  // class.
  const std::regex close_line(R"(.* INFO unlock_database: quillora_lib::commands::app: close time\.busy=[0-9.]+(ns|µs|ms|s) time\.idle=0\.00ns)");
  EXPECT_TRUE(std::any_of(file.begin(), file.end(), [&](const auto& l) { return std::regex_match(l, close_line); }));
  EXPECT_TRUE(any_contains(file, " INFO quillora_lib::db: after"));
}

TEST_F(LoggingTest, OnlyOneInstallationAtATimeAndNothingRecordedWithout) {
  info("quillora_lib", "before");  // no outputs: dropped, no crash
  CapturedLog first(fixed_clock());
  ASSERT_TRUE(first.started());
  // The first installation has to be alive here, for it is what makes the second fail.
  CapturedLog second(fixed_clock());
  ASSERT_FALSE(second.started());
  EXPECT_EQ("Internal error: Logging is already initialized", second.start_error());
}

TEST_F(LoggingTest, FailsWhenTheLogFolderCannotBeCreated) {
  testing::TempDir dir;
  // A regular file takes the place of the parent folder, so "data/logs" can't be created.
  std::ofstream(dir / "data") << "a file where the folder should be";
  auto guard = init_logging(dir / "data" / "logs", fixed_clock());
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(error::ErrorKind::kIo, guard.error().kind());
}

TEST(LogLine, ColourOnlyWhenAskedAndNoColorEmptyKeepsIt) {
  const std::string a = "a";
  // The vector holds pointers, so the string it points to must outlive the call.
  const std::vector<const std::string*> spans{&a};
  EXPECT_EQ("2026-12-15T10:00:00.000 ERROR a: t: m",
            format_log_line("2026-12-15T10:00:00.000", Level::kError, "t", spans, "m", false));
  EXPECT_NE(std::string::npos,
            format_log_line("x", Level::kError, "t", spans, "m", true).find("\x1b[31mERROR\x1b[0m"));
  {
    ScopedEnv env("NO_COLOR", "1");
    EXPECT_FALSE(console_colour_allowed());
  }
  {
    // An empty NO_COLOR counts as not set; only a value with text switches colour off.
    ScopedEnv env("NO_COLOR", "");
    EXPECT_TRUE(console_colour_allowed());
  }
  {
    ScopedEnv env("NO_COLOR", nullptr);
    EXPECT_TRUE(console_colour_allowed());
  }
}

// The unit is chosen first and the decimals follow from it: 45,678,000 ns is 45.678 ms, shown as
// 45.7ms. Zero is written with two decimals, but 812 as a whole number.
TEST(LogLine, SpanTimesUseThreeSignificantDigits) {
  EXPECT_EQ("0.00ns", format_span_time(0));
  EXPECT_EQ("812ns", format_span_time(812));
  EXPECT_EQ("1.23µs", format_span_time(1234));
  EXPECT_EQ("45.7ms", format_span_time(45'678'000));
  EXPECT_EQ("2.50s", format_span_time(2'500'000'000));
}

TEST(LogLine, TimestampHasMillisecondsAndNoZone) {
  // The count ends in 123 milliseconds, which the pattern requires after the seconds; the date
  // itself is left open.
  const std::string s = format_timestamp(system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123)));
  EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.123)"))) << s;
}

}  // namespace
}  // namespace quillora::logging
