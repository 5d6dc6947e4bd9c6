#include "platform/bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillora::platform {
namespace {

// An empty expected token matches nothing, not even an empty given one, so a missing token can't
// open the bridge. The strings with a NUL are built with an explicit length and differ only after
// it, which a comparison that stops at the NUL would miss.
TEST(BridgeToken, MatchesOnlyTheExactToken) {
  const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  static const struct {
    const char* why;
    std::string expected;
    std::string given;
    bool matches;
  } cases[] = {
      {"right", token, token, true},
      {"one character wrong at the end", token, token.substr(0, 63) + "0", false},
      {"one character wrong at the start", token, "1" + token.substr(1), false},
      {"empty given", token, "", false},
      {"a prefix", token, token.substr(0, 32), false},
      {"all but the last character", token, token.substr(0, 63), false},
      {"longer", token, token + "0", false},
      {"the token twice", token, token + token, false},
      {"upper case", token, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", false},
      {"no expected token, none given", "", "", false},
      {"no expected token, one given", "", token, false},
      {"a NUL inside", std::string("ab\0d", 4), std::string("ab\0c", 4), false},
      {"a NUL inside, same", std::string("ab\0d", 4), std::string("ab\0d", 4), true},
  };
  for (const auto& c : cases) EXPECT_EQ(token_matches(c.expected, c.given), c.matches) << c.why;
}

// Two tokens can't prove randomness; the comparison catches a constant or one that is kept and
// reused.
TEST(BridgeToken, LaunchTokensAreFreshHex) {
  const std::string a = generate_launch_token();
  const std::string b = generate_launch_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(token_matches(a, a));
}

// The name is whatever follows the prefix, unchanged: slashes stay in and "%20" is not decoded.
// Whether it is plain is a separate question with a rule for each route, so a dot is refused in
// "a.b" as a command but accepted in "event.listen" as a plugin call. The events path must match
// as a whole, without anything after it.
TEST(BridgeRoutes, PathsNameTheirRoute) {
  static const struct {
    const char* path;
    BridgeRoute route;
    const char* name;
    bool plain;  // whether its name is one the host routes
  } cases[] = {
      {"/__ipc/invoke/get_app_status", BridgeRoute::kCommand, "get_app_status", true},
      {"/__ipc/invoke/", BridgeRoute::kCommand, "", true},
      {"/__ipc/invoke/List2", BridgeRoute::kCommand, "List2", true},
      {"/__ipc/invoke/a.b", BridgeRoute::kCommand, "a.b", false},
      {"/__ipc/invoke/a/b", BridgeRoute::kCommand, "a/b", false},
      {"/__ipc/invoke/a%20b", BridgeRoute::kCommand, "a%20b", false},
      {"/__ipc/plugin/event.listen", BridgeRoute::kPlugin, "event.listen", true},
      {"/__ipc/plugin/plugin:event|listen", BridgeRoute::kPlugin, "plugin:event|listen", true},
      {"/__ipc/plugin/window.internal_toggle_maximize", BridgeRoute::kPlugin, "window.internal_toggle_maximize", true},
      {"/__ipc/plugin/a-b", BridgeRoute::kPlugin, "a-b", true},
      {"/__ipc/plugin/a b", BridgeRoute::kPlugin, "a b", false},
      {"/__ipc/plugin/a/b", BridgeRoute::kPlugin, "a/b", false},
      {"/__ipc/events", BridgeRoute::kEvents, "", true},
      {"/__ipc/events/more", BridgeRoute::kNone, "", false},
      {"/__ipc/eventsx", BridgeRoute::kNone, "", false},
      {"/__ipc/invoke", BridgeRoute::kNone, "", false},
      {"/__ipc/", BridgeRoute::kNone, "", false},
      {"/__ipc/other/x", BridgeRoute::kNone, "", false},
      {"/index.html", BridgeRoute::kNone, "", false},
      {"/", BridgeRoute::kNone, "", false},
      {"/x/__ipc/invoke/a", BridgeRoute::kNone, "", false},
  };
  for (const auto& c : cases) {
    RouteMatch m = match_route(c.path);
    EXPECT_EQ(m.route, c.route) << c.path;
    EXPECT_EQ(m.name, c.name) << c.path;
    // The other routes have no name to judge; is_plain_route_name answers false for them, whatever
    // the table's last column says.
    if (c.route == BridgeRoute::kCommand || c.route == BridgeRoute::kPlugin) {
      EXPECT_EQ(is_plain_route_name(m.route, m.name), c.plain) << c.path;
    }
  }
}

// The closing slash is part of the prefix, and the prefix must stand at the start of the path.
TEST(BridgeRoutes, OnlyIpcPathsBelongToTheBridge) {
  EXPECT_TRUE(is_bridge_path("/__ipc/events"));
  EXPECT_TRUE(is_bridge_path("/__ipc/"));
  EXPECT_FALSE(is_bridge_path("/__ipc"));
  EXPECT_FALSE(is_bridge_path("/assets/__ipc/x.js"));
  EXPECT_FALSE(is_bridge_path("/"));
  EXPECT_FALSE(is_plain_route_name(BridgeRoute::kEvents, ""));
  EXPECT_FALSE(is_plain_route_name(BridgeRoute::kNone, "x"));
}

// The result, the error and the id are inserted as finished JSON text, so a caller must pass
// strings already quoted: the id "a" arrives with its quotes, while 7 has none.
TEST(BridgeEnvelope, WrapsResultsAndErrors) {
  EXPECT_EQ(envelope(true, R"({"a":1})"), R"({"ok":{"a":1}})");
  EXPECT_EQ(envelope(true, "null"), R"({"ok":null})");
  EXPECT_EQ(envelope(false, R"("Validation error: nope")"), R"({"err":"Validation error: nope"})");
  EXPECT_EQ(envelope("7", true, "[1,2]"), R"({"id":7,"ok":[1,2]})");
  EXPECT_EQ(envelope(R"("a")", false, R"("no")"), R"({"id":"a","err":"no"})");
}

// Runs one command through the bridge with a dispatcher that echoes its arguments.
std::pair<bool, std::string> round_trip(const std::string& name, const std::string& body) {
  DispatchFn echo = [](Call&& call) {
    if (call.name == "echo") {
      call.resolver.resolve(call.payload.value.dump());
    } else if (call.name == "fail") {
      call.resolver.reject_message("Not found: the account");
    } else {
      // Returning false means the name is unknown; call_command then gives the "not found" answer
      // itself.
      return false;
    }
    return true;
  };
  std::string error;
  auto args = parse_call_body(body, &error);
  if (!args) return {false, "unreadable: " + error};
  // These values remain if the callback never runs, so a lost answer is visible in the result as
  // well as in the count.
  std::pair<bool, std::string> got{false, "unanswered"};
  int answers = 0;
  call_command(echo, name, std::move(*args), [&](bool ok, std::string json) {
    ++answers;
    got = {ok, std::move(json)};
  });
  // Counting here works because this dispatcher answers before call_command returns.
  EXPECT_EQ(answers, 1) << name;
  return got;
}

TEST(BridgeEnvelope, CommandCallsRoundTrip) {
  static const struct {
    const char* name;
    const char* body;
    const char* answer;
  } cases[] = {
      {"echo", R"({"b":"x","a":[1,"y"]})", R"({"ok":{"a":[1,"y"],"b":"x"}})"},
      {"echo", "", R"({"ok":{}})"},
      {"echo", " \r\n\t", R"({"ok":{}})"},
      {"echo", "[1,2,300]", R"({"ok":[1,2,300]})"},
      {"echo", R"({"s":"\u00e9"})", "{\"ok\":{\"s\":\"\xC3\xA9\"}}"},
      {"fail", "{}", R"({"err":"Not found: the account"})"},
      {"missing", "{}", R"({"err":"Command missing not found"})"},
      {"", "{}", R"({"err":"Command  not found"})"},
  };
  for (const auto& c : cases) {
    auto [ok, json] = round_trip(c.name, c.body);
    EXPECT_EQ(envelope(ok, json), c.answer) << c.name << " " << c.body;
  }
}

// "{} {}" starts with a complete value and is still refused: the body must be one JSON value and
// nothing more.
TEST(BridgeEnvelope, CommandBodiesThatAreNotJsonAreRefused) {
  for (const char* body : {"{not json", "{\"a\":1", "nul", "{} {}"}) {
    std::string error;
    EXPECT_FALSE(parse_call_body(body, &error)) << body;
    EXPECT_FALSE(error.empty()) << body;
  }
}

TEST(BridgeEnvelope, ARepeatedKeyIsRememberedForTheDecoder) {
  std::string error;
  auto args = parse_call_body(R"({"a":1,"a":2})", &error);
  ASSERT_TRUE(args) << error;
  // The payload is asked about a particular object and key, since the parsed object alone no
  // longer shows that a key came twice.
  EXPECT_TRUE(args->key_repeated(args->value, "a"));
}

// An empty dispatcher gets the same answer as one that doesn't know the command, so the page needs
// no special case.
TEST(BridgeEnvelope, ACallWithoutDispatcherIsNotFound) {
  std::string answer;
  call_command(DispatchFn{}, "get_app_status", Payload{}, [&](bool ok, std::string json) { answer = envelope(ok, json); });
  EXPECT_EQ(answer, R"({"err":"Command get_app_status not found"})");
}

TEST(BridgeEnvelope, AnAnswerLaterFromTheCommandsTaskStillArrivesOnce) {
  std::vector<Call> parked;
  DispatchFn later = [&](Call&& call) {
    // Keeping the moved call keeps its resolver, which is all that is needed to answer after the
    // dispatcher has returned true.
    parked.push_back(std::move(call));
    return true;
  };
  std::vector<std::string> answers;
  call_command(later, "slow", Payload{}, [&](bool ok, std::string json) { answers.push_back(envelope(ok, json)); });
  EXPECT_TRUE(answers.empty());
  ASSERT_EQ(parked.size(), 1u);
  parked[0].resolver.resolve("\"done\"");
  // The first answer settles the call; this second one must be dropped without reaching the
  // callback.
  parked[0].resolver.reject_message("too late");
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":"done"})"});
}

