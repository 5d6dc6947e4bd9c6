/*
 * Holds the transport-independent half of the bridge between page and backend. A request path is
 * matched to a route, its name is checked, its body is parsed, and the call goes to a dispatcher
 * or plug-in whose result returns through an answer callback as JSON text. Events go the other
 * way: EventRoute formats each one once and sends it to the open streams, which it shares with
 * their creators under one mutex.
 */
#include "platform/bridge.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

#include "platform/random.h"
#include "platform/text.h"

namespace quillora::platform {

namespace {

constexpr std::string_view kCommandNameSymbols = "_";
constexpr std::string_view kOperationNameSymbols = "_.|:-";

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// An empty name passes, because all_of is true for an empty range.
bool made_of(std::string_view name, std::string_view symbols) {
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return is_ascii_alnum(c) || symbols.find(c) != std::string_view::npos; });
}

}  // namespace

bool is_bridge_path(std::string_view path) { return path.starts_with(kBridgePrefix); }

// The name is whatever follows the prefix, unchecked and possibly empty; is_plain_route_name is
// the separate test for its characters. The events path must match exactly.
RouteMatch match_route(std::string_view path) {
  if (path.starts_with(kCommandRoutePrefix))
    return {BridgeRoute::kCommand, std::string(path.substr(kCommandRoutePrefix.size()))};
  if (path.starts_with(kPluginRoutePrefix))
    return {BridgeRoute::kPlugin, std::string(path.substr(kPluginRoutePrefix.size()))};
  if (path == kEventsRoutePath) return {BridgeRoute::kEvents, {}};
  return {};
}

bool is_plain_route_name(BridgeRoute route, std::string_view name) {
  switch (route) {
    case BridgeRoute::kCommand: return made_of(name, kCommandNameSymbols);
    case BridgeRoute::kPlugin: return made_of(name, kOperationNameSymbols);
    case BridgeRoute::kEvents:
    case BridgeRoute::kNone: return false;
  }
  return false;
}

// Each of the 32 random bytes becomes two hex digits, high half first, so 0xA7 gives "a7" and the
// token has 64 characters. A failing random source throws, so no weak token is returned.
std::string generate_launch_token() {
  unsigned char raw[32];
  if (auto r = fill_random(raw, sizeof raw); !r.ok()) throw std::runtime_error(r.error().display());
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  OPENSSL_cleanse(raw, sizeof raw);
  return out;
}

bool token_matches(std::string_view expected, std::string_view given) {
  // The length is no secret (every launch token has 64 characters); the content is.
  if (expected.empty() || expected.size() != given.size()) return false;
  // Takes the same time wherever the first difference lies. It reads expected.size() bytes from
  // both sides, which is why the lengths are compared first.
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// The answer is wrapped where it lies: a register's answer runs to tens of MB, and a copy
// into a fresh buffer costs a first touch of every page of it.
std::string envelope(bool ok, std::string json) {
  // The text must already be valid JSON, since it is not escaped: true with [1] gives {"ok":[1]}.
  json.insert(0, ok ? "{\"ok\":" : "{\"err\":");
  json += '}';
  return json;
}

// The head is built separately so that the large body is shifted only once. Id 7 with [1] gives
// {"id":7,"ok":[1]}; id_json must be JSON text too.
std::string envelope(std::string_view id_json, bool ok, std::string json) {
  std::string head;
  head.reserve(id_json.size() + 16);
  head += "{\"id\":";
  head += id_json;
  head += ok ? ",\"ok\":" : ",\"err\":";
  json.insert(0, head);
  json += '}';
  return json;
}

// The prefix and suffix take six characters each, so a size above 12 demands something between
// them. It also excludes "parse_bytes", where the two overlap on one underscore.
bool carries_file_bytes(std::string_view command) {
  return command == "import_transfer" || command == "import_qif" || command == "write_export_file" ||
         (command.starts_with("parse_") && command.ends_with("_bytes") && command.size() > 12);
}

std::size_t max_request_bytes(std::string_view command) {
  return carries_file_bytes(command) ? kMaxFileRequestBytes : kMaxRequestBytes;
}

std::optional<Payload> parse_call_body(std::string_view body, std::string* error, bool compact_records) {
  // A blank body counts as a call without arguments and becomes an empty object instead of a parse
  // error.
  if (is_ascii_blank(body, " \t\r\n")) {
    Payload none;
    none.value = Json::object();
    return none;
  }
  return parse_payload_json(body, error, compact_records);
}

void call_command(const DispatchFn& dispatch, std::string name, Payload args, AnswerFn answer) {
  Call call;
  call.name = std::move(name);
  call.payload = std::move(args);
  call.resolver = Resolver(std::move(answer));
  // A dispatcher that does not take the call leaves it (and its resolver) with us.
  if (!dispatch || !dispatch(std::move(call))) call.resolver.reject_message(command_not_found_message(call.name));
}

// Answers exactly once before returning. The error text is quoted because the answer must be JSON
// in both cases.
void call_plugin(const PluginFn& plugin, std::string_view operation, const Json& args, const AnswerFn& answer) {
  auto r = plugin(operation, args);
  if (r) {
    answer(true, r.value().dump());
  } else {
    answer(false, json_quote(r.error().display()));
  }
}

// The dump escapes line breaks inside strings, so the event fits on one data line and the blank
// line ends it. Invalid UTF-8 is replaced, where the default handler would throw.
std::string event_block(std::string_view name, const Json& payload) {
  Json j = Json::object();
  j["event"] = std::string(name);
  j["payload"] = payload;
  return "data: " + j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

void EventRoute::add(std::shared_ptr<EventStream> stream) {
  std::scoped_lock lock(mutex_);
  streams_.push_back(std::move(stream));
}

// Matches by address and does not close the stream; an unknown pointer changes nothing.
void EventRoute::remove(const EventStream* stream) {
  std::scoped_lock lock(mutex_);
  std::erase_if(streams_, [&](const auto& s) { return s.get() == stream; });
}

// A stream whose send fails is closed and dropped in the same pass, so one dead listener does not
// stop the others. Sending happens with the mutex held, so a slow send delays add, remove and
// size.
void EventRoute::publish(std::string_view name, const Json& payload) {
  const std::string block = event_block(name, payload);
  std::scoped_lock lock(mutex_);
  std::erase_if(streams_, [&](const auto& s) {
    if (s->send(block)) return false;
    s->close();
    return true;
  });
}

void EventRoute::close_all() {
  std::scoped_lock lock(mutex_);
  for (const auto& s : streams_) s->close();
  streams_.clear();
}

std::size_t EventRoute::size() const {
  std::scoped_lock lock(mutex_);
  return streams_.size();
}

}  // namespace quillora::platform
