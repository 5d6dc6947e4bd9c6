/*
 * Carries out operations the page asks for by name. PluginHost::call checks the grant first, then
 * tries the name against the window, dialogs, opener, process control and updater in turn; a
 * service that is absent is skipped, so its operations reach the final "not available" error.
 * RecordingWindow stands in for a real window, and the default process control can start the
 * program again. The version and address helpers are plain functions without shared state.
 */
#include "platform/plugin_host.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/updater.h"

namespace quillora::platform {
namespace {

// Reads the leading dotted numbers and pads to three parts, so "1.2" and "1.2.0" compare equal.
// "1.22.0-beta.1" stops at the dash and gives {1, 22, 0}.
std::vector<int> version_parts(std::string_view v) {
  std::vector<int> out;
  int cur = 0;
  bool any = false;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == '.') {
      out.push_back(cur);
      cur = 0;
      any = false;
    } else {
      break;  // pre-release or build suffix
    }
  }
  if (any) out.push_back(cur);
  while (out.size() < 3) out.push_back(0);
  return out;
}

}  // namespace

std::string update_url(const std::string& endpoint, std::string_view target, std::string_view arch,
                       std::string_view current_version) {
  std::string out = endpoint;
  auto replace = [&](std::string_view key, std::string_view value) {
    // The search resumes after the inserted value; otherwise a value containing its own key would
    // be replaced without end.
    for (auto pos = out.find(key); pos != std::string::npos; pos = out.find(key, pos + value.size())) {
      out.replace(pos, key.size(), value);
    }
  };
  replace("{{target}}", target);
  replace("{{arch}}", arch);
  replace("{{current_version}}", current_version);
  return out;
}

bool version_newer(std::string_view candidate, std::string_view current) {
  // Vectors compare part by part as numbers, so 1.10.0 is newer than 1.9.0, which a text
  // comparison would get wrong.
  return version_parts(candidate) > version_parts(current);
}

void RecordingWindow::record(std::string op) {
  std::lock_guard lock(mutex_);
  ops_.push_back(std::move(op));
}

void RecordingWindow::maximize() {
  {
    // The inner scope releases the mutex before the event is emitted, so a listener that calls
    // is_maximized() on the same thread does not deadlock.
    std::lock_guard lock(mutex_);
    maximized_ = true;
    ops_.push_back("maximize");
  }
  events_.emit("window-resized", nullptr);
}

void RecordingWindow::unmaximize() {
  {
    std::lock_guard lock(mutex_);
    maximized_ = false;
    ops_.push_back("unmaximize");
  }
  events_.emit("window-resized", nullptr);
}

void RecordingWindow::toggle_maximize() {
  {
    std::lock_guard lock(mutex_);
    maximized_ = !maximized_;
    ops_.push_back("toggle_maximize");
  }
  events_.emit("window-resized", nullptr);
}

bool RecordingWindow::is_maximized() {
  std::lock_guard lock(mutex_);
  return maximized_;
}

void RecordingWindow::set_zoom(double factor) {
  record("set_zoom");
  events_.emit("zoom-factor-changed", factor);
}

std::vector<std::string> RecordingWindow::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