TEST(BridgeEnvelope, PluginCallsAnswerTheResultOrTheErrorsText) {
  PluginFn plugin = [](std::string_view op, const Json& args) -> Result<Json> {
    if (op == "window.is_maximized") return Json(false);
    if (op == "echo") return args;
    return AppError::validation("Command " + std::string(op) + " not allowed by ACL");
  };
  std::string answer;
  // Every call writes to the same variable, so each answer is checked before the next call
  // replaces it.
  auto into = [&](bool ok, std::string json) { answer = envelope(ok, json); };
  call_plugin(plugin, "window.is_maximized", Json::object(), into);
  EXPECT_EQ(answer, R"({"ok":false})");
  call_plugin(plugin, "echo", Json{{"factor", 1.25}}, into);
  EXPECT_EQ(answer, R"({"ok":{"factor":1.25}})");
  call_plugin(plugin, "window.set_size", Json::object(), into);
  // The error's display text becomes a JSON string, and the expected value is built with the same
  // quoting.
  EXPECT_EQ(answer, "{\"err\":" + json_quote(AppError::validation("Command window.set_size not allowed by ACL").display()) + "}");
}

// Each block is one server-sent event: a "data:" line with the JSON and a blank line that ends it.
TEST(BridgeEvents, BlocksCarryTheEventAndItsPayload) {
  EXPECT_EQ(event_block("zoom-factor-changed", 1.25), "data: {\"event\":\"zoom-factor-changed\",\"payload\":1.25}\n\n");
  EXPECT_EQ(event_block("window-resized", nullptr), "data: {\"event\":\"window-resized\",\"payload\":null}\n\n");
  EXPECT_EQ(event_block("e", Json{{"b", 1}, {"a", "x"}}), "data: {\"event\":\"e\",\"payload\":{\"a\":\"x\",\"b\":1}}\n\n");
  // Text that is not UTF-8 still makes a block rather than losing the event.
  EXPECT_EQ(event_block("e", std::string("a\xFF" "b")), "data: {\"event\":\"e\",\"payload\":\"a\xEF\xBF\xBD" "b\"}\n\n");
}

