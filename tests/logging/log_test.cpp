#include "logging/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "logging/log_line.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::logging {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

static_assert(is_field_kind_v<int64_t> && is_field_kind_v<size_t&> && is_field_kind_v<const bool&>);
static_assert(is_field_kind_v<fs::path> && is_field_kind_v<AppError> && is_field_kind_v<std::error_code>);
static_assert(is_field_kind_v<std::chrono::milliseconds> && is_field_kind_v<SafeText<StepTag>>);
static_assert(!is_field_kind_v<std::string> && !is_field_kind_v<const char*> &&
              !is_field_kind_v<std::string_view>);
static_assert(!is_field_kind_v<double> && !is_field_kind_v<char> && !is_field_kind_v<const char (&)[4]>);

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

using testing::ScopedEnv;

// Logging installed into a temp folder with a fixed clock and the console
// lines captured.
class LoggingTest : public ::testing::Test {
 protected:
  Result<LoggingGuard> start(ConsoleStream console = ConsoleStream::kNone) {
    LoggingOptions o;
    o.console = console;
    o.clock = [] { return system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15}) +
                          std::chrono::hours(10); };
    o.console_sink = [this](std::string_view l) {
      std::scoped_lock lock(mutex_);
      console_.emplace_back(l);
    };
    return init_logging(dir_ / "data" / "logs", std::move(o));
  }
  fs::path log_file() const { return dir_ / "data" / "logs" / "quillora.log.2026-12-15"; }

  testing::TempDir dir_;
  ScopedEnv no_filter_{kFilterEnvVar, nullptr};
  std::mutex mutex_;
  std::vector<std::string> console_;
};

bool any_contains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(LoggingTest, FirstLineAnnouncesTheLogFolderAndVersion) {
  {
    auto guard = start();
    ASSERT_TRUE(guard.ok()) << guard.error().display();
  }
  const auto lines = read_lines(log_file());
  ASSERT_EQ(1u, lines.size());
  const std::regex expected(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}  INFO quillora_lib::logging: Quillora logging initialized log_dir=)" +
      std::regex_replace((dir_ / "data" / "logs").native(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      " version=1\\.21\\.2");
  EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
}

TEST_F(LoggingTest, FileAndConsoleApplyTheirOwnFilters) {
  {
    auto guard = start();
    ASSERT_TRUE(guard.ok());
    debug("quillora_lib::db", "own debug {}", 1);
    info("quillora_lib::db", "own info {}", 2);
    trace("quillora_lib::db", "own trace");
    info("frontend", "other info");
    warn("frontend", "other warn");
  }
  const auto file = read_lines(log_file());
  EXPECT_TRUE(any_contains(file, "own debug 1"));
  EXPECT_TRUE(any_contains(file, "own info 2"));
  EXPECT_FALSE(any_contains(file, "own trace"));
  EXPECT_FALSE(any_contains(file, "other info"));
  EXPECT_TRUE(any_contains(file, " WARN frontend: other warn"));
  EXPECT_FALSE(any_contains(console_, "own debug"));
  EXPECT_TRUE(any_contains(console_, "own info 2"));
  EXPECT_FALSE(any_contains(console_, "other info"));
  EXPECT_TRUE(any_contains(console_, "other warn"));
  for (const auto& l : file) EXPECT_EQ(std::string::npos, l.find('\x1b')) << l;
}

TEST_F(LoggingTest, ValidFilterVariableReplacesTheFileDefaultInvalidOneIsIgnored) {
  {
    ScopedEnv env(kFilterEnvVar, "quillora_lib=warn,info");
    auto guard = start();
    ASSERT_TRUE(guard.ok());
    debug("quillora_lib::db", "own debug");
    info("frontend", "other info");
  }
  auto file = read_lines(log_file());
  EXPECT_FALSE(any_contains(file, "own debug"));
  EXPECT_TRUE(any_contains(file, "other info"));
  EXPECT_FALSE(any_contains(file, "Quillora logging initialized"));  // quillora_lib at warn

  fs::remove(log_file());
  {
    ScopedEnv env(kFilterEnvVar, "quillora_lib=chatty");
    auto guard = start();
    ASSERT_TRUE(guard.ok());
    debug("quillora_lib::db", "own debug");
  }
  file = read_lines(log_file());
  EXPECT_TRUE(any_contains(file, "own debug"));
}

TEST_F(LoggingTest, SpansTagEventsAndLogTheirCloseWithTiming) {
  {
    auto guard = start();
    ASSERT_TRUE(guard.ok());
    {
      Span outer("unlock_database", "quillora_lib::commands::app");
      Span inner("migrate");
      info("quillora_lib::db", "Migration applied name={}", step("0007_budgets"));
    }
    info("quillora_lib::db", "after");
  }
  const auto file = read_lines(log_file());
  EXPECT_TRUE(any_contains(file, " INFO unlock_database:migrate: quillora_lib::db: Migration applied name=0007_budgets"));
  EXPECT_TRUE(any_contains(file, "unlock_database:migrate: quillora_lib: close time.busy="));
  const std::regex close_line(R"(.* INFO unlock_database: quillora_lib::commands::app: close time\.busy=[0-9.]+(ns|µs|ms|s) time\.idle=0\.00ns)");
  EXPECT_TRUE(std::any_of(file.begin(), file.end(), [&](const auto& l) { return std::regex_match(l, close_line); }));
  EXPECT_TRUE(any_contains(file, " INFO quillora_lib::db: after"));
}

TEST_F(LoggingTest, OnlyOneInstallationAtATimeAndNothingRecordedWithout) {
  info("quillora_lib", "before");  // no outputs: dropped, no crash
  auto first = start();
  ASSERT_TRUE(first.ok());
  auto second = start();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ("Internal error: Logging is already initialized", second.error().display());
}

TEST_F(LoggingTest, FailsWhenTheLogFolderCannotBeCreated) {
  std::ofstream(dir_ / "data") << "a file where the folder should be";
  auto guard = start();
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(error::ErrorKind::kIo, guard.error().kind());
}

TEST(LogLine, ColourOnlyWhenAskedAndNoColorEmptyKeepsIt) {
  const std::string a = "a";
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
    ScopedEnv env("NO_COLOR", "");
    EXPECT_TRUE(console_colour_allowed());
  }
  {
    ScopedEnv env("NO_COLOR", nullptr);
    EXPECT_TRUE(console_colour_allowed());
  }
}

TEST(LogLine, SpanTimesUseThreeSignificantDigits) {
  EXPECT_EQ("0.00ns", format_span_time(0));
  EXPECT_EQ("812ns", format_span_time(812));
  EXPECT_EQ("1.23µs", format_span_time(1234));
  EXPECT_EQ("45.7ms", format_span_time(45'678'000));
  EXPECT_EQ("2.50s", format_span_time(2'500'000'000));
}

TEST(LogLine, TimestampHasMillisecondsAndNoZone) {
  const std::string s = format_timestamp(system_clock::time_point(std::chrono::milliseconds(1'765'000'000'123)));
  EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.123)"))) << s;
}

}  // namespace
}  // namespace quillora::logging
