// Events from the backend to the page ("zoom-factor-changed", "window-resized"). Hosts
// subscribe and forward each event to the page's event stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace quillora::platform {

class EventBus {
 public:
  using Listener = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  // Returns an id for unsubscribe(). Listeners run on the emitting thread and must not block.
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);
  // Delivers to every listener; a listener that throws is skipped.
  void emit(const std::string& event, const nlohmann::json& payload);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace quillora::platform
