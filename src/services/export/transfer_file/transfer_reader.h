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
// A document is read whole into its records, or checked whole into an
// outline whose lists are then read again one record at a time.
// Each fault's text ends with " at line L column C" (lines from 1, columns
// in bytes within the line).
#pragma once

#include <functional>
#include <string_view>

#include "error/result.h"
#include "services/export/transfer_file/transfer_file.h"

namespace quillora::services::transfer_file {

// Arrays and objects may nest below this depth; the root is depth 1.
inline constexpr int kNestingLimit = 128;

// The decoded document, or a Parse error "Not a valid Quillora transfer file: "
// followed by the fault's text. `text` is valid UTF-8 (checked by the caller).
Result<TransferFile> decode_transfer_file(std::string_view text);

// Where one list of a checked document stands: the offset of its opening
// bracket (npos when the document has no such list) and its length.
template <class R>
struct ListSpan {
  std::size_t at = std::string_view::npos;
  std::size_t count = 0;
  std::size_t size() const { return count; }
  void clear() { *this = ListSpan(); }
};

// A document checked whole, with its lists left in the text: the root's
// three values and where each list stands.
struct TransferOutline : TransferRoot<ListSpan> {};

// The outline of `text`, checked as decode_transfer_file checks it (every
// record read, the same faults at the same places), holding no record.
Result<TransferOutline> outline_transfer_file(std::string_view text);

// Reads the list at `span` of the text `outline_transfer_file` checked,
// handing each record to `visit` in file order (one record, reused: it is
// valid during the call only). The first error of `visit` ends the walk and
// is the answer.
template <class R>
Result<void> each_record(std::string_view text, const ListSpan<R>& span, const std::function<Result<void>(R&)>& visit);

}  // namespace quillora::services::transfer_file
