/*
 * Checks the line protocol in which a request is one JSON line on the input and its answer one
 * JSON line on the output, matched by id because answers may come out of order. In-process tests
 * run run_stdio_host on string streams, with either the real dispatcher, through run_lines, or a
 * small DispatchFn of their own that makes size limits, parallel calls and slow calls easy to
 * provoke. Two tests start the built program instead, one over pipes and one over redirected
 * files. Answers are parsed by answer_lines and usually looked up through by_id.
 */
#include "platform/stdio_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace quillora::platform {
namespace {

using nlohmann::json;

// Parsing throws on a line that is not JSON, so stray output fails the test instead of being
// skipped.
std::vector<json> answer_lines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(json::parse(line));
  return lines;
}

// Keys are the ids as JSON text: 1 becomes "1", the string s becomes "\"s\"" with its quotes, and
// a missing id reads "null". Answers that share an id overwrite each other, so count lines, not
// map entries, when that can happen.
std::map<std::string, json> by_id(const std::vector<json>& lines) {
  std::map<std::string, json> m;
  for (const auto& l : lines) m[l["id"].dump()] = l;
  return m;
}

// Starts from a fresh AppState each time, so no ledger is open. The state and the runtime are
// declared before the dispatcher that points to them and so outlive it. Bad requests do not change
// the host's return value of 0.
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
  // Nine lines go in and eight answers come out, since the blank line gets none.
  ASSERT_EQ(lines.size(), 8u) << out;
  auto m = by_id(lines);
  EXPECT_EQ(m["1"]["err"], "Not initialized: Database not open");  // the body ran; no ledger is open
  EXPECT_EQ(m["2"]["err"], "Command get_acount not found");
  // This request has no args at all, and is reported like one whose args lack the key.
  EXPECT_EQ(m["\"s\""]["err"],
            "invalid args `ids` for command `bulk_set_status`: command bulk_set_status missing required key ids");
  EXPECT_EQ(m["3"]["err"], "Request needs a \"cmd\" string");
  EXPECT_EQ(m["5"]["err"], "Request needs a \"cmd\" string");
  EXPECT_EQ(m["4"]["err"],
            "invalid args `connectionId` for command `sync_bank_connection`: invalid type: string \"5\", expected i64");
  // The text that is not JSON and the array both answer with a null id. They would merge in the
  // map, so they are counted over the lines.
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
  // An element takes at most four characters, three digits and a comma. The values 0 to 255
  // average about 3.6, so each request line runs to some 37 million characters.
  bytes.reserve(kSize * 4 + 2);
  bytes += '[';
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i) bytes += ',';
    bytes += std::to_string(i % 256);
  }
  std::string good = "{\"id\":1,\"cmd\":\"import_transfer\",\"args\":{\"bytes\":" + bytes + "]}}\n";
  // The one value that does not fit a byte comes last, so the whole array has to be decoded before
  // the error shows.
  std::string bad = "{\"id\":2,\"cmd\":\"import_transfer\",\"args\":{\"bytes\":" + bytes + ",256]}}\n";
  auto m = by_id(answer_lines(run_lines(good + bad)));
  // The first reaches the body (decoded whole), the second fails on its last element.
  ASSERT_TRUE(m["1"]["err"].is_string());
  // rfind from position 0 tests only the start of the text. Any error other than an argument error
  // will do, as it comes from the command's body.
  EXPECT_EQ(m["1"]["err"].get<std::string>().rfind("invalid args", 0), std::string::npos) << m["1"];
  EXPECT_EQ(m["2"]["err"],
            "invalid args `bytes` for command `import_transfer`: invalid value: integer `256`, expected u8");
}

TEST(StdioHost, RefusesALineOverTheLimitAndReadsOnAfterIt) {
  DispatchFn dispatch = [](Call&& call) {
    call.resolver.resolve("\"" + call.name + "\"");
    return true;
  };
  // The JSON around the name takes 17 characters, so 47 letters bring the line to exactly 64. The
  // newline does not count towards the limit.
  const std::string at_limit = "{\"id\":1,\"cmd\":\"" + std::string(64 - 17, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), 64u);
  const std::string over = "{\"id\":2,\"cmd\":\"" + std::string(200000, 'b') + "\"}";
  TaskRuntime rt;
  // The last line has no newline; the limit holds for it too.
  std::istringstream in(at_limit + "\n" + over + "\n\n{\"id\":3,\"cmd\":\"next\"}\n" + over);
  std::ostringstream out;
  // The limits are the ordinary line size, the line size for file commands, and the number of
  // calls at once. With both sizes at 64, an oversized line is past the larger bound too.
  EXPECT_EQ(run_stdio_host(in, out, dispatch, rt, StdioLimits{64, 64, 64}), 0);
  auto lines = answer_lines(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  auto m = by_id(lines);
  EXPECT_EQ(m["1"]["ok"], std::string(64 - 17, 'a'));
  EXPECT_EQ(m["3"]["ok"], "next");
  int refused = 0;
  for (const auto& l : lines) {
    // The refused lines do contain an id of 2, but past the larger bound it is not read, so the
    // refusal carries null.
    if (!l["id"].is_null()) continue;
    ++refused;
    EXPECT_EQ(l["err"], "Request too large");
  }
  EXPECT_EQ(refused, 2);
}

