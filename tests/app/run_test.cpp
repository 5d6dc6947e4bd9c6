#include "app/run.h"

#include <pthread.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillora::app {
namespace {

TEST(RunTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    HostMode mode;
    int port;
    bool help;
    bool recovery;
  } cases[] = {
      {{}, true, HostMode::kWindow, 0, false, false},
      {{"--stdio"}, true, HostMode::kStdio, 0, false, false},
      {{"--serve"}, true, HostMode::kServe, 0, false, false},
      {{"--serve", "--port", "8123"}, true, HostMode::kServe, 8123, false, false},
      {{"--webview-recovery"}, true, HostMode::kWindow, 0, false, true},
      {{"--help"}, true, HostMode::kWindow, 0, true, false},
      {{"--stdio", "--port", "8123"}, false, HostMode::kStdio, 0, false, false},
      {{"--serve", "--port", "0"}, false, HostMode::kServe, 0, false, false},
      {{"--serve", "--port", "70000"}, false, HostMode::kServe, 0, false, false},
      {{"--serve", "--port", "12x"}, false, HostMode::kServe, 0, false, false},
      {{"--serve", "--port"}, false, HostMode::kServe, 0, false, false},
      {{"--webview-recovery=1"}, false, HostMode::kWindow, 0, false, false},
      {{"--bogus"}, false, HostMode::kWindow, 0, false, false},
  };
  for (const auto& c : cases) {
    auto got = parse_command_line(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
    ASSERT_EQ(got.has_value(), c.ok) << label;
    if (!got) continue;
    EXPECT_EQ(got->mode, c.mode) << label;
    EXPECT_EQ(got->port, c.port) << label;
    EXPECT_EQ(got->help, c.help) << label;
    EXPECT_EQ(got->recovery, c.recovery) << label;
  }
}

TEST(RunTest, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  auto built = build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return platform::build_generated_context();
  });
  EXPECT_EQ(built.exit_code, 0);
  ASSERT_TRUE(built.context);
  EXPECT_EQ(built.context->windows.at(0).label, "main");
  EXPECT_GE(stack, kContextStackBytes);

  auto failed = build_context_on_thread([]() -> platform::ApplicationContext { throw std::runtime_error("boom"); });
  EXPECT_EQ(failed.exit_code, 101);
  EXPECT_FALSE(failed.context);
  EXPECT_NE(failed.message.find("creating the generated application context panicked"), std::string::npos);

  // A stack the system cannot give.
  auto no_thread = build_context_on_thread([] { return platform::build_generated_context(); }, 1);
  EXPECT_EQ(no_thread.exit_code, 101);
  EXPECT_EQ(no_thread.message, "unable to create thread with 8MiB stack");
}

// Runs the program with `env_and_args`; answers the exit status and the combined output.
std::pair<int, std::string> run_binary(const std::string& env_and_args, const std::string& input = "") {
  quillora::testing::TempDir dir;
  const std::string out = (dir / "out.txt").string();
  const std::string in = (dir / "in.txt").string();
  std::ofstream(in) << input;
  const std::string cmd = env_and_args + " <'" + in + "' >'" + out + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream f(out);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, text};
}

TEST(RunTest, HelpListsTheSwitchesAndTheTestOnlySettings) {
  auto [code, text] = run_binary(std::string("'") + QUILLORA_BINARY + "' --help");
  EXPECT_EQ(code, 0);
  for (const char* word : {"--stdio", "--serve", "--port", "--webview-recovery", "QUILLORA_DATA_DIR",
                           "QUILLORA_TEST_DIALOG_ANSWERS", "QUILLORA_UPDATE_ENDPOINT", "QUILLORA_TEST_CA_FILE",
                           "Test-only"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  auto [bad, usage] = run_binary(std::string("'") + QUILLORA_BINARY + "' --nope");
  EXPECT_EQ(bad, 2);
  EXPECT_NE(usage.find("usage: quillora"), std::string::npos);
}

// Every environment setting the program reads is listed by --help.
TEST(RunTest, HelpNamesEveryEnvironmentSettingTheSourcesRead) {
  const std::regex read(R"re((?:getenv\(\s*|EnvVar\s*=\s*)"(QUILLORA_[A-Z0-9_]+)")re");
  const std::string help = help_text();
  int found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(QUILLORA_SOURCE_DIR) / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream f(entry.path());
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) {
      ++found;
      EXPECT_NE(help.find((*m)[1].str()), std::string::npos) << (*m)[1] << " (" << entry.path() << ") is not in --help";
    }
  }
  EXPECT_GE(found, 4);
}

TEST(RunTest, ALogFolderThatCannotBeMadeEndsTheStartWithOne) {
  quillora::testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  // The data directory lies under a plain file, so its "logs" folder cannot exist.
  auto [code, text] = run_binary("QUILLORA_DATA_DIR='" + (dir / "file" / "data").string() + "' '" + QUILLORA_BINARY +
                                 "' --stdio");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text.rfind("Failed to initialize logging: ", 0), 0u) << text;
}

TEST(RunTest, StdioStartsLogsAndAnswers) {
  quillora::testing::TempDir dir;
  auto [code, text] = run_binary("QUILLORA_DATA_DIR='" + (dir / "data").string() + "' '" + QUILLORA_BINARY + "' --stdio",
                                 "{\"id\":1,\"cmd\":\"nope\",\"args\":{}}\n");
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("Quillora starting"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"id\":1,\"err\":\"Command nope not found\"}"), std::string::npos) << text;
}

}  // namespace
}  // namespace quillora::app
