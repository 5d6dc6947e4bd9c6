// Any bytes, read as a SimpleFIN download's body: a document or one parse
// error, never a crash, however deep or long the JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/bank/simplefin/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)quillora::services::simplefin::parse_account_set(body);
  return 0;
}
