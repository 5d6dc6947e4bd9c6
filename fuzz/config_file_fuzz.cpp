// Any bytes, found in the config file: a config or a refusal, never a crash;
// a config read back from its own written form is the same config.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "services/app/app_config/app_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ac = quillora::services::app_config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The loader refuses text that is not UTF-8 before it parses.
  if (!quillora::platform::is_valid_utf8(text)) return 0;
  auto config = ac::parse_config(text);
  if (!config.ok()) return 0;
  (void)config->retention();
  auto written = ac::serialize_config(*config);
  if (!written.ok()) return 0;
  auto again = ac::parse_config(*written);
  if (!again.ok()) std::abort();
  auto rewritten = ac::serialize_config(*again);
  if (!rewritten.ok() || *rewritten != *written) std::abort();
  return 0;
}
