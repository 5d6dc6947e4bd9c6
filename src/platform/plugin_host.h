// The framework and plug-in operations the page may call ("window.minimize",
// "dialog.open", ...), checked against the grants of the application context and carried
// out by the host's window, dialogs, opener, process control and updater.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/result.h"
#include "platform/application_context.h"
#include "platform/dialogs.h"
#include "platform/event_bus.h"
#include "platform/opener.h"

namespace quillora::platform {

class Updater;

// What a host's main window does for the page. Called from request threads; each
// implementation marshals to its UI thread itself.
class WindowDelegate {
 public:
  virtual ~WindowDelegate() = default;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
  virtual bool is_maximized() = 0;
  virtual void set_zoom(double factor) = 0;
};

// The window of a host without one (--serve): records each operation, keeps the maximised
// state, and answers a zoom change the way a web view does, with "zoom-factor-changed".
class RecordingWindow final : public WindowDelegate {
 public:
  explicit RecordingWindow(EventBus& events) : events_(events) {}
  void minimize() override { record("minimize"); }
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void close() override { record("close"); }
  void start_dragging() override { record("start_dragging"); }
  bool is_maximized() override;
  void set_zoom(double factor) override;
  std::vector<std::string> operations() const;

 private:
  void record(std::string op);
  EventBus& events_;
  mutable std::mutex mutex_;
  bool maximized_ = true;
  std::vector<std::string> ops_;
};

// Restarting and ending the process; tests replace both.
struct ProcessControl {
  std::function<void(int code)> exit;
  std::function<Result<void>()> restart;
};
// exit(): std::exit; restart(): starts this executable again with the same arguments, then exits.
ProcessControl default_process_control();

struct PluginServices {
  WindowDelegate* window = nullptr;
  DialogProvider* dialogs = nullptr;
  const Opener* opener = nullptr;
  ProcessControl process;
  // Whether an installed update restarts the program (the window) or leaves that to the
  // person (--serve, whose open tab holds this launch's token).
  bool restart_after_update = false;
};

class PluginHost {
 public:
  PluginHost(const ApplicationContext& ctx, PluginServices services);
  ~PluginHost();

  // Runs `operation` for the window `window_label`. Not granted (or unknown):
  // "Command {operation} not allowed by ACL". Granted but not offered on this platform:
  // "{operation} is not available on this platform".
  Result<nlohmann::json> call(std::string_view window_label, std::string_view operation, const nlohmann::json& args);

  // Checks for a program update at the context's endpoint; null when none is newer.
  Result<nlohmann::json> check_for_update();

 private:
  const ApplicationContext& ctx_;
  PluginServices services_;
  std::unique_ptr<Updater> updater_;  // the updater.* operations
};

// The update address with its placeholders filled in.
std::string update_url(const std::string& endpoint, std::string_view target, std::string_view arch,
                       std::string_view current_version);

// Whether semantic version `candidate` is newer than `current` ("1.22.0" > "1.21.2").
bool version_newer(std::string_view candidate, std::string_view current);

}  // namespace quillora::platform