ProcessControl default_process_control() {
  ProcessControl p;
  p.exit = [](int code) { std::exit(code); };
  // Read now: once an update has been renamed over the program, the link names the old,
  // deleted file.
  char exe_buf[4096];
  // readlink adds no terminator, so the string is built from the returned length; a failure leaves
  // exe empty, which restart reports later.
  const ssize_t exe_len = readlink("/proc/self/exe", exe_buf, sizeof exe_buf - 1);
  std::string exe = exe_len > 0 ? std::string(exe_buf, static_cast<size_t>(exe_len)) : std::string();
  p.restart = [exe]() -> Result<void> {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    std::string cur;
    for (char c : all) {
      if (c == '\0') {
        // Each argument in cmdline ends with a zero byte: "app\0--serve\0" gives {"app",
        // "--serve"}, and empty arguments are kept.
        argv.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (argv.empty()) return AppError::internal("cannot read this program's command line");
    if (exe.empty()) return AppError::internal("cannot find this program's executable");
    // The name the program was started with may be relative or found through PATH, so the resolved
    // path replaces it.
    argv[0] = exe;
    QTRY(spawn_detached(argv));
    // Reached only once the new process has started; a failed start returns its error and this
    // process keeps running.
    std::exit(0);
  };
  return p;
}

PluginHost::PluginHost(const ApplicationContext& ctx, PluginServices services)
    : ctx_(ctx),
      services_(std::move(services)),
      updater_(std::make_unique<Updater>(
          updater_options(ctx, services_.restart_after_update ? services_.process.restart : nullptr))) {}

// Defined here because the header only forward-declares Updater, and unique_ptr needs the complete
// type to delete it.
PluginHost::~PluginHost() = default;

Result<nlohmann::json> PluginHost::check_for_update() { return updater_->check(); }

Result<nlohmann::json> PluginHost::call(std::string_view window_label, std::string_view operation,
                                        const nlohmann::json& args) {
  if (!is_granted(ctx_, window_label, operation)) {
    return AppError::message("Command " + std::string(operation) + " not allowed by ACL");
  }
  const std::string op(operation);
  // A missing or non-string argument becomes "". For a path, the opener then refuses it as not
  // absolute.
  auto str = [&](const char* key) -> std::string {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : "";
  };
  WindowDelegate* w = services_.window;

  if (op == "app.version") return nlohmann::json(ctx_.version);
  if (op == "app.identifier") return nlohmann::json(ctx_.identifier);
  if (op == "event.listen" || op == "event.unlisten") return nlohmann::json();  // events flow on the stream

  if (w) {
    // The comma runs the void call first, then returns a null JSON value as the answer.
    if (op == "window.minimize") return w->minimize(), nlohmann::json();
    if (op == "window.maximize") return w->maximize(), nlohmann::json();
    if (op == "window.unmaximize") return w->unmaximize(), nlohmann::json();
    if (op == "window.toggle_maximize" || op == "window.internal_toggle_maximize") {
      return w->toggle_maximize(), nlohmann::json();
    }
    if (op == "window.close") return w->close(), nlohmann::json();
    if (op == "window.start_dragging") return w->start_dragging(), nlohmann::json();
    if (op == "window.is_maximized") return nlohmann::json(w->is_maximized());
    if (op == "webview.set_zoom") {
      if (!args.is_object() || !args.contains("factor") || !args["factor"].is_number()) {
        return AppError::message("webview.set_zoom needs a numeric factor");
      }
      double f = args["factor"].get<double>();
      // NaN is not <= 0, so the sign test alone would let it through.
      if (!std::isfinite(f) || f <= 0) return AppError::message("webview.set_zoom needs a factor above zero");
      w->set_zoom(f);
      return nlohmann::json();
    }
  }

  if (services_.dialogs) {
    // Accepts both {"options": {...}} and the bare options object; dialog.answer gets the
    // untouched args.
    nlohmann::json options = args.is_object() && args.contains("options") ? args["options"] : args;
    if (op == "dialog.open") return services_.dialogs->show(DialogKind::open, options);
    if (op == "dialog.save") return services_.dialogs->show(DialogKind::save, options);
    if (op == "dialog.message") return services_.dialogs->show(DialogKind::message, options);
    if (op == "dialog.answer") return services_.dialogs->answer(args);
  }

  if (services_.opener) {
    if (op == "opener.open_url") {
      QTRY(services_.opener->open_url(str("url")));
      return nlohmann::json();
    }
    if (op == "opener.reveal_item_in_dir") {
      QTRY(services_.opener->reveal_item_in_dir(str("path")));
      return nlohmann::json();
    }
  }

  if (op == "process.exit" && services_.process.exit) {
    // A missing or non-integer code, 2.0 included, exits with 0.
    int code = args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    services_.process.exit(code);
    // std::exit never returns, so this answer matters only for a replaced exit function.
    return nlohmann::json();
  }
  if (op == "process.restart" && services_.process.restart) {
    QTRY(services_.process.restart());
    return nlohmann::json();
  }

  if (op.starts_with("updater.")) return updater_->call(op, args);

  return AppError::message(op + " is not available on this platform");
}

}  // namespace quillora::platform
