// The page's bridge to the backend, as every host that shows the page offers it.
//
// Routes, on the page's own origin:
//   /__ipc/invoke/<command>    a program command; body = JSON arguments
//   /__ipc/plugin/<operation>  a host operation the page may call
//   /__ipc/events              backend events, as a text/event-stream: one block
//                              "data: {"event":NAME,"payload":P}\n\n" per event
// A call answers the envelope {"ok":<result>} or {"err":"<text>"}.
//
// Every bridge request carries the launch token in "X-Quillora-Token". Which requests
// reach the bridge at all (methods, hosts, origins, content types, which web view) and
// the status and text of each refusal are the host's own; this module holds what the
// hosts share: the routes, the token check, the envelope and the event streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "platform/ipc.h"

namespace quillora::platform {

inline constexpr std::string_view kBridgePrefix = "/__ipc/";
inline constexpr std::string_view kCommandRoutePrefix = "/__ipc/invoke/";
inline constexpr std::string_view kPluginRoutePrefix = "/__ipc/plugin/";
inline constexpr std::string_view kEventsRoutePath = "/__ipc/events";
inline constexpr std::string_view kTokenHeader = "X-Quillora-Token";

// ---- Routes -------------------------------------------------------------------

enum class BridgeRoute { kNone, kCommand, kPlugin, kEvents };

struct RouteMatch {
  BridgeRoute route = BridgeRoute::kNone;
  std::string name;  // the command or operation, as the path gives it (may be empty)
};

// Whether `path` lies under /__ipc/ (there, assets are never served).
bool is_bridge_path(std::string_view path);

// The route `path` names. kNone for a path outside the bridge or one no route takes.
// The name is taken as the path gives it, whatever its characters.
RouteMatch match_route(std::string_view path);

// Whether `name` is made only of the characters the route's names use: letters, digits
// and "_" for commands, and also ".", "|", ":" and "-" for operations. Any name of the
// events route is not.
bool is_plain_route_name(BridgeRoute route, std::string_view name);

// ---- Launch token -------------------------------------------------------------

// 64 hex characters from the operating system's random source; throws
// std::runtime_error when there is none.
std::string generate_launch_token();

// True only when `given` is exactly `expected`. The time taken does not depend on where
// the two differ; an empty `expected` matches nothing, and a prefix of it or a longer
// text never matches.
bool token_matches(std::string_view expected, std::string_view given);

// ---- Request sizes ------------------------------------------------------------

// The most one request may take on either host: what an ordinary command's arguments
// ever need, so one request cannot take the memory of the process.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{16} * 1024 * 1024;
// The commands that carry a file's bytes take up to this instead.
inline constexpr std::size_t kMaxFileRequestBytes = std::size_t{512} * 1024 * 1024;
// The refusal of a request over its bound, in each host's refusal form.
inline constexpr std::string_view kRequestTooLarge = "Request too large";

// Whether `command` carries a file's contents to or from the backend:
// parse_<format>_bytes and import_transfer, import_qif (a previewed file's
// rows) and write_export_file (an export's text).
bool carries_file_bytes(std::string_view command);
// kMaxFileRequestBytes for those commands, kMaxRequestBytes for every other.
std::size_t max_request_bytes(std::string_view command);

// ---- Calls and their envelope -------------------------------------------------

// One call's answer: `json` is the result, or the error's text written as a JSON string.
// Runs once per call, on whichever thread answers it.
using AnswerFn = std::function<void(bool ok, std::string json)>;

// Carries out a host operation (grants included).
using PluginFn = std::function<Result<Json>(std::string_view operation, const Json& args)>;

// {"ok":<json>} or {"err":<json>}, built in `json`'s own buffer.
std::string envelope(bool ok, std::string json);
// The same with the caller's request id first: {"id":<id_json>,"ok":<json>}.
std::string envelope(std::string_view id_json, bool ok, std::string json);

// A command call's arguments from its body: a blank body is no arguments ({}), and
// arrays of objects are kept as record texts unless `compact_records` is false
// (a host operation's arguments, read as a plain tree). On failure returns nullopt
// with `error` set to the reader's description.
std::optional<Payload> parse_call_body(std::string_view body, std::string* error, bool compact_records = true);

// Hands the command to `dispatch`. A synchronous command answers before this returns, an
// asynchronous one later from its task; a name `dispatch` does not take (or no
// `dispatch`) answers "Command <name> not found".
void call_command(const DispatchFn& dispatch, std::string name, Payload args, AnswerFn answer);

// Runs the operation and answers its result, or its error's display text.
void call_plugin(const PluginFn& plugin, std::string_view operation, const Json& args, const AnswerFn& answer);

// ---- Events -------------------------------------------------------------------

// What a stream carries first, and between events when it has been quiet a while.
inline constexpr std::string_view kEventStreamOpening = ": connected\n\n";
inline constexpr std::string_view kEventStreamKeepAlive = ": keep-alive\n\n";

// One event as its stream block; text that is not UTF-8 carries U+FFFD in its place.
std::string event_block(std::string_view name, const Json& payload);

// One open events stream, as its host delivers to it.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // Hands one block on; false when the stream can take no more (it is then closed).
  virtual bool send(std::string_view block) = 0;
  virtual void close() = 0;
};

// The open events streams of one host.
//
// Thread safety: every member may be called from any thread; a stream's send() and
// close() run under the route's lock, so they must not call back into the route.
class EventRoute {
 public:
  void add(std::shared_ptr<EventStream> stream);
  // Forgets the stream without closing it (its reader has gone).
  void remove(const EventStream* stream);
  // Sends the event to every stream; a stream whose send() fails is closed and dropped.
  void publish(std::string_view name, const Json& payload);
  // Closes and forgets every stream.
  void close_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;  // guarded by mutex_
};

}  // namespace quillora::platform
