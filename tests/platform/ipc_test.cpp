#include "platform/ipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"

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

// A failed command answers with its error's display text as one JSON string.
TEST(Resolver, RejectsWithTheErrorTextAsOneJsonString) {
  static const struct {
    AppError error;
    const char* text;
  } cases[] = {
      {AppError::validation("say \"hi\"\nthen \\ leave"), "Validation error: say \"hi\"\nthen \\ leave"},
      {AppError::message(""), ""},
  };
  for (const auto& c : cases) {
    std::optional<std::pair<bool, std::string>> delivered;
    Resolver resolver([&](bool ok, std::string json) { delivered.emplace(ok, std::move(json)); });
    ASSERT_TRUE(resolver.reject_message(c.error.display())) << c.text;
    ASSERT_TRUE(delivered.has_value()) << c.text;
    EXPECT_FALSE(delivered->first);
    const Json j = Json::parse(delivered->second);
    ASSERT_TRUE(j.is_string()) << delivered->second;
    EXPECT_EQ(j.get<std::string>(), c.text);
  }
}

// Objects of strings are read by a reader of their own; what it reads must be what the
// general reader gives, and what it refuses is left to that reader's result and error.
TEST(PayloadJson, ObjectsOfStringsReadAsTheGeneralReaderReadsThem) {
  const std::string long_text(3 << 20, 'x');
  static const std::string cases[] = {
      R"({})",
      " \t\r\n{ \"path\" : \"/tmp/a.csv\" ,\n\"content\":\"\" } \n",
      R"({"content":"Date,Payee\r\n2024-01-02,\"Caf\u00e9, \\\"Le\\\"\"\r\n","path":"C:\\out\/a.csv"})",
      R"({"a":"\b\f\n\r\t\/\\\"\u0000\u001F\u20AC\ud83d\ude00\uDBFF\uDFFF"})",
      "{\"a\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"}",
      "{\"content\":\"" + long_text + "\\r\\n" + long_text + "\"}",
      // Refused by the general reader too.
      R"({"a":"\ud83d"})", R"({"a":"\ude00"})", R"({"a":"\ud83d\u0041"})", R"({"a":"\x"})", R"({"a":"\u12G4"})",
      "{\"a\":\"tab\tinside\"}", "{\"a\":\"caf\xE9\"}", "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\xC0\xAF\"}",
      R"({"a":"open)", R"({"a":"x",})", R"({"a" "x"})", R"({"a":"x"} {})", R"({"a":"x"}])", R"({,})", "",
      // Read by the general reader alone: other values, a byte-order mark, a repeated key.
      R"({"a":"x","n":1,"b":[0,255],"o":{"k":null},"t":true})", "\xEF\xBB\xBF{\"a\":\"x\"}", R"({"a":"x","a":"y"})",
      R"(["x"])", R"("x")",
  };
  for (const std::string& text : cases) {
    const std::string shown = text.substr(0, 80);
    std::string error;
    const std::optional<Payload> read = parse_payload_json(text, &error);
    Json expected;
    std::string expected_error;
    try {
      expected = Json::parse(text);
    } catch (const Json::parse_error& e) {
      expected_error = e.what();
    }
    if (!expected_error.empty()) {
      EXPECT_FALSE(read.has_value()) << shown;
      EXPECT_EQ(error, expected_error) << shown;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << shown << ": " << error;
    if (text.find("[0,255]") == std::string::npos) {
      EXPECT_EQ(read->value, expected) << shown;
    }
    EXPECT_FALSE(read->raw_bytes);
    EXPECT_EQ(read->repeated_keys.empty(), text.find(R"("a":"y")") == std::string::npos) << shown;
  }
}

// With record texts asked for, an array made only of objects keeps each element as
// its compact JSON text; each text reads back as the element, with its repeated
// keys. Any other array is read as a tree, also one whose objects come first.
TEST(PayloadJson, ArraysOfObjectsKeepTheirElementsAsTexts) {
  const std::string text =
      R"({"rows":[ {"a" : 1.50, "b":"x\n\"y\"", "c":[{"d":null},[true,false]], "e":{}}, {"a":-7,"a":2e3} ],)"
      R"("mixed":[{"a":1},2,{"a":"b"}],"bytes":[1,2],"empty":[],"nested":{"rows":[{}]}})";
  std::string error;
  const std::optional<Payload> read = parse_payload_json(text, &error, true);
  ASSERT_TRUE(read.has_value()) << error;
  const Json& v = read->value;
  ASSERT_TRUE(is_record_texts(v["rows"]));
  const std::vector<std::string_view> rows = record_texts(v["rows"]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], R"({"a":1.50,"b":"x\n\"y\"","c":[{"d":null},[true,false]],"e":{}})");
  EXPECT_EQ(rows[1], R"({"a":-7,"a":2e3})");
  EXPECT_EQ(Json::parse(rows[0]), Json::parse(text)["rows"][0]);
  const std::optional<Payload> second = parse_payload_json(rows[1], &error);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->key_repeated(second->value, "a"));
  EXPECT_EQ(v["mixed"], Json::parse(R"([{"a":1},2,{"a":"b"}])"));
  EXPECT_TRUE(v["bytes"].is_binary());
  EXPECT_FALSE(is_record_texts(v["bytes"]));
  EXPECT_EQ(v["empty"], Json::array());
  EXPECT_TRUE(is_record_texts(v["nested"]["rows"]));
  // Not asked for: the plain tree.
  EXPECT_EQ(parse_payload_json(text, &error)->value["rows"], Json::parse(text)["rows"]);
  // A repeated key of an object inside a mixed array is still noted.
  const std::optional<Payload> mixed = parse_payload_json(R"({"m":[{"k":1,"k":2},3]})", &error, true);
  ASSERT_TRUE(mixed.has_value());
  EXPECT_TRUE(mixed->key_repeated(mixed->value["m"][0], "k"));
}

}  // namespace
}  // namespace quillora::platform
