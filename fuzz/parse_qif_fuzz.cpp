// Any bytes, read as the QIF preview reads a file: accounts or a refusal,
// never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/import/import_text/import_text.h"
#include "services/import/qif_parser/qif_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quillora::services::import_text::decode_file_bytes(std::span(data, size));
  (void)quillora::services::qif_parser::parse_qif(quillora::services::import_text::drop_byte_order_mark(text));
  return 0;
}
