// The transfer file's reader: one pass over the document's text, decoding
// the root and its sixteen lists straight from the record descriptions.
//
//   (1) The first fault in document order is the answer; nothing is decoded.
//   (2) A record reads from an object (keys in any order, unknown keys skipped
//       whatever they hold, a known key twice refused before its value) or
//       from an array in field order that may stop early only past the last
//       required field.
//   (3) Integers are strict: a fraction, an exponent or -0 makes a float
//       (refused as the wrong type); 2^63 to 2^64-1 is an invalid value.
//   (4) Arrays and objects may nest 127 levels, skipped values included.
//   (5) Only white space may follow the root value.
// Each fault's text ends with " at line L column C" (lines from 1, columns
// in bytes within the line).
#pragma once

#include <string_view>

#include "error/result.h"
#include "services/transfer_file/transfer_file.h"

namespace quillora::services::transfer_file {

// Arrays and objects may nest below this depth; the root is depth 1.
inline constexpr int kNestingLimit = 128;

// The decoded document, or a Parse error "Not a valid Quillora transfer file: "
// followed by the fault's text. `text` is valid UTF-8 (checked by the caller).
Result<TransferFile> decode_transfer_file(std::string_view text);

}  // namespace quillora::services::transfer_file