// Clearing accepts imitates a connection that no longer takes data; closes counts how often the
// route closed the stream.
struct FakeStream final : EventStream {
  std::vector<std::string> got;
  bool accepts = true;
  int closes = 0;
  bool send(std::string_view block) override {
    if (!accepts) return false;
    got.emplace_back(block);
    return true;
  }
  void close() override { ++closes; }
};

TEST(BridgeEvents, TheRouteFansOutAndDropsStreamsThatFail) {
  EventRoute route;
  auto a = std::make_shared<FakeStream>();
  auto b = std::make_shared<FakeStream>();
  auto gone = std::make_shared<FakeStream>();
  route.add(a);
  route.add(b);
  route.add(gone);
  // Removing a stream only forgets it: it gets no events and is not closed, unlike one that fails.
  route.remove(gone.get());
  route.publish("one", 1);
  EXPECT_EQ(a->got, std::vector<std::string>{event_block("one", 1)});
  EXPECT_EQ(b->got, a->got);
  EXPECT_TRUE(gone->got.empty());
  EXPECT_EQ(gone->closes, 0);

  // The refused send makes the route close this stream once and drop it. It therefore keeps only
  // "one", while the other stream goes on to receive all three events.
  b->accepts = false;
  route.publish("two", 2);
  EXPECT_EQ(b->closes, 1);
  EXPECT_EQ(route.size(), 1u);
  route.publish("three", 3);
  EXPECT_EQ(b->got.size(), 1u);
  EXPECT_EQ(a->got.size(), 3u);

  // Closes the remaining stream and empties the route, so a later publish reaches nobody and does
  // no harm.
  route.close_all();
  EXPECT_EQ(a->closes, 1);
  EXPECT_EQ(route.size(), 0u);
  route.publish("four", 4);
  EXPECT_EQ(a->got.size(), 3u);
}

}  // namespace
}  // namespace quillora::platform
