// Any bytes, read as the OFX preview reads a file: a statement or one of the
// four whole-file refusals, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/import/import_text/import_text.h"
#include "services/import/ofx/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quillora::services::import_text::decode_file_bytes(std::span(data, size));
  (void)quillora::services::ofx::parse_ofx(text);
  return 0;
}