// Ordinary commands take the smaller bound, the commands that carry file bytes the larger
// one; a refusal carries the line's id when it can be read.
TEST(StdioHost, EachCommandTakesALineUpToItsOwnBound) {
  DispatchFn dispatch = [](Call&& call) {
    call.resolver.resolve("\"" + call.name + "\"");
    return true;
  };
  // Pads with spaces, which JSON allows between tokens, to reach the exact size. For
  // get_app_status with id 1 the head is 48 characters, so size 100 gets 48 spaces and the 4
  // closing characters. A size below head plus 4 would wrap around in the unsigned subtraction.
  auto line = [](int id, const std::string& cmd, std::size_t size) {
    std::string head = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd + "\",\"args\":{\"bytes\":[";
    return head + std::string(size - head.size() - 4, ' ') + "1]}}";
  };
  // Sizes sit on a bound or one past it. Names such as parse_bytes and import_qif_x get the
  // smaller bound, so neither ending in "bytes" nor starting with a file command's name is enough.
  struct Case {
    std::string cmd;
    std::size_t size;
    bool answered;
  } cases[] = {
      {"get_app_status", 100, true},     {"get_app_status", 101, false}, {"parse_qif_bytes", 101, true},
      {"parse_csv_bytes", 400, true},    {"import_transfer", 400, true}, {"parse_qif_bytes", 401, false},
      {"parse_bytes", 101, false},       {"export_qif_bytes_x", 101, false}, {"import_qif", 400, true},
      {"write_export_file", 400, true},  {"import_qif_x", 101, false},
  };
  std::string input;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string l = line(static_cast<int>(i + 1), cases[i].cmd, cases[i].size);
    ASSERT_EQ(l.size(), cases[i].size);
    input += l + "\n";
  }
  // The id comes after the arguments: still found for the refusal.
  input += "{\"cmd\":\"get_app_status\",\"args\":{\"bytes\":[" + std::string(100, ' ') + "]},\"id\":\"late\"}\n";
  TaskRuntime rt;
  std::istringstream in(input);
  std::ostringstream out;
  EXPECT_EQ(run_stdio_host(in, out, dispatch, rt, StdioLimits{100, 400, 64}), 0);
  auto m = by_id(answer_lines(out.str()));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const json& a = m[std::to_string(i + 1)];
    if (cases[i].answered) {
      EXPECT_EQ(a["ok"], cases[i].cmd) << cases[i].cmd << " " << cases[i].size;
    } else if (cases[i].size > 400) {
      // Looking up a missing key in the map inserts a null value, so null here means that no
      // answer carried this id.
      EXPECT_TRUE(a.is_null()) << "a line over the larger bound is not read: " << a;
    } else {
      EXPECT_EQ(a["err"], "Request too large") << cases[i].cmd << " " << cases[i].size;
    }
  }
  EXPECT_EQ(m["\"late\""]["err"], "Request too large");
  // This is the 401-character line, the only one here refused without its id.
  EXPECT_EQ(m["null"]["err"], "Request too large");
}

// No more than the bound run at once; the rest wait in the input and all are answered.
TEST(StdioHost, RunsAtMostTheBoundAtOnce) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  DispatchFn dispatch = [&](Call&& call) {
    const int now = ++running;
    // Raises most to now unless another thread has already stored more. A failed exchange reloads
    // seen, so the loop ends once the stored value is at least now.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Keeps each call busy long enough for others to overlap with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Counted down before the answer goes out: answering may free a place, and the next call would
    // otherwise be counted together with this one.
    --running;
    call.resolver.resolve("null");
    return true;
  };
  std::string input;
  for (int i = 0; i < 400; ++i) input += "{\"id\":" + std::to_string(i) + ",\"cmd\":\"x\"}\n";
  TaskRuntime rt;
  std::istringstream in(input);
  std::ostringstream out;
  run_stdio_host(in, out, dispatch, rt, StdioLimits{kMaxRequestBytes, kMaxFileRequestBytes, 8});
  EXPECT_EQ(answer_lines(out.str()).size(), 400u);
  EXPECT_LE(most.load(), 8);
  // Without this lower bound, a host that ran calls one after another would pass as well.
  EXPECT_GE(most.load(), 2);
}

