// The --stdio host: one JSON request a line in, one answer a line out.
//   in:  {"id":1,"cmd":"get_app_status","args":{...}}   ("args" may be left out)
//   out: {"id":1,"ok":<result>}  or  {"id":1,"err":"<error text>"}
// Each line is delivered on a task of its own, so a long command does not
// hold up the next line; answers may therefore come out of order. At most
// `max_running` requests run at once; further lines wait unread in the input
// until one answers. A line that is not such a request is answered
// {"id":null,"err":"<why>"}, or with its own id when only the command is
// missing. A line over its command's bound (kMaxRequestBytes, or
// kMaxFileRequestBytes for the commands that carry file bytes) is answered
// "Request too large", with its id when one could be read, and skipped; a line
// over the larger bound is skipped unread up to its end. At end of input the
// host waits for every pending answer, then returns.
//
// Reading never waits for the output: answers go to one writer through a
// queue, so a client may send all its requests before it reads an answer.
// Standard output carries only answers.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

#include "platform/bridge.h"
#include "platform/ipc.h"

namespace quillora::platform {

struct StdioLimits {
  std::size_t max_request_bytes = kMaxRequestBytes;           // ordinary commands
  std::size_t max_file_request_bytes = kMaxFileRequestBytes;  // commands that carry file bytes
  std::size_t max_running = 64;                               // requests answered at once
};

// Reads `in_fd` with read(2) and writes answers to `out_fd`. Returns the process
// exit code (0).
int run_stdio_host(int in_fd, int out_fd, const DispatchFn& dispatch, TaskRuntime& runtime,
                   const StdioLimits& limits = {});

// The same over streams (for tests).
int run_stdio_host(std::istream& in, std::ostream& out, const DispatchFn& dispatch, TaskRuntime& runtime,
                   const StdioLimits& limits = {});

}  // namespace quillora::platform
