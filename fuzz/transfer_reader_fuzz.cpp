// Any bytes, read as the transfer import reads a file: a document or a
// refusal, never a crash; a document read back from its own encoding gives
// the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text.h"
#include "services/export/transfer_file/transfer_json.h"
#include "services/export/transfer_file/transfer_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tf = quillora::services::transfer_file;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!quillora::platform::is_valid_utf8(text)) return 0;
  auto decoded = tf::decode_transfer_file(text);
  if (!decoded.ok()) return 0;
  const std::string once = tf::encode_transfer_file(decoded.value());
  auto again = tf::decode_transfer_file(once);
  if (!again.ok() || tf::encode_transfer_file(again.value()) != once) std::abort();
  return 0;
}
