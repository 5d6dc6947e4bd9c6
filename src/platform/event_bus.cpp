/*
 * Hands each emitted event to the current listeners, one after another in order of subscription,
 * on the caller's thread.
 */
#include "platform/event_bus.h"

#include <vector>

namespace quillora::platform {

std::uint64_t EventBus::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void EventBus::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void EventBus::emit(const std::string& event, const nlohmann::json& payload) {
  // Calling from a copy lets a listener subscribe or unsubscribe without deadlock; one removed
  // meanwhile may still get this event.
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, l] : listeners_) copy.push_back(l);
  }
  for (auto& l : copy) {
    try {
      l(event, payload);
    } catch (...) {
      // A failing listener must not keep the event from the others.
    }
  }
}

}  // namespace quillora::platform
