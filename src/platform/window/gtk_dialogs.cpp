// Native file and message dialogs, in the window module with the rest of what needs GTK.
#include <future>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>

#include "platform/file_grants.h"
#include "platform/window/window_impl.h"

namespace quillora::platform::window_impl {
namespace {

// The same answers a person gives by cancelling: false for a message, null for a file dialog.
nlohmann::json cancelled(DialogKind kind) { return kind == DialogKind::message ? nlohmann::json(false) : nlohmann::json(); }

// Runs GTK work on the thread that owns the default main context: the window's main loop
// when it runs, otherwise a loop thread started here for the first dialog.
void ensure_gtk_loop() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it has finished, so none goes on before
  // the loop is ready.
  std::call_once(once, [] {
    // Any of these signs means the default context is already served or belongs to the window, so
    // a second loop must not be started on it.
    if (g_main_context_is_owner(g_main_context_default()) || gtk_main_level() > 0 ||
        window_loop_state() != WindowLoop::kNone) {
      return;
    }
    std::promise<void> ready;
    auto started = ready.get_future();
    std::thread([&ready] {
      gtk_init_check(nullptr, nullptr);
      GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
      g_idle_add_once([](gpointer p) { static_cast<std::promise<void>*>(p)->set_value(); }, &ready);
      g_main_loop_run(loop);
    }).detach();
    // The idle callback runs once the new loop is turning, so waiting for it ensures that later
    // jobs find a running loop.
    started.wait();
  });
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const auto& f : options["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        // The extension "png" becomes the pattern "*.png"; entries that are not strings are
        // skipped.
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

nlohmann::json run_gtk_dialog(DialogKind kind, const nlohmann::json& options) {
  if (kind == DialogKind::message) {
    std::string text = options.value("message", std::string());
    // The text goes through "%s", so a percent sign in it is not read as a format directive.
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK_CANCEL, "%s",
                                          text.c_str());
    gint r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // Closing the dialog gives a different response from OK, and so counts as false, like Cancel.
    return r == GTK_RESPONSE_OK;
  }
  bool directory = options.value("directory", false);
  bool multiple = options.value("multiple", false);
  // Save is tested first, so "directory" has no effect on a save dialog.
  GtkFileChooserAction action = kind == DialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory              ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* d = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                             kind == DialogKind::save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT,
                                             nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The same condition picks the form of the answer below: with it the page gets an array, even
  // for one file, otherwise a single string.
  gtk_file_chooser_set_select_multiple(chooser, multiple && kind == DialogKind::open);
  add_filters(chooser, options);
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    std::string p = options["defaultPath"];
    if (kind == DialogKind::save) {
      auto slash = p.find_last_of('/');
      // "/srv/docs/a.txt" opens the folder "/srv/docs" with "a.txt" typed in. Setting the name,
      // not a selection, lets the file be one that does not exist yet.
      if (slash != std::string::npos) {
        gtk_file_chooser_set_current_folder(chooser, p.substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(chooser, p.substr(slash + 1).c_str());
      } else {
        gtk_file_chooser_set_current_name(chooser, p.c_str());
      }
    } else if (directory || !gtk_file_chooser_select_filename(chooser, p.c_str())) {
      // Opened at a typed path: its file selected, or the folder it names.
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    }
  }
  nlohmann::json answer;  // null: cancelled
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (multiple && kind == DialogKind::open) {
      answer = nlohmann::json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next) {
        // push_back() copies the characters into a JSON string, so the name can be freed right
        // after. g_slist_free() below releases just the list nodes.
        answer.push_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    } else if (char* f = gtk_file_chooser_get_filename(chooser)) {
      answer = std::string(f);
      g_free(f);
    }
  }
  // `chooser` is this same widget under another type, so the file names have to be read before it
  // is destroyed.
  gtk_widget_destroy(d);
  return answer;
}

// Lets any thread ask for a dialog: the request is run on the GTK thread while the caller blocks
// until the person has answered.
class GtkDialogs final : public DialogProvider {
 public:
  Result<nlohmann::json> show(DialogKind kind, const nlohmann::json& options) override {
    // Once the window's loop has ended, a posted job might never run and the wait below would not
    // return, so the dialog counts as cancelled.
    if (window_loop_state() == WindowLoop::kEnded) return cancelled(kind);
    ensure_gtk_loop();
    struct Job {
      DialogKind kind;
      nlohmann::json options;
      std::promise<nlohmann::json> done;
    } job{kind, options, {}};
    auto answer = job.done.get_future();
    // Runs the job at once when the caller already owns the default context, so a call from the
    // GTK thread does not wait for itself. Otherwise the loop's thread picks it up.
    g_main_context_invoke(
        g_main_context_default(),
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          j->done.set_value(run_gtk_dialog(j->kind, j->options));
          return G_SOURCE_REMOVE;
        },
        &job);
    // `job` lives on this stack and the callback uses it by pointer, so the function must not
    // return before the answer is here.
    nlohmann::json chosen = answer.get();
    // Chosen paths are handed to grant_dialog_answer() before the caller sees them. A message
    // answer is a boolean and holds no path.
    if (kind != DialogKind::message) grant_dialog_answer(chosen, dialog_access(kind, options));
    return chosen;
  }
};

}  // namespace

std::unique_ptr<DialogProvider> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace quillora::platform::window_impl
