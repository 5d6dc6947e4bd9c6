// The start-up guards of the window: the installer watch (it only logs), the main-window
// watchdog and the web view recovery watch. Sleeping, ending the process and starting
// threads or processes go through small interfaces so tests run them on a fake clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "platform/app_handle.h"

namespace quillora::app {

using std::chrono::milliseconds;

inline constexpr std::string_view kRecoverySwitch = "--webview-recovery";
inline constexpr milliseconds kRecoverySettleDelay{3000};
inline constexpr milliseconds kInstallerPollPeriod{500};
inline constexpr milliseconds kInstallerGiveUp{30000};
inline constexpr milliseconds kFirstWindowProbe{2000};
inline constexpr milliseconds kWindowProbePeriod{1000};
inline constexpr int kWebviewDeadlineSeconds = 12;
inline constexpr milliseconds kDialogExitTimer{60000};

inline constexpr const char* kRecoveryDialogTitle = "Quillora";
inline constexpr const char* kRecoveryDialogText =
    "Quillora couldn't open its window, even after retrying. This is usually a temporary Windows problem with the "
    "WebView2 component. Please wait a few seconds and start Quillora again.";

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleep_for(milliseconds d) = 0;
};
// The real clock (std::this_thread::sleep_for).
Clock& system_clock();

// What the guards do to the process; tests record it.
struct ProcessActions {
  std::function<void(int code)> exit;  // ends the process at once
  std::function<Result<std::filesystem::path>()> current_exe;
  // Starts `exe` with `args` (after the program name), inheriting the working directory
  // and environment, without waiting; answers the new process's id.
  std::function<Result<int>(const std::filesystem::path& exe, const std::vector<std::string>& args)> spawn;
  // Runs `body` on a new thread that nobody waits for.
  std::function<void(std::function<void()> body)> start_thread;
};
// `before_exit` runs first when the process is ended (it writes out the log).
ProcessActions real_process_actions(std::function<void()> before_exit = {});

// Whether any argument, the program name included, is exactly "--webview-recovery".
bool is_recovery_instance(const std::vector<std::string>& args);

// Whether a program file name is an installer of the program: it contains "quillora"
// and "setup" or "installer", in any letter case.
bool is_installer_name(std::string_view file_name);

// Whether a process under `proc_root` runs an installer of the program. Names come from
// each process's command line (argv[0]), which the kernel does not cut short as it does
// the process name. An unreadable process table counts as no installer.
bool installer_running(const std::filesystem::path& proc_root = "/proc");

// Polls `running` every 500 ms for at most 30 s and logs how long the installer ran.
void wait_for_installer(Clock& clock, const std::function<bool()>& running);

// Probes the main window 2 s after starting and then every second until its web view
// answers with an address; then sets `alive` and ends.
void main_window_watchdog(platform::AppHandle& app, std::atomic<bool>& alive, Clock& clock);

// 12 s after starting: nothing when `alive`; otherwise the first process starts itself
// again once with "--webview-recovery" and ends with 1, and a recovery instance shows an
// error dialog (ended by a 60 s timer if nobody closes it) and ends with 1.
void webview_recovery_watch(platform::AppHandle& app, const std::atomic<bool>& alive, bool recovery_instance,
                            Clock& clock, const ProcessActions& process);

// Sleeps 60 s and ends the process with 1.
void dialog_exit_timer(Clock& clock, const ProcessActions& process);

}  // namespace quillora::app
