#include "logging/log.h"

#include <chrono>

namespace quillora::logging {

// Until the file and console outputs are installed, events are dropped.
void emit(Level, std::string_view, std::string) {}

Span::Span(std::string name)
    : name_(std::move(name)),
      started_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) {}

Span::~Span() = default;

}  // namespace quillora::logging
