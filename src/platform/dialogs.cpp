/*
 * Answers the file and message dialogs the page asks for, through whichever provider
 * make_dialog_provider picks, and turns chosen paths into file grants. A scripted answer is
 * granted as it is handed out; the page prompt takes two calls, show to hand out a ticket and
 * answer to redeem it and grant the path. The native provider settles on its real implementation
 * at the first call and forwards both calls to it. Waiting tickets and scripted answers are each
 * guarded by their provider's own mutex.
 */
#include "platform/dialogs.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "logging/log.h"
#include "platform/file_grants.h"
#include "platform/random.h"
#include "platform/text.h"
#include "platform/window_module.h"

namespace quillora::platform {
namespace {

nlohmann::json cancelled(DialogKind kind) { return kind == DialogKind::message ? nlohmann::json(false) : nlohmann::json(); }

std::atomic<WindowLoop> window_loop{WindowLoop::kNone};

}  // namespace

FileAccess dialog_access(DialogKind kind, const nlohmann::json& options) {
  if (kind == DialogKind::save) return FileAccess::kWrite;
  // Only the JSON value true counts; a missing key, or options that are not an object, mean read
  // access.
  const bool folder = options.is_object() && options.contains("directory") && options["directory"] == true;
  return folder ? FileAccess::kWrite : FileAccess::kRead;
}

void set_window_loop(WindowLoop state) { window_loop.store(state); }
WindowLoop window_loop_state() { return window_loop.load(); }

Result<nlohmann::json> DialogProvider::answer(const nlohmann::json&) {
  return AppError::message("No file dialog is waiting for an answer");
}

namespace {
// Prompts the page never answered (a closed tab) are dropped beyond this many.
constexpr size_t kMaxWaitingPrompts = 16;
}  // namespace

Result<nlohmann::json> PageDialogs::show(DialogKind kind, const nlohmann::json& options) {
  if (kind == DialogKind::message) return cancelled(kind);
  auto bytes = random_array<16>();
  if (!bytes) return bytes.error();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string ticket;
  // Each byte gives two hex digits, high half first, so 16 bytes make a 32-character ticket; 0xAF
  // becomes "af".
  for (unsigned char b : bytes.value()) {
    ticket += kHex[b >> 4];
    ticket += kHex[b & 15];
  }
  std::lock_guard lock(mutex_);
  if (waiting_.size() >= kMaxWaitingPrompts) waiting_.erase(waiting_.begin());
  // The access is fixed here from the dialog's own options, so the later answer cannot ask for a
  // wider one.
  waiting_.emplace(ticket, dialog_access(kind, options));
  return nlohmann::json{{"pagePrompt", ticket}};
}

Result<nlohmann::json> PageDialogs::answer(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("ticket") || !args["ticket"].is_string()) {
    return AppError::message("dialog.answer needs the ticket of a waiting dialog");
  }
  // A missing answer counts as null, which is a cancelled dialog.
  nlohmann::json chosen = args.contains("answer") ? args["answer"] : nlohmann::json();
  // This runs before the ticket is looked up, so a mistyped path leaves the ticket waiting and the
  // page can answer again.
  if (!chosen.is_null() && !(chosen.is_string() && std::filesystem::path(chosen.get<std::string>()).is_absolute())) {
    return AppError::message("Type the file's full path, starting with /");
  }
  FileAccess access;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(args["ticket"].get<std::string>());
    if (it == waiting_.end()) return AppError::message("No file dialog is waiting for an answer");
    access = it->second;
    // Finding and erasing under one lock lets only one of two simultaneous answers use the ticket;
    // a cancelled answer uses it up too.
    waiting_.erase(it);
  }
  grant_dialog_answer(chosen, access);
  return chosen;
}

Result<nlohmann::json> CancelDialogs::show(DialogKind kind, const nlohmann::json&) { return cancelled(kind); }

ScriptedDialogs::ScriptedDialogs(std::deque<nlohmann::json> answers) : answers_(std::move(answers)) {}

Result<std::unique_ptr<ScriptedDialogs>> ScriptedDialogs::from_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return AppError::io("cannot read dialog answers " + path);
  std::deque<nlohmann::json> answers;
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF line in place, and it would end up in a plain
    // path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (is_ascii_blank(line, " \t")) continue;
    // With exceptions off, a line that is not JSON comes back discarded and is kept as text:
    // /tmp/a.csv stays a path, while null becomes a cancelled dialog.
    auto v = nlohmann::json::parse(line, nullptr, false);
    answers.push_back(v.is_discarded() ? nlohmann::json(line) : v);
  }
  return std::make_unique<ScriptedDialogs>(std::move(answers));
}

Result<nlohmann::json> ScriptedDialogs::show(DialogKind kind, const nlohmann::json& options) {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return cancelled(kind);
  nlohmann::json a = std::move(answers_.front());
  answers_.pop_front();
  if (kind != DialogKind::message) grant_dialog_answer(a, dialog_access(kind, options));
  return a;
}

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

namespace {

// The GTK dialogs of the window module, which is opened at the first dialog, not at start. A
// program whose module cannot be loaded falls back to what it would use without a display.
class NativeDialogs final : public DialogProvider {
 public:
  explicit NativeDialogs(bool page_prompt) : page_prompt_(page_prompt) {}

  Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) override { return provider().show(kind, options); }
  Result<nlohmann::json> answer(const nlohmann::json& args) override { return provider().answer(args); }

 private:
  DialogProvider& provider() {
    // call_once makes simultaneous first callers wait for one choice; inner_ does not change after
    // it, so provider() can return it without a lock.
    std::call_once(once_, [this] {
      std::string error;
      if (const WindowModule* module = load_window_module(&error)) {
        inner_ = module->make_dialogs();
        return;
      }
      logging::warn("quillora_lib::platform::dialogs", "native dialogs unavailable: {}", logging::error_text(error));
      if (page_prompt_) {
        inner_ = std::make_unique<PageDialogs>();
      } else {
        inner_ = std::make_unique<CancelDialogs>();
      }
    });
    return *inner_;
  }

  bool page_prompt_;
  std::once_flag once_;
  std::unique_ptr<DialogProvider> inner_;
};

}  // namespace

std::unique_ptr<DialogProvider> make_dialog_provider(bool has_display, bool page_prompt) {
  // Checked first, so a scripted run opens no real dialogs even with a display; an unreadable file
  // leads to cancelling, not to the native ones.
  if (const char* file = std::getenv("QUILLORA_TEST_DIALOG_ANSWERS"); file && *file) {
    auto scripted = ScriptedDialogs::from_file(file);
    if (scripted) return std::move(scripted.value());
    logging::warn("quillora_lib::platform::dialogs", "dialog answers unreadable, dialogs cancel");
    return std::make_unique<CancelDialogs>();
  }
#ifdef QUILLORA_HAVE_WEBKIT
  if (has_display) return std::make_unique<NativeDialogs>(page_prompt);
#else
  (void)has_display;
#endif
  if (page_prompt) return std::make_unique<PageDialogs>();
  return std::make_unique<CancelDialogs>();
}

}  // namespace quillora::platform
