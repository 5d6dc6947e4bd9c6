// The whole life of the process: data directory and logging, the guards, the application
// state and dispatcher, the application context, then one of the three hosts.
//   quillora                    the window when a display exists, else like --serve
//   quillora --stdio            one JSON command a line on standard input
//   quillora --serve [--port N] the page and its bridge on 127.0.0.1
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/application_context.h"

namespace quillora::app {

enum class HostMode { kWindow, kStdio, kServe };

struct CommandLine {
  HostMode mode = HostMode::kWindow;
  int port = 0;  // 0 = the default serve port
  bool help = false;
  bool recovery = false;  // "--webview-recovery"
};

// Nothing when the arguments (after the program name) are not understood.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args);

// The switches and the environment settings, for --help.
std::string help_text();

inline constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

struct ContextBuild {
  int exit_code = 0;  // 0, or 101 when the thread cannot be made or the builder fails
  std::string message;  // for standard error when exit_code is 101
  std::optional<platform::ApplicationContext> context;
};

// Runs `build` on a thread with a `stack_size` stack and waits for that thread.
ContextBuild build_context_on_thread(const std::function<platform::ApplicationContext()>& build,
                                     std::size_t stack_size = kContextStackBytes);

// Makes the data folder's "logs" folder owner-only and narrows what earlier runs left
// wider: the logs, the config and window-state files, and the data folder itself
// unless the user chose it.
void keep_data_folder_private(const std::filesystem::path& data_dir, bool chosen_by_user);

// Returns the process's exit status.
int run(int argc, char** argv);

}  // namespace quillora::app
