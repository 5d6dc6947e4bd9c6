// Helpers for calling the dispatcher in tests and collecting the answer.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "platform/ipc.h"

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

}  // namespace quillora::testing
