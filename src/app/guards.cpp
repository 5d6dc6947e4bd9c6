/*
 * Guards the start of the window. It looks through the process table for a running installer and
 * logs how long that lasts, probes the main window until it answers, and restarts or ends the
 * process when it does not. The watching functions block their caller, so each is meant for a
 * thread of its own. The watchdog and the recovery watch share one atomic flag: the first sets it,
 * the second reads it once at its deadline. Their sleeps go through Clock and their effects on the
 * process through ProcessActions.
 */
#include "app/guards.h"

#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "logging/log.h"

extern char** environ;

namespace quillora::app {
namespace {

constexpr std::string_view kTarget = "quillora_lib";

class SystemClock final : public Clock {
 public:
  void sleep_for(milliseconds d) override { std::this_thread::sleep_for(d); }
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes from
  // 0x80 up become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The file name of argv[0] in a /proc/<pid>/cmdline, or empty.
std::string program_file_name(const std::filesystem::path& cmdline) {
  std::ifstream in(cmdline, std::ios::binary);
  if (!in) return {};
  std::string argv0;
  // The kernel separates arguments with NUL bytes, so reading to the first one gives argv[0] even
  // if it holds spaces. A kernel thread has an empty command line and gives an empty name, which
  // matches no installer.
  std::getline(in, argv0, '\0');
  // Windows programs under a compatibility layer carry backslash paths.
  auto cut = argv0.find_last_of("/\\");
  return cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
}

// A looks-like-a-URL check: a scheme ("x:" with letters, digits, "+", "-", ".") first.
bool parses_as_url(const std::string& s) {
  // Nothing after the colon is checked: "about:blank" passes, while "localhost/" (no colon) and
  // "1a:b" (starts with a digit) fail.
  auto colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

ProcessActions real_process_actions(std::function<void()> before_exit) {
  ProcessActions p;
  p.exit = [before_exit = std::move(before_exit)](int code) {
    if (before_exit) before_exit();
    // Other threads still run the window: end at once, without running destructors.
    std::fflush(nullptr);
    // _Exit also skips the flushing of stdio buffers, hence the fflush before it.
    std::_Exit(code);
  };
  p.current_exe = []() -> Result<std::filesystem::path> {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return AppError::io(ec);
    return path;
  };
  p.spawn = [](const std::filesystem::path& exe, const std::vector<std::string>& args) -> Result<int> {
    std::vector<std::string> owned{exe.string()};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Take the pointers only once `owned` is complete. Adding a string later could move the others
    // and leave argv pointing at freed memory.
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, owned[0].c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) return AppError::io(std::error_code(rc, std::generic_category()));
    return static_cast<int>(pid);
  };
  p.start_thread = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  return p;
}

bool is_recovery_instance(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == kRecoverySwitch) return true;
  }
  return false;
}

bool is_installer_name(std::string_view file_name) {
  const std::string name = lower_ascii(file_name);
  // Both parts are needed: "Quillora_Setup_x64.exe" matches, while "quillora", the program itself,
  // and a plain "setup.exe" do not.
  return name.find("quillora") != std::string::npos &&
         (name.find("setup") != std::string::npos || name.find("installer") != std::string::npos);
}

bool installer_running(const std::filesystem::path& proc_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(proc_root, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    const std::string pid = entry.path().filename().string();
    if (!all_digits(pid)) continue;
    if (is_installer_name(program_file_name(entry.path() / "cmdline"))) return true;
  }
  return false;
}

void wait_for_installer(Clock& clock, const std::function<bool()>& running) {
  if (!running()) {
    logging::info(kTarget, "Installer exited after {}ms", 0);
    return;
  }
  long long waited = 0;
  bool still = true;
  while (still && waited < kInstallerGiveUp.count()) {
    clock.sleep_for(kInstallerPollPeriod);
    // The time is the sum of the sleeps, not a clock reading, so time spent in running() is not
    // counted. At 500 ms a poll the loop gives up after 60 polls.
    waited += kInstallerPollPeriod.count();
    still = running();
  }
  if (still) {
    logging::info(kTarget, "Installer still running after 30s, gave up waiting");
  } else {
    logging::info(kTarget, "Installer exited after {}ms", waited);
  }
}

void main_window_watchdog(platform::AppHandle& app, std::atomic<bool>& alive, Clock& clock) {
  clock.sleep_for(kFirstWindowProbe);
  for (;;) {
    if (app.has_window("main")) {
      auto url = app.webview_url("main", kWindowProbePeriod);
      // A failed answer or one without a scheme counts as not ready, and the loop tries again.
      // There is no limit here; the deadline belongs to webview_recovery_watch.
      if (url && parses_as_url(url.value())) {
        alive.store(true);
        return;
      }
    }
    clock.sleep_for(kWindowProbePeriod);
  }
}

void dialog_exit_timer(Clock& clock, const ProcessActions& process) {
  clock.sleep_for(kDialogExitTimer);
  process.exit(1);
}

void webview_recovery_watch(platform::AppHandle& app, const std::atomic<bool>& alive, bool recovery_instance,
                            Clock& clock, const ProcessActions& process) {
  clock.sleep_for(milliseconds(kWebviewDeadlineSeconds * 1000));
  // The flag is read once, so a window that answers later does not count. If probes return at
  // once, the watchdog has tried at 2, 3, up to 11 seconds by now.
  if (alive.load()) return;
  if (recovery_instance) {
    logging::error(kTarget, "No usable webview {}s after startup on the recovery attempt; giving up",
                   kWebviewDeadlineSeconds);
    // The timer starts before the dialog, so an unattended dialog cannot keep the process alive.
    // The thread gets its own copy of `process` because it may outlast this call.
    process.start_thread([&clock, process] { dialog_exit_timer(clock, process); });
    app.show_error_dialog(kRecoveryDialogTitle, kRecoveryDialogText);
    process.exit(1);
    // The real exit does not return, but a test's recorder may; without this return it would go on
    // to relaunch.
    return;
  }
  logging::error(kTarget,
                 "No usable webview {}s after startup (WebView2 creation failed); relaunching once instead of "
                 "holding the single-instance lock",
                 kWebviewDeadlineSeconds);
  auto exe = process.current_exe();
  if (!exe) {
    logging::error(kTarget, "Failed to resolve current exe for recovery error={}", exe.error());
  } else if (auto pid = process.spawn(exe.value(), {std::string(kRecoverySwitch)}); !pid) {
    logging::error(kTarget, "Failed to spawn recovery instance error={}", pid.error());
  } else {
    logging::info(kTarget, "Recovery instance spawned pid={}", pid.value());
  }
  // Reached whether or not the relaunch worked. A new instance sleeps kRecoverySettleDelay in
  // run() before opening its window, which gives this process time to end and release the lock.
  process.exit(1);
}

}  // namespace quillora::app