// A client may write every request before it reads one answer: the program reads on
// while its answers wait, many times what a pipe holds.
TEST(StdioHost, TheProgramReadsOnWhileItsAnswersWait) {
  testing::TempDir dir;
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const std::string data = (dir / "data").string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child puts the pipes on its standard input and output and becomes the program. Both sides
  // close the ends they do not use, because a reader sees the end of a pipe only when no write end
  // is left open. If exec fails, _exit leaves without running the rest of the test in the copy.
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    ::close(to_child[1]);
    ::close(from_child[0]);
    ::setenv("QUILLORA_DATA_DIR", data.c_str(), 1);
    ::freopen("/dev/null", "w", stderr);
    ::execl(QUILLORA_BINARY, QUILLORA_BINARY, "--stdio", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // About half a megabyte of requests, against the 64 KiB a Linux pipe holds by default.
  constexpr int kRequests = 20000;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += "{\"id\":" + std::to_string(i) + ",\"cmd\":\"nope\"}\n";
  // A write into a program that was ended for stalling fails with EPIPE instead of ending the test.
  const auto previous_sigpipe = ::signal(SIGPIPE, SIG_IGN);
  std::atomic<std::size_t> written{0};
  // Writing blocks while the pipe is full, so it runs on its own thread while this one watches the
  // progress. Closing the write end afterwards tells the program that the input is over.
  auto wrote = std::async(std::launch::async, [&] {
    std::string_view rest = requests;
    while (!rest.empty()) {
      // A write may take only part of the data, so the loop goes on with what is left.
      const ssize_t n = ::write(to_child[1], rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
      written += static_cast<std::size_t>(n);
    }
    ::close(to_child[1]);
    return true;
  });
  // Stalled means no byte taken for 30 s; a loaded machine only makes the reading slower.
  bool finished = false;
  // Each turn waits up to a second for the writer, and any progress sets the idle count back to
  // zero. Finished means only that the writer returned; wrote.get() below tells whether it wrote
  // everything.
  for (std::size_t seen = 0, idle_seconds = 0; idle_seconds < 30;) {
    if (wrote.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
      finished = true;
      break;
    }
    const std::size_t now = written.load();
    idle_seconds = now == seen ? idle_seconds + 1 : 0;
    seen = now;
  }
  // Killing the program also releases the writer, whose blocked write then fails. The future from
  // std::async waits for its thread when destroyed, so the test could hang here otherwise.
  if (!finished) ::kill(pid, SIGKILL);  // the program stopped reading: end it so the test ends
  EXPECT_TRUE(finished) << "the program stopped reading its input while its answers waited";
  std::string answers;
  char buf[65536];
  // Reading starts only now, after the writing is over, so until here the answers had to wait. The
  // loop ends when the program exits and its end of the pipe closes.
  for (ssize_t n; (n = ::read(from_child[0], buf, sizeof buf)) > 0;) answers.append(buf, static_cast<std::size_t>(n));
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (finished) {
    EXPECT_TRUE(wrote.get());
    EXPECT_EQ(answer_lines(answers).size(), static_cast<std::size_t>(kRequests));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::signal(SIGPIPE, previous_sigpipe);
}

TEST(StdioHost, StatusAnswersWhileASlowCallRuns) {
  std::promise<void> status_answered;
  // The slow call waits on this future, so it can finish in time only if the host runs the status
  // call beside it.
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
      // Comes after resolve, so the status answer is handed over before the slow call may
      // continue; the order checked below depends on it.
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
  // The quotes keep paths with spaces whole in the shell. Standard error is dropped, so the output
  // file holds only what the program writes to standard output.
  const std::string cmd = "QUILLORA_DATA_DIR='" + (dir / "data").string() + "' '" + QUILLORA_BINARY +
                          "' --stdio < '" + in_path.string() + "' > '" + out_path.string() + "' 2>/dev/null";
  // Failed requests are still answered requests, so the program ends with status 0.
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
