/*
 * Exercises the daily log files on disk: their names, the sweep of old ones and the change of file
 * at midnight UTC. Times are passed in as values, so no test depends on the real clock. Each test
 * works in its own temporary folder, fills it with dated files where it needs them, and then
 * judges the result by the listing or the contents.
 */
#include "logging/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>


#include "logging/log.h"
#include "support/temp_dir.h"

namespace quillora::logging {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  return std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours(hh) + std::chrono::minutes(mm) +
         std::chrono::seconds(ss);
}

// Truncates an existing file. The fixed content lets a later read tell appending from overwriting.
void touch(const fs::path& p) { std::ofstream(p) << "old\n"; }

std::string read(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates `n` daily files for consecutive days starting 2026-10-01.
void make_daily_files(const fs::path& dir, int n) {
  // Adding days to a time point crosses month ends: file 31 is named for 2026-11-01.
  for (int i = 0; i < n; ++i) touch(dir / daily_log_name(utc(2026, 10, 1) + std::chrono::days(i)));
}

TEST(DailyLogName, UsesTheUtcDate) {
  EXPECT_EQ("quillora.log.2026-12-15", daily_log_name(utc(2026, 12, 15)));
  EXPECT_EQ("quillora.log.2026-12-15", daily_log_name(utc(2026, 12, 15, 23, 59, 59)));
  EXPECT_EQ("quillora.log.2027-01-01", daily_log_name(utc(2027, 1, 1, 0, 0, 0)));
}

// The sweep leaves one place below the limit for the file about to be opened, which is why 30
// files go down to 29 while 29 stay untouched.
TEST(SweepLogFiles, KeepsTwentyNineOfThirtyOrMoreOldestByNameDate) {
  const struct {
    int present;
    int left;
  } cases[] = {{0, 0}, {29, 29}, {30, 29}, {35, 29}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    make_daily_files(dir.path(), c.present);
    touch(dir / "quillora.log");              // not of the pattern
    touch(dir / "quillora.log.2026-1-01");    // not of the pattern
    touch(dir / "simplefin-debug.json");
    sweep_log_files(dir.path(), kMaxLogFiles);
    const auto files = list_log_files(dir.path());
    ASSERT_EQ(static_cast<size_t>(c.left), files.size()) << c.present;
    // With 35 files, six go, and the oldest one kept is that of 2026-10-07.
    if (c.present > c.left) {
      // The newest survive: the first kept is the (present - 29)th day.
      EXPECT_EQ(daily_log_name(utc(2026, 10, 1) + std::chrono::days(c.present - 29)),
                files.front().filename().native());
    }
    EXPECT_TRUE(fs::exists(dir / "quillora.log"));
    EXPECT_TRUE(fs::exists(dir / "quillora.log.2026-1-01"));
    EXPECT_TRUE(fs::exists(dir / "simplefin-debug.json"));
  }
}

TEST(DailyLogFile, OpeningSweepsFirstThenAppendsToTodaysFile) {
  testing::TempDir dir;
  make_daily_files(dir.path(), 30);
  const auto today = utc(2026, 12, 15, 9);
  touch(dir / daily_log_name(today));  // an earlier run today: 31 files
  {
    DailyLogFile file(dir.path(), kMaxLogFiles);
    ASSERT_TRUE(file.open(today).ok());
    file.write("second run", today);
  }
  // Today's file has the newest date, so it survives the sweep and is reopened; the count stays at
  // 29 instead of rising to 30.
  EXPECT_EQ(29u, list_log_files(dir.path()).size());
  EXPECT_EQ("old\nsecond run\n", read(dir / "quillora.log.2026-12-15"));
}

TEST(DailyLogFile, RollsOverAtMidnightUtcAndNeverBack) {
  testing::TempDir dir;
  DailyLogFile file(dir.path(), kMaxLogFiles);
  ASSERT_TRUE(file.open(utc(2026, 12, 15, 23, 59, 59)).ok());
  file.write("before", utc(2026, 12, 15, 23, 59, 59));
  file.write("after", utc(2026, 12, 16, 0, 0, 0));
  // Carries a time from the day before, yet must land in the file of the 16th, since the earlier
  // file is not opened again.
  file.write("late straggler", utc(2026, 12, 15, 23, 59, 59));
  // The object still lives while the files are read, so its output has to be flushed first.
  file.flush();
  EXPECT_EQ("before\n", read(dir / "quillora.log.2026-12-15"));
  EXPECT_EQ("after\nlate straggler\n", read(dir / "quillora.log.2026-12-16"));
  EXPECT_EQ(dir / "quillora.log.2026-12-16", file.current_path());
}

TEST(DailyLogFile, RollOverSweepsBeforeOpeningTheNewDay) {
  testing::TempDir dir;
  make_daily_files(dir.path(), 29);  // 2026-10-01 .. 2026-10-29
  DailyLogFile file(dir.path(), kMaxLogFiles);
  ASSERT_TRUE(file.open(utc(2026, 10, 30)).ok());  // 30 files now
  // Opening found 29 files and removed none. This write finds 30, drops 2026-10-01 and then
  // creates the file of the 31st.
  file.write("x", utc(2026, 10, 31));
  const auto files = list_log_files(dir.path());
  ASSERT_EQ(30u, files.size());  // 29 kept + the new day
  EXPECT_EQ("quillora.log.2026-10-02", files.front().filename().native());
}

// Opening does not create a missing folder; the system's error comes back in the result.
TEST(DailyLogFile, OpenFailsWithTheSystemsText) {
  testing::TempDir dir;
  DailyLogFile file(dir / "missing", kMaxLogFiles);
  const Result<void> r = file.open(utc(2026, 12, 15));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("IO error: No such file or directory", r.error().display());
}

}  // namespace
}  // namespace quillora::logging
