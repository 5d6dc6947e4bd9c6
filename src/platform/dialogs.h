// File and message dialogs for the page. Four providers: native GTK dialogs when a display
// exists, the page's own path prompt in a browser without one, "cancel" for every request
// otherwise, and a scripted list of answers for tests.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "error/result.h"
#include "platform/file_grants.h"

namespace quillora::platform {

enum class DialogKind { open, save, message };

// What a dialog's answer may be used for: a save dialog's, or a folder chosen in an open
// dialog ("directory": true), is written to; any other open dialog's is only read.
FileAccess dialog_access(DialogKind kind, const nlohmann::json& options);

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // Answers with the chosen path (or list of paths), null when cancelled; a message box
  // answers true (OK) or false. `options` is the page's options record. Blocks until the
  // user answers; never call it on the thread that runs the GTK main loop.
  virtual Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) = 0;
  // The page's answer to a dialog it was asked to show itself (see PageDialogs); every other
  // provider has none waiting and refuses.
  virtual Result<nlohmann::json> answer(const nlohmann::json& args);
};

// Answers every dialog as cancelled (null, or false for a message box).
class CancelDialogs final : public DialogProvider {
 public:
  Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) override;
};

// Test-only: answers from a file, one answer a line, in order. A line is a JSON value
// (a quoted path, a list of paths, null, true/false) or, when it is not JSON, a path as
// written. Blank lines are skipped; once the answers run out every dialog is cancelled.
class ScriptedDialogs final : public DialogProvider {
 public:
  explicit ScriptedDialogs(std::deque<nlohmann::json> answers);
  static Result<std::unique_ptr<ScriptedDialogs>> from_file(const std::string& path);
  Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) override;

 private:
  std::mutex mutex_;
  std::deque<nlohmann::json> answers_;
};

// A browser page without a desktop dialog asks for the path itself. `show` of an open or save
// dialog answers {"pagePrompt": ticket} (a message box answers false); the page then sends
// {"ticket", "answer": full path or null} to `answer`, which grants the path exactly as a
// desktop dialog's answer is granted and returns it: once per ticket, only while that dialog
// waits, and only a full path. A ticket is random, so no page call can make one up.
class PageDialogs final : public DialogProvider {
 public:
  Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) override;
  Result<nlohmann::json> answer(const nlohmann::json& args) override;

 private:
  std::mutex mutex_;
  std::map<std::string, FileAccess> waiting_;
};

// QUILLORA_TEST_DIALOG_ANSWERS (test-only) names an answers file; otherwise GTK dialogs
// when `has_display` and the window module is built (it is loaded at the first dialog; when it
// cannot be, as without a display), else PageDialogs when `page_prompt` (the loopback host),
// else CancelDialogs.
std::unique_ptr<DialogProvider> make_dialog_provider(bool has_display, bool page_prompt = false);

// The window host says when its GTK main loop starts and when it has ended. While it runs,
// GTK dialogs run on it; once it has ended (the window is closing and waits for calls still
// running), a GTK dialog is answered as cancelled instead of starting a loop of its own,
// which could take the main context from the closing window and never give it back.
enum class WindowLoop { kNone, kRunning, kEnded };
void set_window_loop(WindowLoop state);
WindowLoop window_loop_state();

// Whether a display server is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool display_available();

}  // namespace quillora::platform
