// The quillora executable.
//   quillora                    the window (falls back to --serve without a display)
//   quillora --stdio            one JSON command a line on standard input
//   quillora --serve [--port N] the page and its bridge on 127.0.0.1
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>

#include "app/setup.h"
#include "commands/dispatcher.h"
#include "logging/log.h"
#include "platform/application_context.h"
#include "platform/dialogs.h"
#include "platform/event_bus.h"
#include "platform/http_host.h"
#include "platform/ipc.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/plugin_host.h"
#include "platform/stdio_host.h"
#include "platform/webkit_window.h"
#include "state/app_state.h"

namespace {

using namespace quillora;

enum class HostMode { kWindow, kStdio, kServe };

struct Options {
  HostMode mode = HostMode::kWindow;
  int port = platform::kDefaultServePort;
};

void usage() {
  std::fputs("usage: quillora [--stdio | --serve [--port N]]\n", stderr);
}

std::optional<Options> parse_flags(int argc, char** argv) {
  Options o;
  bool port_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stdio") {
      o.mode = HostMode::kStdio;
    } else if (a == "--serve") {
      o.mode = HostMode::kServe;
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || p < 1 || p > 65535) return std::nullopt;
      o.port = static_cast<int>(p);
      port_given = true;
    } else if (a == "--webview-recovery") {
      // A relaunch after a window start-up failure; nothing to wait for here.
    } else {
      return std::nullopt;
    }
  }
  if (port_given && o.mode == HostMode::kStdio) return std::nullopt;
  return o;
}

int serve(const commands::Dispatcher& dispatcher, int port) {
  // SIGINT/SIGTERM are taken by a waiting thread so the server can stop cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The browser has no window of ours: window operations are recorded, a zoom change is
  // echoed as the web view would, and dialogs are native when a display exists.
  const platform::ApplicationContext ctx = platform::build_generated_context();
  platform::EventBus events;
  platform::RecordingWindow window(events);
  auto dialogs = platform::make_dialog_provider(platform::display_available());
  platform::Opener opener(ctx.opener_scope);
  platform::PluginHost plugins(ctx, {&window, dialogs.get(), &opener, platform::default_process_control()});

  platform::HttpHostOptions opts;
  opts.port = port;
  opts.plugin = [&plugins](std::string_view op, const platform::Json& args) { return plugins.call("main", op, args); };
  platform::HttpHost host(dispatcher.as_function(), opts);
  events.subscribe([&host](const std::string& event, const platform::Json& payload) { host.publish_event(event, payload); });
  std::string error, warning;
  if (!host.start(&error, &warning)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!warning.empty()) {
    std::fprintf(stderr, "warning: %s\n", warning.c_str());
    logging::warn("quillora_lib::app", "Serve port taken; using port {}", host.port());
  }
  // The URL carries the launch token: printed directly, never through the log.
  std::printf("%s\n", host.startup_url().c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    host.stop();
  });
  host.wait();
  stopper.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_flags(argc, argv);
  if (!options) {
    usage();
    return 2;
  }

  // Standard output is for answers (stdio) and the start-up URL (serve).
  std::optional<logging::LoggingGuard> log_guard;
  std::optional<std::filesystem::path> data_dir;
  if (auto dir = platform::resolve_data_dir(); dir.ok()) {
    data_dir = dir.value();
    logging::LoggingOptions lo;
    lo.console = logging::ConsoleStream::kStderr;
    auto guard = logging::init_logging(dir.value() / "logs", lo);
    if (guard.ok()) log_guard.emplace(std::move(guard).value());
    else std::fprintf(stderr, "Logging is off: %s\n", guard.error().display().c_str());
  } else {
    std::fprintf(stderr, "Logging is off: %s\n", dir.error().display().c_str());
  }
  logging::info("quillora_lib", "Quillora starting");

  state::AppState app_state;
  platform::TaskRuntime runtime;
  commands::Dispatcher dispatcher(&app_state, &runtime);

  switch (options->mode) {
    case HostMode::kStdio:
      return platform::run_stdio_host(std::cin, std::cout, dispatcher.as_function(), runtime);
    case HostMode::kWindow: {
      if (platform::webkit_window_available() && data_dir &&
          (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
        platform::WebKitWindowOptions wo;
        wo.data_dir = *data_dir;
        wo.setup = [&app_state](std::shared_ptr<platform::AppHandle> app) { app::setup_app(app_state, app); };
        return platform::run_webkit_window(platform::build_generated_context(), dispatcher.as_function(), wo);
      }
      std::fputs("No display for the Quillora window; serving the interface in the browser instead.\n", stderr);
      return serve(dispatcher, options->port);
    }
    case HostMode::kServe:
      return serve(dispatcher, options->port);
  }
  return 0;
}
