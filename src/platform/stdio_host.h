// The --stdio host: one JSON request a line in, one answer a line out.
//   in:  {"id":1,"cmd":"get_app_status","args":{...}}   ("args" may be left out)
//   out: {"id":1,"ok":<result>}  or  {"id":1,"err":"<error text>"}
// Each line is delivered on a task of its own, so a long command does not
// hold up the next line; answers may therefore come out of order. A line
// that is not such a request is answered {"id":null,"err":"<why>"}, or with
// its own id when only the command is missing; so is a line longer than the
// limit, which is skipped unread up to its end. At end of input the host
// waits for every pending answer, then returns.
// Standard output carries only answers.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

#include "platform/ipc.h"

namespace quillora::platform {

// The longest line taken: as much as the loopback host takes in one request body.
inline constexpr std::size_t kMaxStdioLineBytes = std::size_t{512} * 1024 * 1024;

// Returns the process exit code (0).
int run_stdio_host(std::istream& in, std::ostream& out, const DispatchFn& dispatch, TaskRuntime& runtime,
                   std::size_t max_line_bytes = kMaxStdioLineBytes);

}  // namespace quillora::platform
