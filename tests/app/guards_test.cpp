/*
 * Drives the startup guards (recovery switch, installer wait, window watchdog and recovery watch)
 * against fakes, so waits of up to a minute take no real time. The code under test sleeps on
 * FakeClock, and FakeWindow reads that same clock to decide whether a window exists and answers.
 * FakeProcess records exits, spawns and threads instead of performing them. Tests then compare the
 * time reached, the order of recorded events and the captured log lines.
 */
#include "app/guards.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/captured_log.h"
#include "support/temp_dir.h"

namespace quillora::app {
namespace {

class FakeClock final : public Clock {
 public:
  // Returns at once and only moves the time, so `now` is the exact sum of all sleeps asked for.
  void sleep_for(milliseconds d) override { now += d; }
  milliseconds now{0};
};

// A main window whose web view answers from `answers_at` on (never when empty).
class FakeWindow final : public platform::AppHandle {
 public:
  explicit FakeWindow(const FakeClock& clock) : clock_(clock) {}
  // With the default of 0 the main window exists from the start; a later value lets a probe round
  // find none.
  bool has_window(std::string_view label) override { return label == "main" && clock_.now >= window_at; }
  Result<void> with_webview(std::string_view, std::function<void(platform::PlatformWebView&)>) override {
    return AppError::internal("not in this fake");
  }
  Result<void> emit(const std::string&, const nlohmann::json&) override { return {}; }
  Result<std::string> webview_url(std::string_view, milliseconds) override {
    ++probes;
    // Recorded before the answer is chosen, so failed probes count as well.
    probe_times.push_back(clock_.now);
    // answer_for, when set, takes the place of the fixed answer and can vary with the time. With
    // answers_at empty each probe ends in the error below.
    if (answers_at && clock_.now >= *answers_at) return answer_for ? answer_for(clock_.now) : answer;
    return AppError::internal("no answer");
  }
  void show_error_dialog(const std::string& title, const std::string& text) override {
    dialogs.push_back(title + ": " + text);
    events.push_back("dialog");
  }
  milliseconds window_at{0};
  std::optional<milliseconds> answers_at;
  std::string answer = "quillora://app/index.html";
  std::function<std::string(milliseconds)> answer_for;
  int probes = 0;
  std::vector<milliseconds> probe_times;
  std::vector<std::string> dialogs;
  std::vector<std::string> events;

 private:
  // Held by reference so the window sees time move as the code under test sleeps; the clock must
  // outlive the window.
  const FakeClock& clock_;
};

// Stands in for the process actions. A failed lookup or spawn records no event, so `events` lists
// only steps that went through.
struct FakeProcess {
  std::vector<std::string> events;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::function<void()>> threads;
  bool exe_fails = false;
  bool spawn_fails = false;
  std::vector<std::string>* also = nullptr;  // a second record to interleave with (dialogs)

