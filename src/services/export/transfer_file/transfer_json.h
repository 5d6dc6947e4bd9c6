// The transfer file's JSON encoding: compact, every key of every record in
// description order, no white space, texts escaped as the format fixes
// (quotation mark, reverse solidus, \b \t \n \f \r, other controls as \u00xx,
// everything else as its own bytes), integers in plain decimal, doubles as the
// shortest text that reads back to the same value in the format's layout
// (12.0, 0.00001, 1e-6, 1.5e-6, 1e+16), a value that is not finite as null.
// Encoding cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/export/transfer_file/transfer_file.h"

namespace quillora::services::transfer_file {

// Appends `value` as the format writes an integer.
void append_int(std::string& out, std::int64_t value);
// Appends `value` as the format writes a double.
void append_double(std::string& out, double value);
// Appends `text` as a JSON string.
void append_text(std::string& out, std::string_view text);

// The whole document, in one buffer.
std::string encode_transfer_file(const TransferFile& file);

}  // namespace quillora::services::transfer_file
