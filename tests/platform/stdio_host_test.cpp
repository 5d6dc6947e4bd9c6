#include "platform/stdio_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

namespace quillora::platform {
namespace {

using nlohmann::json;

std::vector<json> answer_lines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(json::parse(line));
  return lines;
}

std::map<std::string, json> by_id(const std::vector<json>& lines) {
  std::map<std::string, json> m;
  for (const auto& l : lines) m[l["id"].dump()] = l;
  return m;
}

std::string run_lines(const std::string& input) {
  state::AppState st;
  TaskRuntime rt;
  commands::Dispatcher d(&st, &rt);
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(run_stdio_host(in, out, d.as_function(), rt), 0);
  return out.str();
}

TEST(StdioHost, AnswersEveryLineOnceWithItsId) {
  const std::string out = run_lines(
      "{\"id\":1,\"cmd\":\"get_account\",\"args\":{\"id\":5}}\n"
      "{\"id\":2,\"cmd\":\"get_acount\",\"args\":{}}\n"
      "{\"id\":\"s\",\"cmd\":\"bulk_set_status\"}\n"
      "\n"
      "not json\n"
      "[1,2]\n"
      "{\"id\":3}\n"
      "{\"id\":5,\"cmd\":7}\n"
      "{\"id\":4,\"cmd\":\"sync_bank_connection\",\"args\":{\"connectionId\":\"5\"}}\n");
  auto lines = answer_lines(out);
  ASSERT_EQ(lines.size(), 8u) << out;
  auto m = by_id(lines);
  EXPECT_EQ(m["1"]["err"], "Not initialized: Database not open");  // the body ran; no ledger is open
  EXPECT_EQ(m["2"]["err"], "Command get_acount not found");
  EXPECT_EQ(m["\"s\""]["err"],
            "invalid args `ids` for command `bulk_set_status`: command bulk_set_status missing required key ids");
  EXPECT_EQ(m["3"]["err"], "Request needs a \"cmd\" string");
  EXPECT_EQ(m["5"]["err"], "Request needs a \"cmd\" string");
  EXPECT_EQ(m["4"]["err"],
            "invalid args `connectionId` for command `sync_bank_connection`: invalid type: string \"5\", expected i64");
  int refused = 0;
  for (const auto& l : lines)
    if (l["id"].is_null()) {
      ++refused;
      EXPECT_TRUE(l["err"].is_string());
      EXPECT_FALSE(l.contains("ok"));
    }
  EXPECT_EQ(refused, 2);
}

TEST(StdioHost, CarriesATenMegabyteByteArray) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  std::string bytes;
  bytes.reserve(kSize * 4 + 2);
  bytes += '[';
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i) bytes += ',';
    bytes += std::to_string(i % 256);
  }
  std::string good = "{\"id\":1,\"cmd\":\"import_transfer\",\"args\":{\"bytes\":" + bytes + "]}}\n";
  std::string bad = "{\"id\":2,\"cmd\":\"import_transfer\",\"args\":{\"bytes\":" + bytes + ",256]}}\n";
  auto m = by_id(answer_lines(run_lines(good + bad)));
  // The first reaches the body (decoded whole), the second fails on its last element.
  ASSERT_TRUE(m["1"]["err"].is_string());
  EXPECT_EQ(m["1"]["err"].get<std::string>().rfind("invalid args", 0), std::string::npos) << m["1"];
  EXPECT_EQ(m["2"]["err"],
            "invalid args `bytes` for command `import_transfer`: invalid value: integer `256`, expected u8");
}

TEST(StdioHost, RefusesALineOverTheLimitAndReadsOnAfterIt) {
  DispatchFn dispatch = [](Call&& call) {
    call.resolver.resolve("\"" + call.name + "\"");
    return true;
  };
  const std::string at_limit = "{\"id\":1,\"cmd\":\"" + std::string(64 - 17, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), 64u);
  const std::string over = "{\"id\":2,\"cmd\":\"" + std::string(200000, 'b') + "\"}";
  TaskRuntime rt;
  // The last line has no newline; the limit holds for it too.
  std::istringstream in(at_limit + "\n" + over + "\n\n{\"id\":3,\"cmd\":\"next\"}\n" + over);
  std::ostringstream out;
  EXPECT_EQ(run_stdio_host(in, out, dispatch, rt, 64), 0);
  auto lines = answer_lines(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  auto m = by_id(lines);
  EXPECT_EQ(m["1"]["ok"], std::string(64 - 17, 'a'));
  EXPECT_EQ(m["3"]["ok"], "next");
  int refused = 0;
  for (const auto& l : lines) {
    if (!l["id"].is_null()) continue;
    ++refused;
    EXPECT_EQ(l["err"], "Request is longer than the 64 bytes a line may hold; it was not read");
  }
  EXPECT_EQ(refused, 2);
}

TEST(StdioHost, StatusAnswersWhileASlowCallRuns) {
  std::promise<void> status_answered;
  auto status_future = status_answered.get_future().share();
  std::atomic<bool> slow_saw_status{false};
  DispatchFn dispatch = [&](Call&& call) {
    if (call.name == "slow_call") {
      // Holds its delivering thread until the status line was answered.
      slow_saw_status = status_future.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      call.resolver.resolve("\"slow done\"");
      return true;
    }
    if (call.name == "get_app_status") {
      call.resolver.resolve("{\"isUnlocked\":false}");
      status_answered.set_value();
      return true;
    }
    return false;
  };
  TaskRuntime rt;
  std::istringstream in("{\"id\":1,\"cmd\":\"slow_call\"}\n{\"id\":2,\"cmd\":\"get_app_status\"}\n");
  std::ostringstream out;
  run_stdio_host(in, out, dispatch, rt);
  auto lines = answer_lines(out.str());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(slow_saw_status.load());
  EXPECT_EQ(lines[0]["id"], 2);  // the status came out first
  EXPECT_EQ(lines[1]["ok"], "slow done");
}

TEST(StdioHost, TheProgramSpeaksTheProtocolOnStandardOutput) {
  testing::TempDir dir;
  const auto in_path = dir / "in.txt";
  const auto out_path = dir / "out.txt";
  std::ofstream(in_path) << "{\"id\":7,\"cmd\":\"get_account\",\"args\":{}}\n{\"id\":8,\"cmd\":\"nope_nope_nope\"}\n";
  const std::string cmd = "QUILLORA_DATA_DIR='" + (dir / "data").string() + "' '" + QUILLORA_BINARY +
                          "' --stdio < '" + in_path.string() + "' > '" + out_path.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(out_path);
  std::stringstream ss;
  ss << out.rdbuf();
  auto m = by_id(answer_lines(ss.str()));  // every stdout line is an answer
  ASSERT_EQ(m.size(), 2u) << ss.str();
  EXPECT_EQ(m["7"]["err"], "invalid args `id` for command `get_account`: command get_account missing required key id");
  EXPECT_EQ(m["8"]["err"], "Command nope_nope_nope not found");
}

}  // namespace
}  // namespace quillora::platform