  void note(std::string e) {
    events.push_back(e);
    if (also) also->push_back(std::move(e));
  }
  // The callbacks capture `this`, so the FakeProcess must outlive the returned actions and any
  // thread body that holds them.
  ProcessActions actions() {
    ProcessActions p;
    // Unlike a real exit this one returns, so steps taken after it would still run and show up in
    // the record.
    p.exit = [this](int code) { note("exit " + std::to_string(code)); };
    p.current_exe = [this]() -> Result<std::filesystem::path> {
      if (exe_fails) return AppError::io("no /proc here");
      return std::filesystem::path("/opt/quillora/quillora");
    };
    p.spawn = [this](const std::filesystem::path& exe, const std::vector<std::string>& args) -> Result<int> {
      if (spawn_fails) return AppError::io("exec format error");
      // The program path goes first and the arguments follow, so one vector compares the whole
      // command.
      std::vector<std::string> call{exe.string()};
      call.insert(call.end(), args.begin(), args.end());
      spawned.push_back(call);
      note("spawn");
      return 4242;
    };
    p.start_thread = [this](std::function<void()> body) {
      // The body is kept, not run; a test calls it later on its own thread, which keeps the order
      // of events fixed.
      threads.push_back(std::move(body));
      note("thread");
    };
    return p;
  }
};

using quillora::testing::CapturedLog;

// The switch counts at any position but only as a whole argument in the same case, without a value
// attached.
TEST(GuardsTest, RecoverySwitchMustMatchExactly) {
  struct Case {
    std::vector<std::string> args;
    bool recovery;
  } cases[] = {
      {{"quillora", "--webview-recovery"}, true},
      {{"--webview-recovery"}, true},  // the program name counts too
      {{"quillora", "--serve", "--webview-recovery"}, true},
      {{"quillora"}, false},
      {{"quillora", "--webview-recovery=1"}, false},
      {{"quillora", "--WebView-Recovery"}, false},
      {{"quillora", "-webview-recovery"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_recovery_instance(c.args), c.recovery) << c.args.back();
}

// A name needs "quillora" together with "setup" or "installer", in either order and any case. Thus
// "setup.exe" lacks the first part and "quillora.exe" the second.
TEST(GuardsTest, InstallerNames) {
  for (const char* yes : {"Quillora-Setup-1.2.exe", "quillora_installer.exe", "QUILLORA-INSTALLER", "setup-quillora"}) {
    EXPECT_TRUE(is_installer_name(yes)) << yes;
  }
  for (const char* no : {"quillora.exe", "quillora", "setup.exe", "installer", "quillor-setup", ""}) {
    EXPECT_FALSE(is_installer_name(no)) << no;
  }
}

TEST(GuardsTest, InstallerScanReadsTheFullCommandLineNotTheCutProcessName) {
  quillora::testing::TempDir proc;
  auto add = [&](const std::string& pid, const std::string& cmdline, const std::string& comm) {
    std::filesystem::create_directories(proc.path() / pid);
    std::ofstream(proc.path() / pid / "cmdline", std::ios::binary) << cmdline;
    std::ofstream(proc.path() / pid / "comm") << comm;
  };
  // The length is passed because arguments are separated by NUL bytes, where a plain literal would
  // be cut: 10 characters, the NUL and 6 more make 17.
  add("1", std::string("/sbin/init\0splash", 17), "init");
  add("77", std::string("/usr/bin/quillora\0--serve", 25), "quillora");
  add("self", std::string("Quillora-Setup-9.exe", 20), "Quillora-Setup-");  // not a process id
  add("90", "", "kworker");                                               // kernel threads: empty
  EXPECT_FALSE(installer_running(proc.path()));

  // The kernel cuts the process name to 15 characters; the command line keeps it whole.
  add("1234", std::string("C:\\Downloads\\Quillora-Setup-1.2.exe\0/S", 38), "Quillora-Setup-");
  EXPECT_TRUE(installer_running(proc.path()));
  // A process folder that can't be found answers false instead of failing the start.
  EXPECT_FALSE(installer_running(proc.path() / "missing"));
}

TEST(GuardsTest, InstallerWaitLogsHowLongItRan) {
  struct Case {
    int polls_running;  // answers true this many times, then false
    std::string logged;
    milliseconds slept;
  } cases[] = {
      {0, "Installer exited after 0ms", milliseconds(0)},
      {3, "Installer exited after 1500ms", milliseconds(1500)},
      {1000, "Installer still running after 30s, gave up waiting", milliseconds(30000)},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    ASSERT_TRUE(log.started()) << log.start_error();
    FakeClock clock;
    int calls = 0;
    // The count rises on each check. With 3, checks one to three answer true and the fourth false,
    // leaving three sleeps of 500 ms, or 1500 ms.
    wait_for_installer(clock, [&] { return calls++ < c.polls_running; });
    log.stop();
    EXPECT_EQ(log.count(c.logged), 1) << c.logged;
    // One line in all mentions the installer, so the exited and gave-up messages never appear
    // together.
    EXPECT_EQ(log.count("Installer"), 1);
    EXPECT_EQ(clock.now, c.slept);
    if (c.polls_running == 1000) {
      EXPECT_EQ(calls, 61);  // the first check and 60 polls
    }
  }
}

TEST(GuardsTest, WatchdogProbesAfterTwoSecondsThenEverySecondUntilTheViewAnswers) {
  FakeClock clock;
  FakeWindow window(clock);
  window.window_at = milliseconds(3000);  // no window at the first probe
  window.answers_at = milliseconds(11000);
  std::atomic<bool> alive{false};
  main_window_watchdog(window, alive, clock);
  EXPECT_TRUE(alive.load());
  EXPECT_EQ(clock.now, milliseconds(11000));
  ASSERT_FALSE(window.probe_times.empty());
  // The round at 2 s finds no window and so never asks for the address; the first recorded probe
  // is the one at 3 s.
  EXPECT_EQ(window.probe_times.front(), milliseconds(3000));
  EXPECT_EQ(window.probes, 9);  // 3 s to 11 s

  // An answer that is not an address does not count: empty until 5 s, then "about:blank".
  FakeClock clock2;
  FakeWindow odd(clock2);
  // The view replies from the start, but the empty strings at 2, 3 and 4 s are passed over. At 5 s
  // "about:blank" is accepted, so a page of the program's own isn't required.
  odd.answers_at = milliseconds(0);
  odd.answer_for = [](milliseconds t) { return t < milliseconds(5000) ? std::string() : std::string("about:blank"); };
  std::atomic<bool> alive2{false};
  main_window_watchdog(odd, alive2, clock2);
  EXPECT_TRUE(alive2.load());
  EXPECT_EQ(clock2.now, milliseconds(5000));
}

TEST(GuardsTest, AWindowThatAnsweredInTimeStopsTheRecoveryWatch) {
  FakeClock clock;
  FakeWindow window(clock);
  FakeProcess process;
  std::atomic<bool> alive{true};
  webview_recovery_watch(window, alive, false, clock, process.actions());
  // The flag is already set, yet the watch still waits out the full 12 s before it looks, then
  // does nothing.
  EXPECT_EQ(clock.now, milliseconds(12000));
  EXPECT_TRUE(process.events.empty());
  EXPECT_TRUE(window.dialogs.empty());
}

TEST(GuardsTest, TheFirstProcessRelaunchesOnceWithTheRecoverySwitchAndEnds) {
  CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  FakeClock clock;
  FakeWindow window(clock);
  FakeProcess process;
  std::atomic<bool> alive{false};
  webview_recovery_watch(window, alive, false, clock, process.actions());
  EXPECT_EQ(clock.now, milliseconds(12000));
  // The spawn comes before the exit, since nothing could start the second instance once this
  // process has ended.
  EXPECT_EQ(process.events, (std::vector<std::string>{"spawn", "exit 1"}));
  ASSERT_EQ(process.spawned.size(), 1u);
  EXPECT_EQ(process.spawned[0], (std::vector<std::string>{"/opt/quillora/quillora", "--webview-recovery"}));

  // It ends with 1 also when it cannot relaunch.
  FakeProcess no_exe;
  no_exe.exe_fails = true;
  // The clock isn't reset, so this run starts at 12 s; only its events are checked, not the time.
  webview_recovery_watch(window, alive, false, clock, no_exe.actions());
  EXPECT_EQ(no_exe.events, (std::vector<std::string>{"exit 1"}));
  FakeProcess no_spawn;
  no_spawn.spawn_fails = true;
  webview_recovery_watch(window, alive, false, clock, no_spawn.actions());
  // The failed spawn leaves no "spawn" entry, and the exit follows all the same.
  EXPECT_EQ(no_spawn.events, (std::vector<std::string>{"exit 1"}));

  log.stop();
  // Counted over all three runs above: each logs the relaunch line before it tries, while the
  // outcome lines below appear once each.
  EXPECT_EQ(log.count("No usable webview 12s after startup (WebView2 creation failed); relaunching once "
                                      "instead of holding the single-instance lock"),
            3);
  EXPECT_EQ(log.count("Recovery instance spawned pid=4242"), 1);
  EXPECT_EQ(log.count("Failed to resolve current exe for recovery"), 1);
  EXPECT_EQ(log.count("Failed to spawn recovery instance"), 1);
}

TEST(GuardsTest, ARecoveryInstanceShowsTheDialogUnderA60SecondTimerAndEnds) {
  CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  FakeClock clock;
  FakeWindow window(clock);
  FakeProcess process;
  // Process steps are copied into the window's record, because two separate lists couldn't show
  // whether the timer or the dialog came first.
  process.also = &window.events;
  std::atomic<bool> alive{false};
  webview_recovery_watch(window, alive, true, clock, process.actions());
  // A recovery instance never spawns another, which keeps a broken web view from causing an
  // endless chain of relaunches.
  EXPECT_TRUE(process.spawned.empty());
  // The timer thread has to start before the dialog, or a dialog left open would hold the process
  // with nothing to end it.
  EXPECT_EQ(window.events, (std::vector<std::string>{"thread", "dialog", "exit 1"}));
  ASSERT_EQ(window.dialogs.size(), 1u);
  EXPECT_EQ(window.dialogs[0], std::string("Quillora: ") + kRecoveryDialogText);

  // The timer thread: a dialog nobody closes still ends the process 60 s later.
  ASSERT_EQ(process.threads.size(), 1u);
  const milliseconds before = clock.now;
  // Runs after webview_recovery_watch has returned, so the body must not refer to locals of that
  // call.
  process.threads[0]();
  EXPECT_EQ(clock.now - before, milliseconds(60000));
  EXPECT_EQ(process.events.back(), "exit 1");

  log.stop();
  EXPECT_EQ(log.count("No usable webview 12s after startup on the recovery attempt; giving up"), 1);
}

}  // namespace
}  // namespace quillora::app
