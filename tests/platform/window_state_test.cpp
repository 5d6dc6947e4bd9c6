#include "platform/window_state.h"

#include <fstream>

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
  ASSERT_TRUE(save_window_state(dir.path(), "other", {0, 0, 5, 5, false, false, true}));
  auto back = load_window_state(dir.path(), "main");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 10);
  EXPECT_EQ(back->width, 1400);
  EXPECT_TRUE(back->maximized);
  EXPECT_TRUE(load_window_state(dir.path(), "other")->fullscreen);
  std::ofstream(dir / kWindowStateFile) << "{\"main\": {\"x\": 1";
  EXPECT_FALSE(load_window_state(dir.path(), "main"));
  std::ofstream(dir / kWindowStateFile) << R"({"main": {"x": 1, "y": 2, "width": 0, "height": 9}})";
  EXPECT_FALSE(load_window_state(dir.path(), "main"));
}

TEST(SingleInstanceTest, ASecondStartSignalsTheFirst) {
  quillora::testing::TempDir dir;
  std::atomic<int> signals{0};
  auto first = SingleInstance::acquire(dir.path(), [&] { ++signals; });
  ASSERT_TRUE(first->primary());
  auto second = SingleInstance::acquire(dir.path(), {});
  EXPECT_FALSE(second->primary());
  for (int i = 0; i < 100 && signals == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(signals, 1);
  first.reset();
  auto third = SingleInstance::acquire(dir.path(), {});
  EXPECT_TRUE(third->primary());
}

}  // namespace
}  // namespace quillora::platform
