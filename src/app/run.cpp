/*
 * Turns the command line into a running program: it reads the switches, prepares the data folder
 * and the log, builds the application context, and hands control to one of three hosts, which are
 * standard input and output, a loopback HTTP server or the window. The order in run() matters,
 * because the log lives in the data folder and later steps write to it. The application state, the
 * task runtime and the dispatcher are locals of run() that the hosts borrow, so they must outlive
 * the host call. A window that cannot be shown falls back to the HTTP server. Exit codes are 2 for
 * a bad command line, 1 for a failed set-up and 101 for a thread or context that could not be
 * made.
 */
#include "app/run.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>

#include "app/guards.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "logging/log.h"
#include "platform/dialogs.h"
#include "platform/file_grants.h"
#include "platform/event_bus.h"
#include "platform/files.h"
#include "platform/http_host.h"
#include "platform/ipc.h"
#include "platform/known_folders.h"
#include "platform/opener.h"
#include "platform/plugin_host.h"
#include "platform/stdio_host.h"
#include "platform/webkit_window.h"
#include "platform/window_module.h"
#include "platform/window_state.h"
#include "services/app/app_config/app_config.h"
#include "state/app_state.h"

namespace quillora::app {
namespace {

constexpr std::string_view kTarget = "quillora_lib";

void usage() { std::fputs("usage: quillora [--stdio | --serve [--port N]]   (quillora --help for more)\n", stderr); }

// SIGINT/SIGTERM may reach any thread (the runtime's and the logger's started before the mask
// could be set), so a handler hands them to a pipe that one thread waits on to stop the server.
int stop_pipe[2] = {-1, -1};

// Runs inside a signal handler, so it may use only async-signal-safe calls such as write; locks,
// allocation and logging are ruled out. errno is put back because the interrupted code may be
// about to read its own. serve() also calls this directly to wake its stopper thread.
void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

bool catch_stop_signals() {
  // The pipe must exist before the handlers are installed, or an early signal would write to
  // descriptor -1. O_CLOEXEC keeps both ends out of programs started later.
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // On failure errno still holds the reason, and serve() prints it; put no call in between that
  // could change it.
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void wait_for_stop() {
  char byte = 0;
  // The handlers are installed without SA_RESTART, so a signal can interrupt this read; EINTR
  // means try again. Any other result, an error included, ends the wait.
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

int serve(const commands::Dispatcher& dispatcher, const platform::ApplicationContext& ctx, int port) {
  if (!catch_stop_signals()) {
    std::fprintf(stderr, "Quillora could not set up its stop signals: %s\n", std::strerror(errno));
    return 1;
  }

  // The browser has no window of ours: window operations are recorded, a zoom change is
  // echoed as the web view would, and dialogs are native when a display exists, else the
  // page asks for the path itself.
  platform::EventBus events;
  platform::RecordingWindow window(events);
  auto dialogs = platform::make_dialog_provider(platform::display_available(), /*page_prompt=*/true);
  platform::Opener opener(ctx.opener_scope);
  // The plugin host is given pointers to the three objects above, and the HTTP host's callback
  // refers to `plugins`. Keep this declaration order: locals are destroyed in reverse, so the HTTP
  // host goes first and what it uses goes after it.
  platform::PluginHost plugins(ctx, {&window, dialogs.get(), &opener, platform::default_process_control()});

  platform::HttpHostOptions opts;
  opts.port = port > 0 ? port : platform::kDefaultServePort;
  opts.plugin = [&plugins](std::string_view op, const platform::Json& args) { return plugins.call("main", op, args); };
  platform::HttpHost host(dispatcher.as_function(), opts);
  // Backend events (zoom echoes, window resizes) reach the page's event stream.
  events.subscribe([&host](const std::string& event, const platform::Json& payload) { host.publish_event(event, payload); });
  std::string error, warning;
  // A start can succeed and still leave a warning, as when the wanted port was taken, so the two
  // texts are handled apart.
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
  // Standard output is fully buffered when it is a pipe; without the flush a program waiting for
  // the address would not see it while the server runs.
  std::fflush(stdout);

  // Stopping the host is too much for a signal handler, so this thread sleeps on the pipe and
  // makes the call in ordinary context.
  std::thread stopper([&] {
    wait_for_stop();
    host.stop();
  });
  host.wait();
  // Without this byte the join below would wait forever when no signal came. After a signal it is
  // merely an extra byte that nobody reads.
  on_stop_signal(0);  // releases the stopper if the host ended by itself
  stopper.join();
  return 0;
}

// The window with its guards: the watchdog and the recovery watch start once the window
// exists, the setup hook runs next, and the single-instance lock is the window host's.
// The page's calls run on `runtime`, which the window host waits for before it returns.
int run_window(const commands::Dispatcher& dispatcher, platform::TaskRuntime& runtime, state::AppState& app_state,
               const platform::ApplicationContext& ctx, const std::filesystem::path& data_dir, bool recovery,
               const ProcessActions& process) {
  platform::WebKitWindowOptions wo;
  wo.data_dir = data_dir;
  wo.on_built = [recovery, process](std::shared_ptr<platform::AppHandle> app) {
    // The flag is shared because both threads are detached and outlive this callback; each holds
    // its own reference to the flag and to the app handle. The watchdog sets it and the recovery
    // watch reads it.
    auto alive = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread([app, alive] { main_window_watchdog(*app, *alive, system_clock()); }).detach();
      std::thread([app, alive, recovery, process] {
        webview_recovery_watch(*app, *alive, recovery, system_clock(), process);
      }).detach();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Quillora could not start its window watch: %s\n", e.what());
      // std::thread throws when the system refuses a thread. The process then ends with 101 rather
      // than run a window without its guards.
      process.exit(101);
    }
  };
  // Capturing app_state by reference works because run() owns it and stays on the stack until the
  // window host returns.
  wo.setup = [&app_state](std::shared_ptr<platform::AppHandle> app) { setup_app(app_state, app); };
  std::string error;
  int code = platform::run_webkit_window(ctx, dispatcher.as_function(), runtime, wo, &error);
  // Any failure code of the window host becomes exit code 1; the detail is in `error`, which goes
  // to both the log and standard error.
  if (code != 0) {
    logging::error(kTarget, "Failed to build the Quillora application error={}", logging::error_text(error));
    std::fprintf(stderr, "Quillora error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Carries the arguments through pthread's single void pointer. Both pointers borrow from
// build_context_on_thread, which joins the thread before its frame goes away.
struct ThreadJob {
  const std::function<platform::ApplicationContext()>* build;
  ContextBuild* out;
};

// No exception may leave a thread's start function, since that would end the whole process through
// std::terminate. Failures therefore travel back as exit code 101 with a message, and `context`
// stays empty.
void* context_thread(void* p) {
  auto* job = static_cast<ThreadJob*>(p);
  try {
    job->out->context.emplace((*job->build)());
  } catch (const std::exception& e) {
    job->out->exit_code = 101;
    job->out->message = std::string("creating the generated application context panicked: ") + e.what();
  } catch (...) {
    job->out->exit_code = 101;
    job->out->message = "creating the generated application context panicked";
  }
  return nullptr;
}

}  // namespace

// Expects the arguments without the program name. An unknown switch gives nullopt, and so does
// "--port" as the last argument, because its branch needs a value after it. When modes are
// repeated the last one wins: "--stdio --serve" serves.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine o;
  bool port_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--stdio") {
      o.mode = HostMode::kStdio;
    } else if (a == "--serve") {
      o.mode = HostMode::kServe;
    } else if (a == "--port" && i + 1 < args.size()) {
      char* end = nullptr;
      long p = std::strtol(args[++i].c_str(), &end, 10);
      // The whole value must be a number from 1 to 65535. "80x" fails because parsing stops at the
      // x, an empty value has its own test, and a number too large for long is clamped by strtol
      // and then fails the range.
      if (args[i].empty() || !end || *end != '\0' || p < 1 || p > 65535) return std::nullopt;
      o.port = static_cast<int>(p);
      port_given = true;
    } else if (a == kRecoverySwitch) {
      o.recovery = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else {
      return std::nullopt;
    }
  }
  // Checked after the loop so that the order of the switches does not matter. A port without
  // --serve is accepted, since the window mode uses it when it falls back to serving.
  if (port_given && o.mode == HostMode::kStdio) return std::nullopt;
  return o;
}

std::string help_text() {
  std::string t;
  t += "usage: quillora [--stdio | --serve [--port N]]\n\n";
  t += "  (no switch)         open the Quillora window; without a display, serve it as --serve does\n";
  t += "  --stdio             read one JSON command a line on standard input, answer on standard output:\n";
  t += "                      {\"id\":1,\"cmd\":\"get_app_status\",\"args\":{}}\n";
  t += "  --serve             serve the interface on 127.0.0.1 and print its address (with this launch's token)\n";
  // The number comes from the same constant that serve() uses, so the help text follows a change
  // of default.
  t += "  --port N            the port for --serve (default " + std::to_string(platform::kDefaultServePort) +
       "; a taken port moves on to the next)\n";
  t += "  --webview-recovery  set by Quillora itself when it restarts after its window failed to appear\n";
  t += "  --help              this text\n\n";
  t += "Environment:\n";
  t += "  QUILLORA_DATA_DIR   an absolute folder for the data directory (config, logs, window state)\n";
  t += "  QUILLORA_LOG        the log filter, such as quillora_lib=debug,warn\n";
  t += "  NO_COLOR            plain console log lines\n\n";
  t += "Test-only settings (never needed in normal use):\n";
  t += "  QUILLORA_TEST_DIALOG_ANSWERS  a file of dialog answers, one JSON value or path a line, returned in order\n";
  t += "  QUILLORA_UPDATE_ENDPOINT      the update check address in place of the built-in one\n";
  t += "  QUILLORA_TEST_CA_FILE         a certificate authority file the HTTPS client trusts\n";
  t += "  QUILLORA_FEEDBACK_URL         the feedback address in place of the built-in one\n";
  t += "  QUILLORA_ALPHA_VANTAGE_URL    the Alpha Vantage quote address in place of the built-in one\n";
  t += "  QUILLORA_EODHD_URL            the EODHD quote address in place of the built-in one\n";
  t += "  QUILLORA_UPDATER_PUBKEY       the update signing key in place of the built-in one\n";
  t += "  QUILLORA_WEBVIEW_CONSOLE      copy the window's page console to standard output\n";
  return t;
}

// Uses pthreads directly because std::thread has no way to choose a stack size. The caller gets
// either a filled context or a nonzero exit code with a message, and does not have to catch
// exceptions from `build`.
ContextBuild build_context_on_thread(const std::function<platform::ApplicationContext()>& build,
                                     std::size_t stack_size) {
  ContextBuild out;
  ThreadJob job{&build, &out};
  pthread_attr_t attr;
  pthread_t thread;
  bool made = pthread_attr_init(&attr) == 0;
  // Each step runs only if those before it worked, so one flag covers the three calls. A stack
  // size the system does not accept ends here.
  made = made && pthread_attr_setstacksize(&attr, stack_size) == 0;
  made = made && pthread_create(&thread, &attr, context_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {
    out.exit_code = 101;
    out.message = "unable to create thread with 8MiB stack";
    return out;
  }
  // The join is what makes `out` readable: the thread writes to it through `job`, and both live in
  // this frame.
  pthread_join(thread, nullptr);
  return out;
}

// Narrows access to the program's own files on each start, so files left with wider permissions by
// an earlier run are covered too. It must run before the log is opened in this folder.
void keep_data_folder_private(const std::filesystem::path& data_dir, bool chosen_by_user) {
  namespace fs = std::filesystem;
  const fs::path logs = data_dir / "logs";
  // A failure here is the log set-up's to report, with its own words.
  (void)platform::create_owner_only_folders(logs);
  // A folder the user picked may hold other things or be shared, so its own permissions stay as
  // they are and just the program's entries inside it are narrowed.
  if (!chosen_by_user) platform::restrict_to_owner(data_dir);
  platform::restrict_to_owner(logs);
  platform::restrict_to_owner(data_dir / services::app_config::kConfigFileName);
  platform::restrict_to_owner(data_dir / platform::kWindowStateFile);
  std::error_code ec;
  // The error_code forms make a missing or unreadable log folder end the loop instead of throwing
  // during start-up.
  for (fs::directory_iterator it(logs, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The prefix picks out the program's log files, older ones included, and leaves other files in
    // the folder alone.
    if (it->path().filename().native().starts_with(logging::kLogFilePrefix)) platform::restrict_to_owner(it->path());
  }
}

int run(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range is empty instead of running
  // backwards.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = parse_command_line(args);
  if (!options) {
    usage();
    return 2;
  }
  if (options->help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  const bool window_mode = options->mode == HostMode::kWindow;

  auto dir = platform::resolve_data_dir();
  if (!dir) {
    std::fprintf(stderr, "Failed to determine log directory: %s\n", dir.error().display().c_str());
    return 1;
  }
  keep_data_folder_private(dir.value(), platform::data_dir_overridden());
  // Declared ahead of the state, the runtime and the dispatcher, so it is destroyed after them and
  // they can still log while shutting down. Being optional lets the window's exit action close the
  // log early.
  std::optional<logging::LoggingGuard> log_guard;
  {
    // Standard output carries the answers (--stdio) and the start-up URL (--serve).
    logging::LoggingOptions lo;
    lo.console = window_mode ? logging::ConsoleStream::kStdout : logging::ConsoleStream::kStderr;
    auto guard = logging::init_logging(dir.value() / "logs", lo);
    if (!guard) {
      std::fprintf(stderr, "Failed to initialize logging: %s\n", guard.error().display().c_str());
      return 1;
    }
    log_guard.emplace(std::move(guard).value());
  }
  logging::info(kTarget, "Quillora starting");

  const std::vector<std::string> argv_all(argv, argv + argc);
  const bool recovery = is_recovery_instance(argv_all);
  if (recovery) {
    logging::info(kTarget, "Restarted after a WebView2 startup failure; letting it settle first");
    // The pause comes before any window work: it lets the process that started this one end and
    // the web view component recover.
    system_clock().sleep_for(kRecoverySettleDelay);
  }
  if (installer_running()) {
    logging::info(kTarget, "Installer still running \u2014 waiting in background thread");
    try {
      // Start-up does not wait for the installer; the thread only logs. It captures nothing, so it
      // may outlast run().
      std::thread([] { wait_for_installer(system_clock(), [] { return installer_running(); }); }).detach();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Quillora could not start the installer watch: %s\n", e.what());
      return 101;
    }
  }

  state::AppState app_state;
  platform::TaskRuntime runtime;
  // The dispatcher holds pointers to the two objects above, so it must be declared after them and
  // destroyed before them.
  commands::Dispatcher dispatcher(&app_state, &runtime);

  ContextBuild built = build_context_on_thread([] { return platform::build_generated_context(); });
  if (built.exit_code != 0) {
    std::fprintf(stderr, "%s\n", built.message.c_str());
    return built.exit_code;
  }
  // An exit code of 0 means the builder filled in the context, so this dereference relies on the
  // check above.
  const platform::ApplicationContext& ctx = *built.context;

  // The window and the loopback host serve a page, whose paths name only what the user chose.
  platform::set_page_names_paths(options->mode != HostMode::kStdio);
  switch (options->mode) {
    case HostMode::kStdio:
      return platform::run_stdio_host(STDIN_FILENO, STDOUT_FILENO, dispatcher.as_function(), runtime);
    case HostMode::kWindow:
      if (platform::webkit_window_available() && platform::display_available()) {
        std::string why;
        if (platform::load_window_module(&why)) {
          // The exit action ends the process without destructors, so the guard is reset by hand to
          // write out the log first. The reference stays good because run() is still on the stack
          // while the window runs.
          ProcessActions process = real_process_actions([&log_guard] { log_guard.reset(); });
          return run_window(dispatcher, runtime, app_state, ctx, dir.value(), recovery, process);
        }
        logging::error(kTarget, "The window module cannot be loaded error={}", logging::error_text(why));
        std::fprintf(stderr, "The Quillora window cannot be shown (%s); serving the interface in the browser instead.\n",
                     why.c_str());
        // The same port choice carries over, so "--port 9000" without --serve takes effect here.
        return serve(dispatcher, ctx, options->port);
      }
      std::fputs("No display for the Quillora window; serving the interface in the browser instead.\n", stderr);
      return serve(dispatcher, ctx, options->port);
    case HostMode::kServe:
      return serve(dispatcher, ctx, options->port);
  }
  return 0;
}

}  // namespace quillora::app
