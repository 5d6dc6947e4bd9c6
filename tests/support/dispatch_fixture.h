// Named commands called the way a host calls them: a Call with a JSON
// payload and a resolver that keeps the answer, handed to the Dispatcher.
// Asynchronous commands go to a queue that runs before the answer is read,
// so a call returns with its answer either way.
//
//   CommandCaller commands{&state};
//   EXPECT_EQ(commands.call("get_account", R"({"id":3})").error(), "Not found: Account 3 not found");
//   json accounts = commands.ok("list_accounts");
//
// DispatchTest puts one over an AppLedgerTest, in a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "platform/ipc.h"
#include "support/app_ledger_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::testing {

struct Answer {
  bool ok = false;
  std::string json;  // result text, or the JSON string of the error
  // The error text itself (the JSON string decoded), empty when ok.
  std::string error() const { return ok ? std::string() : nlohmann::json::parse(json).get<std::string>(); }
};

// A call whose answer can be awaited.
struct PendingCall {
  platform::Call call;
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();
};

inline PendingCall make_call(std::string name, const std::string& payload_json) {
  PendingCall pc;
  pc.call.name = std::move(name);
  std::string err;
  auto payload = platform::parse_payload_json(payload_json, &err);
  if (!payload) throw std::runtime_error("bad test payload: " + err);
  pc.call.payload = std::move(*payload);
  auto promise = pc.promise;
  pc.call.resolver = platform::Resolver([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
  return pc;
}

// A runtime that queues tasks until run_all() is called.
class DeferredRuntime : public platform::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { queue_.push_back(std::move(task)); }
  void run_all() {
    while (!queue_.empty()) {
      auto t = std::move(queue_.front());
      queue_.pop_front();
      t();
    }
  }
  std::size_t queued() const { return queue_.size(); }

 private:
  std::deque<std::function<void()>> queue_;
};

// A dispatcher over `state` (null only for the state-missing answer) and a
// deferred runtime. The payload is sent as written: a text keeps its key
// order, repeats and array forms; a json value is sent as its dump.
class CommandCaller {
 public:
  explicit CommandCaller(state::AppState* state) : dispatcher_(state, &runtime_) {}
  CommandCaller(const CommandCaller&) = delete;
  CommandCaller& operator=(const CommandCaller&) = delete;

  Answer call(std::string_view name, const std::string& payload) {
    auto pc = make_call(std::string(name), payload);
    auto answer = std::move(pc.future);
    EXPECT_TRUE(dispatcher_.dispatch(std::move(pc.call))) << name << " is not a command";
    runtime_.run_all();
    return answer.get();
  }
  Answer call(std::string_view name, const char* payload = "{}") { return call(name, std::string(payload)); }
  Answer call(std::string_view name, const nlohmann::json& args) { return call(name, args.dump()); }

  // The parsed answer of a call that must succeed (null, and a failure, otherwise).
  nlohmann::json ok(std::string_view name, const char* payload = "{}") { return parsed(name, call(name, payload)); }
  nlohmann::json ok(std::string_view name, const std::string& payload) { return parsed(name, call(name, payload)); }
  nlohmann::json ok(std::string_view name, const nlohmann::json& args) { return parsed(name, call(name, args)); }

  const commands::Dispatcher& dispatcher() const { return dispatcher_; }

 private:
  static nlohmann::json parsed(std::string_view name, const Answer& a) {
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return a.ok ? nlohmann::json::parse(a.json) : nlohmann::json();
  }

  DeferredRuntime runtime_;
  commands::Dispatcher dispatcher_;
};

// An AppLedgerTest whose state answers named commands; bodies that write
// settings files write them in a data folder of the test's own.
class DispatchTest : public AppLedgerTest {
 protected:
  explicit DispatchTest(LedgerAtStart at_start = LedgerAtStart::kOpen) : AppLedgerTest(at_start) {}

  Answer call(std::string_view name, const char* payload = "{}") { return commands_.call(name, payload); }
  Answer call(std::string_view name, const std::string& payload) { return commands_.call(name, payload); }
  Answer call(std::string_view name, const nlohmann::json& args) { return commands_.call(name, args); }
  nlohmann::json ok(std::string_view name, const char* payload = "{}") { return commands_.ok(name, payload); }
  nlohmann::json ok(std::string_view name, const std::string& payload) { return commands_.ok(name, payload); }
  nlohmann::json ok(std::string_view name, const nlohmann::json& args) { return commands_.ok(name, args); }

  TempDir data_dir_;
  ScopedEnv data_env_{"QUILLORA_DATA_DIR", data_dir_.path().c_str()};
  CommandCaller commands_{&state()};
};

}  // namespace quillora::testing
