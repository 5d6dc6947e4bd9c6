/*
 * Checks the background log queue through a sink that copies each batch into a vector. Lines are
 * pushed by the test and handed to the sink in batches. The vector is read only after the writer's
 * scope has ended, when the sink no longer runs.
 */
#include "logging/async_writer.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace quillora::logging {
namespace {

QueuedLine line(int n) { return {std::to_string(n), {}, {}}; }

TEST(AsyncWriter, WritesEverythingQueuedInOrderBeforeStopping) {
  std::vector<std::string> seen;
  {
    AsyncWriter writer(100, [&](std::vector<QueuedLine>& batch) {
      for (auto& l : batch) seen.push_back(l.file_line);
    });
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(writer.push(line(i)));
  }
  ASSERT_EQ(50u, seen.size());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(std::to_string(i), seen[i]);
}

TEST(AsyncWriter, DropsTheNewestLinesWhenFullInsteadOfWaiting) {
  constexpr size_t kCapacity = 4;
  std::promise<void> sink_entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> seen;
  bool first = true;
  size_t dropped = 0;
  {
    AsyncWriter writer(kCapacity, [&](std::vector<QueuedLine>& batch) {
      for (auto& l : batch) seen.push_back(l.file_line);
      if (first) {
        first = false;
        // A promise can be set only once, so the flag limits this to the first batch.
        sink_entered.set_value();
        released.wait();  // a disk that does not keep up
      }
    });
    ASSERT_TRUE(writer.push(line(0)));
    sink_entered.get_future().wait();  // line 0 is out of the queue, the writer is stuck
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(writer.push(line(i))) << i;
    for (int i = 5; i <= 7; ++i) EXPECT_FALSE(writer.push(line(i))) << i;
    dropped = writer.dropped();
    // Must come before the scope ends, or the writer could never finish its queue.
    release.set_value();
  }
  EXPECT_EQ(3u, dropped);
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "4"}), seen);
}

}  // namespace
}  // namespace quillora::logging
