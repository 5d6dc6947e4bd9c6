// Any bytes, read as the CSV preview reads a file: rows or a whole-file
// refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "services/import/csv_parser/csv_parser.h"
#include "services/import/import_text/import_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quillora::services::import_text::decode_file_bytes(std::span(data, size));
  (void)quillora::services::csv_parser::parse_csv(text);
  return 0;
}
