#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace quillora::platform {
namespace {

// Stands in for a UI loop: a turn runs what was posted to it, else blocks until woken.
class FakeLoop {
 public:
  void post(std::function<void()> job) {
    std::scoped_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }
  void wake() {
    std::scoped_lock lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void turn() {
    std::vector<std::function<void()>> jobs;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return woken_ || !jobs_.empty(); });
      woken_ = false;
      jobs.swap(jobs_);
    }
    ++turns;
    for (auto& j : jobs) j();
  }
  int turns = 0;  // only the waiting thread touches it

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> jobs_;
  bool woken_ = false;
};

TEST(TaskRuntime, AServingWaitReturnsOnlyOnceATaskThatNeedsTheLoopHasEnded) {
  TaskRuntime runtime;
  FakeLoop loop;
  std::atomic<bool> ended{false};
  // The task asks the loop a question and waits for the answer, as a window call that
  // needs the UI thread does; a plain wait_idle() on that thread would never return.
  runtime.spawn([&] {
    std::promise<int> answer;
    loop.post([&] { answer.set_value(42); });
    EXPECT_EQ(answer.get_future().get(), 42);
    ended = true;
  });
  runtime.wait_idle_serving([&] { loop.turn(); }, [&] { loop.wake(); });
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(runtime.running(), 0u);
  EXPECT_GE(loop.turns, 1);
}

TEST(TaskRuntime, AServingWaitWithNothingRunningReturnsWithoutATurn) {
  TaskRuntime runtime;
  int turns = 0;
  runtime.wait_idle_serving([&] { ++turns; }, [] {});
  EXPECT_EQ(turns, 0);
}

TEST(TaskRuntime, TasksStartedByTasksAreWaitedForToo) {
  TaskRuntime runtime;
  FakeLoop loop;
  std::atomic<int> ended{0};
  runtime.spawn([&] {
    std::promise<void> go;
    loop.post([&] { go.set_value(); });
    go.get_future().get();
    runtime.spawn([&] {
      std::promise<void> again;
      loop.post([&] { again.set_value(); });
      again.get_future().get();
      ++ended;
    });
    ++ended;
  });
  runtime.wait_idle_serving([&] { loop.turn(); }, [&] { loop.wake(); });
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(runtime.running(), 0u);
}

TEST(TaskRuntime, TheWakeIsForgottenWhenTheServingWaitReturns) {
  TaskRuntime runtime;
  FakeLoop loop;
  runtime.spawn([&] {
    std::promise<void> go;
    loop.post([&] { go.set_value(); });
    go.get_future().get();
  });
  std::atomic<int> wakes{0};
  runtime.wait_idle_serving([&] { loop.turn(); }, [&] {
    ++wakes;
    loop.wake();
  });
  const int after_wait = wakes.load();
  // A later task ends long after the waiter (and what its wake borrows) may be gone.
  runtime.spawn([] {});
  runtime.wait_idle();
  EXPECT_EQ(wakes.load(), after_wait);
}

TEST(TaskRuntime, DestroyingTheRuntimeWaitsForItsTasks) {
  std::atomic<bool> ended{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    TaskRuntime runtime;
    runtime.spawn([&ended, released] {
      released.wait();
      ended = true;
    });
    EXPECT_EQ(runtime.running(), 1u);
    release.set_value();
  }
  EXPECT_TRUE(ended.load());
}

TEST(JsonQuote, EscapesAsciiAndReplacesEachBadByte) {
  const std::string r = "\xEF\xBF\xBD";
  static const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\0\x1F\x7F", 3), "\"\\u0000\\u001f\x7F\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""},
      {"caf\xE9", "\"caf" + r + "\""},
      {"\xE2\x82" "A", "\"" + r + r + "A\""},                  // cut short: one per byte
      {"\xC0\xAF", "\"" + r + r + "\""},                       // overlong
      {"\xED\xA0\x80", "\"" + r + r + r + "\""},               // surrogate
      {"\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},       // past U+10FFFF
      {"\xF5\x80\"", "\"" + r + r + "\\\"\""},
      {"a\x80\xBF" "b", "\"a" + r + r + "b\""},                // lone continuation bytes
      {"\xF0\x9F\x98", "\"" + r + r + r + "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quillora::platform
