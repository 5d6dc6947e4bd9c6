#include "app/run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_umask.h"
#include "support/temp_dir.h"
#include "test_paths.h"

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

// The program under `shell_command` (run by /bin/sh), asked one request at a time.
class StdioProgram {
 public:
  explicit StdioProgram(const std::string& shell_command) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl("/bin/sh", "sh", "-c", shell_command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~StdioProgram() { close(); }

  // Sends one request line and answers the next line of output.
  std::string ask(const std::string& line) {
    if (!to_ || !from_) return "";
    std::fputs((line + "\n").c_str(), to_);
    std::fflush(to_);
    char buf[65536];
    return std::fgets(buf, sizeof buf, from_) ? std::string(buf) : std::string();
  }
  // Answers the next line of output without sending anything.
  std::string read_line() {
    char buf[65536];
    return from_ && std::fgets(buf, sizeof buf, from_) ? std::string(buf) : std::string();
  }
  // The shell's process: the program itself when the command starts with "exec".
  pid_t pid() const { return pid_; }
  // Ends the input and waits for the program; answers its exit status.
  int close() {
    if (to_) std::fclose(std::exchange(to_, nullptr));
    if (from_) std::fclose(std::exchange(from_, nullptr));
    int status = 0;
    if (pid_ > 0 && ::waitpid(std::exchange(pid_, -1), &status, 0) > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// The ledger, its key file, backups, logs, the config file and their folders are the
// owner's alone under the usual umask and under none; what an earlier run left wider is
// narrowed by the next start and unlock, while a data folder the user named keeps its mode.
TEST(RunTest, TheProgramsFilesAreTheOwnersAloneWhateverTheUmask) {
  namespace fs = std::filesystem;
  using quillora::testing::mode_of;
  for (const char* mask : {"022", "000"}) {
    quillora::testing::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path ledger = dir / "ledgers" / "home.db";
    const std::string run = "umask " + std::string(mask) + "; QUILLORA_DATA_DIR='" + data.string() + "' exec '" +
                            QUILLORA_BINARY + "' --stdio 2>/dev/null";
    {
      StdioProgram program(run);
      const std::string created = program.ask(
          R"({"id":1,"cmd":"initialize_database","args":{"password":"correct horse","path":")" + ledger.string() + "\"}}");
      ASSERT_EQ(created.rfind(R"({"id":1,"ok":)", 0), 0u) << created;
      const std::string backed_up = program.ask(R"({"id":2,"cmd":"create_backup","args":{}})");
      ASSERT_EQ(backed_up.rfind(R"({"id":2,"ok":)", 0), 0u) << backed_up;
      ASSERT_EQ(program.close(), 0);
    }

    std::vector<fs::path> files = {ledger, fs::path(ledger.native() + ".keyenv"), data / "quillora.config.json"};
    for (const auto& e : fs::directory_iterator(data / "logs")) files.push_back(e.path());
    for (const auto& e : fs::directory_iterator(ledger.parent_path() / "backups")) files.push_back(e.path());
    ASSERT_GE(files.size(), 5u);
    const std::vector<fs::path> folders = {data, data / "logs", ledger.parent_path() / "backups"};
    for (const fs::path& f : files) EXPECT_EQ(mode_of(f), 0600u) << f << " umask " << mask;
    for (const fs::path& f : folders) EXPECT_EQ(mode_of(f), 0700u) << f << " umask " << mask;

    for (const fs::path& f : files) fs::permissions(f, static_cast<fs::perms>(0644));
    for (const fs::path& f : folders) fs::permissions(f, static_cast<fs::perms>(0755));
    fs::permissions(ledger.parent_path(), static_cast<fs::perms>(0755));
    {
      StdioProgram program(run);
      const std::string unlocked = program.ask(R"({"id":1,"cmd":"unlock_database","args":{"password":"correct horse"}})");
      ASSERT_EQ(unlocked.rfind(R"({"id":1,"ok":)", 0), 0u) << unlocked;
      const std::string swept = program.ask(R"({"id":2,"cmd":"auto_backup_on_unlock","args":{}})");
      ASSERT_EQ(swept.rfind(R"({"id":2,"ok":)", 0), 0u) << swept;
      ASSERT_EQ(program.close(), 0);
    }
    for (const fs::path& f : files) EXPECT_EQ(mode_of(f), 0600u) << f << " after a restart, umask " << mask;
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    EXPECT_EQ(mode_of(ledger.parent_path() / "backups"), 0700u);
    EXPECT_EQ(mode_of(data), 0755u) << "a data folder the user named is not changed";
    EXPECT_EQ(mode_of(ledger.parent_path()), 0755u) << "nor the ledger's own folder";
  }
}

// The libraries and objects mapped into a running process, one path a line.
std::string mapped_files(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text;
}

// Only the window needs WebKitGTK and GTK: the hosts without one never load the window
// module, even with a display in the environment (the loopback host's native dialogs load it
// at the first dialog, not at start).
TEST(RunTest, TheHostsWithoutAWindowLoadNoWindowLibraries) {
  quillora::testing::TempDir dir;
  const std::string env = "DISPLAY=:0 QUILLORA_DATA_DIR='" + (dir / "data").string() + "' exec '" + QUILLORA_BINARY + "'";
  {
    StdioProgram program(env + " --stdio 2>/dev/null");
    const std::string status = program.ask(R"({"id":1,"cmd":"get_app_status","args":{}})");
    ASSERT_EQ(status.rfind(R"({"id":1,"ok":)", 0), 0u) << status;
    const std::string maps = mapped_files(program.pid());
    ASSERT_NE(maps.find("quillora"), std::string::npos) << "no map of the program read";
    for (const char* lib : {"quillora-window", "libwebkit2gtk", "libgtk-3", "libgdk-3"}) {
      EXPECT_EQ(maps.find(lib), std::string::npos) << "--stdio mapped " << lib;
    }
    EXPECT_EQ(program.close(), 0);
  }
  {
    StdioProgram program(env + " --serve --port 38611 2>/dev/null");
    const std::string url = program.read_line();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    const std::string maps = mapped_files(program.pid());
    for (const char* lib : {"quillora-window", "libwebkit2gtk", "libgtk-3", "libgdk-3"}) {
      EXPECT_EQ(maps.find(lib), std::string::npos) << "--serve mapped " << lib;
    }
    ::kill(program.pid(), SIGKILL);
    program.close();
  }
}

// A stop signal ends the loopback host with status 0 whichever thread takes it, so the
// state is torn down (the ledger closed) rather than the process killed mid-write.
TEST(RunTest, TheLoopbackHostStopsCleanlyOnEitherStopSignal) {
  for (int sig : {SIGTERM, SIGINT}) {
    quillora::testing::TempDir dir;
    StdioProgram program("QUILLORA_DATA_DIR='" + (dir / "data").string() + "' exec '" + QUILLORA_BINARY +
                         "' --serve --port 38621 2>/dev/null");
    const std::string url = program.read_line();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    ::kill(program.pid(), sig);
    EXPECT_EQ(program.close(), 0) << "signal " << sig;
  }
}

#ifdef QUILLORA_HAVE_WEBKIT
// The window start opens the module the program carries and loads it whole (every symbol it
// takes from the program resolved); on a display that cannot be opened the window host itself
// then refuses, rather than the start falling back to the loopback host.
TEST(RunTest, TheWindowStartLoadsTheModuleTheProgramCarries) {
  quillora::testing::TempDir dir;
  auto [code, text] = run_binary("DISPLAY=:quillora-no-such-display WAYLAND_DISPLAY= QUILLORA_DATA_DIR='" +
                                 (dir / "data").string() + "' timeout 60 '" + QUILLORA_BINARY + "'");
  EXPECT_EQ(code, 1) << text;
  EXPECT_NE(text.find("window module loaded from the program's own copy"), std::string::npos) << text;
  EXPECT_NE(text.find("Quillora error: no display for the window"), std::string::npos) << text;
}
#endif

}  // namespace
}  // namespace quillora::app
