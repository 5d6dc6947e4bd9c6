/*
 * Covers two things kept in the data folder: window states stored by label in one JSON file, and
 * the lock that lets one instance be primary. Damaged or unusable state loads as no state, so a
 * window can open with its defaults. Saving goes through a temporary name beside the file.
 */
#include "platform/window_state.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace quillora::platform {
namespace {

TEST(WindowStateTest, RoundTripsPerLabelAndIgnoresDamage) {
  quillora::testing::TempDir dir;
  EXPECT_FALSE(load_window_state(dir.path(), "main"));
  WindowState s{10, 20, 1400, 900, true, true, false};
  ASSERT_TRUE(save_window_state(dir.path(), "main", s));
  // A second label shares the file, so saving it must keep the entry of the first.
  ASSERT_TRUE(save_window_state(dir.path(), "other", {0, 0, 5, 5, false, false, true}));
  auto back = load_window_state(dir.path(), "main");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 10);
  EXPECT_EQ(back->width, 1400);
  EXPECT_TRUE(back->maximized);
  EXPECT_TRUE(load_window_state(dir.path(), "other")->fullscreen);
  // Cut off in the middle, as after a broken write.
  std::ofstream(dir / kWindowStateFile) << "{\"main\": {\"x\": 1";
  EXPECT_FALSE(load_window_state(dir.path(), "main"));
  // Valid JSON, but a width of 0 cannot describe a window, so the entry is dropped.
  std::ofstream(dir / kWindowStateFile) << R"({"main": {"x": 1, "y": 2, "width": 0, "height": 9}})";
  EXPECT_FALSE(load_window_state(dir.path(), "main"));
}

TEST(WindowStateTest, SavingNeverWritesThroughALinkAtTheTemporaryName) {
  quillora::testing::TempDir dir;
  std::ofstream(dir / "elsewhere") << "elsewhere";
  // Opening the temporary name for writing as it stands would follow this link and overwrite
  // "elsewhere".
  std::filesystem::create_symlink(dir / "elsewhere", dir / (std::string(kWindowStateFile) + ".tmp"));
  ASSERT_TRUE(save_window_state(dir.path(), "main", {1, 2, 3, 4, false, true, false}));
  EXPECT_EQ(load_window_state(dir.path(), "main")->width, 3);
  std::ifstream in(dir / "elsewhere");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "elsewhere");
  EXPECT_FALSE(std::filesystem::exists(dir / (std::string(kWindowStateFile) + ".tmp")));

  // A folder where the file goes refuses the save and keeps its contents.
  const std::filesystem::path blocked = dir / "blocked";
  // The non-empty folder cannot be replaced by a file, so the final step of the save must fail.
  std::filesystem::create_directories(blocked / kWindowStateFile / "inside");
  auto refused = save_window_state(blocked, "main", {1, 2, 3, 4, false, true, false});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "IO error: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(blocked / kWindowStateFile / "inside"));
}

TEST(SingleInstanceTest, ASecondStartSignalsTheFirst) {
  quillora::testing::TempDir dir;
  std::atomic<int> signals{0};
  auto first = SingleInstance::acquire(dir.path(), [&] { ++signals; });
  ASSERT_TRUE(first->primary());
  auto second = SingleInstance::acquire(dir.path(), {});
  EXPECT_FALSE(second->primary());
  // The signal arrives on another thread, so the test polls for at most about a second (100 waits
  // of 10 ms).
  for (int i = 0; i < 100 && signals == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(signals, 1);
  // Destroying the primary frees the place; without this the third start would be secondary too.
  first.reset();
  auto third = SingleInstance::acquire(dir.path(), {});
  EXPECT_TRUE(third->primary());
}

}  // namespace
}  // namespace quillora::platform
