// The window host proper, built into the window module (see platform/window_module.h); the
// program reaches it only through the module's table.
#include "platform/window/window_impl.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "logging/log.h"
#include "platform/app_handle.h"
#include "platform/bridge.h"
#include "platform/dialogs.h"
#include "platform/embedded_assets.h"
#include "platform/event_bus.h"
#include "platform/opener.h"
#include "platform/plugin_host.h"
#include "platform/single_instance.h"
#include "platform/window_state.h"

namespace quillora::platform {
namespace {

constexpr std::string_view kTarget = "quillora_lib::platform::webkit_window";
// Registered with the web context, while kOrigin, which starts with it, is used to load the page
// and to recognise its own addresses. Change both together, or the page's requests reach no
// handler.
constexpr const char* kScheme = "quillora";
constexpr const char* kOrigin = "quillora://app";

// Zoom steps of the host's hot keys.
constexpr double kZoomSteps[] = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// Runs `fn` on the GTK main thread and waits for it (never call from the main thread).
template <class F>
auto on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  // The job sits on the caller's stack and the main loop gets just a pointer to it. That works
  // because fut.get() below holds this frame until the job has set its result; returning earlier
  // would leave the loop with a dangling pointer.
  struct Job {
    F fn;
    std::promise<R> done;
  } job{std::move(fn), {}};
  auto fut = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        // A promise of void takes no value, so a function without a result is run first and its
        // end signalled separately.
        if constexpr (std::is_void_v<R>) {
          j->fn();
          j->done.set_value();
        } else {
          j->done.set_value(j->fn());
        }
        return G_SOURCE_REMOVE;
      },
      &job);
  return fut.get();
}

// Posts `fn` to the main thread without waiting.
void post_main(std::function<void()> fn) {
  // GLib calls the destroy notify after the job, and also when the source is dropped unrun, so the
  // heap copy is freed either way. If the calling thread already owns the main context, GLib runs
  // `fn` right here, before post_main returns.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Declared early because the delegate refers to a Window and a Window holds its delegate by value;
// the delegate's methods therefore follow the full structure.
struct Window;

// Commands are posted and return at once, so their effect may come later and no failure is
// reported. Jobs test `closed` when they run, not when they are posted, since the window can go in
// between. Only is_maximized waits for an answer.
class GtkWindowDelegate final : public WindowDelegate {
 public:
  explicit GtkWindowDelegate(Window& w) : w_(w) {}
  void minimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  bool is_maximized() override;
  void set_zoom(double factor) override;

 private:
  Window& w_;
};

class GtkWebView final : public PlatformWebView {
 public:
  explicit GtkWebView(WebKitWebView* view) : view_(view) {}
  Result<void> add_zoom_changed_handler(std::function<void(PlatformWebView*)> handler) override {
    // One signal connection serves the whole list: it is made with the first handler and walks the
    // list at each zoom change. A connection per handler would call each of them several times.
    // The list has no lock, so add handlers on the main thread, where the signal is raised.
    handlers_.push_back(std::move(handler));
    if (handlers_.size() == 1) {
      g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* me = static_cast<GtkWebView*>(self);
                         for (auto& h : me->handlers_) h(me);
                       }),
                       this);
    }
    return {};
  }
  Result<double> zoom_factor() override { return webkit_web_view_get_zoom_level(view_); }

 private:
  WebKitWebView* view_;
  std::vector<std::function<void(PlatformWebView*)>> handlers_;
};

// (1) Page calls and link openings run on `runtime`, and run_webkit_window returns only
//     once it is idle, so no call outlives this structure or the caller's state.
// (2) `closed` is set as the window is destroyed; from then on `window` and `view` point
//     at nothing, so jobs posted to the main loop look at it first (the loop still turns
//     while the last calls end).
struct Window {
  // Held by reference, like `runtime`, so the caller's objects must outlive this structure;
  // `options` is a copy.
  const ApplicationContext& ctx;
  DispatchFn dispatch;
  TaskRuntime& runtime;
  WebKitWindowOptions options;
  std::string token;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Atomic because worker threads read it through the app handle while the main thread sets it.
  std::atomic<bool> closed{false};
  std::unique_ptr<GtkWebView> platform_view;
  EventBus events;
  std::unique_ptr<DialogProvider> dialogs;
  Opener opener;
  GtkWindowDelegate delegate{*this};
  // Is given raw pointers to `delegate`, `dialogs` and `opener`. Members are destroyed in reverse
  // order, so it must stay declared after them to go first.
  std::unique_ptr<PluginHost> plugins;
  // The last state GTK reported, kept by on_window_state for save_state to read as the window
  // closes.
  bool maximized = false;
  bool fullscreen = false;
  // A copy of the last mouse press in the web view, needed because the page asks for a drag after
  // the press that starts it. The copy takes no reference on the event's window, so only its plain
  // numbers may be used later.
  GdkEventButton last_press{};
  bool have_press = false;
  EventRoute event_streams;
  bool snapshot_taken = false;
  int snapshot_polls = 0;

  Window(const ApplicationContext& c, DispatchFn d, TaskRuntime& r, const WebKitWindowOptions& o)
      : ctx(c), dispatch(std::move(d)), runtime(r), options(o), opener(c.opener_scope) {}
};

void GtkWindowDelegate::minimize() {
  post_main([this] {
    if (!w_.closed) gtk_window_iconify(GTK_WINDOW(w_.window));
  });
}
void GtkWindowDelegate::maximize() {
  post_main([this] {
    if (!w_.closed) gtk_window_maximize(GTK_WINDOW(w_.window));
  });
}
void GtkWindowDelegate::unmaximize() {
  post_main([this] {
    if (!w_.closed) gtk_window_unmaximize(GTK_WINDOW(w_.window));
  });
}
void GtkWindowDelegate::toggle_maximize() {
  post_main([this] {
    if (w_.closed) return;
    // Asked inside the job rather than through is_maximized, so the question and the change fall
    // in the same turn of the main loop.
    if (gtk_window_is_maximized(GTK_WINDOW(w_.window))) {
      gtk_window_unmaximize(GTK_WINDOW(w_.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w_.window));
    }
  });
}
void GtkWindowDelegate::close() {
  post_main([this] {
    // This goes through the delete event, so on_delete still saves the layout; destroying the
    // window directly would skip that.
    if (!w_.closed) gtk_window_close(GTK_WINDOW(w_.window));
  });
}
void GtkWindowDelegate::start_dragging() {
  post_main([this] {
    // Without a recorded press there is no button, position or time to give the window manager, so
    // the request is dropped.
    if (w_.closed || !w_.have_press) return;
    gtk_window_begin_move_drag(GTK_WINDOW(w_.window), static_cast<gint>(w_.last_press.button),
                               static_cast<gint>(w_.last_press.x_root), static_cast<gint>(w_.last_press.y_root),
                               w_.last_press.time);
  });
}
bool GtkWindowDelegate::is_maximized() {
  // A closed window counts as not maximised; the test order keeps GTK from being asked about a
  // destroyed widget.
  return on_main([this] { return !w_.closed && gtk_window_is_maximized(GTK_WINDOW(w_.window)); });
}
void GtkWindowDelegate::set_zoom(double factor) {
  post_main([this, factor] {
    if (!w_.closed) webkit_web_view_set_zoom_level(w_.view, factor);
  });
}

// Gives the rest of the program access to the single window, labelled "main". has_window is a
// first look on the caller's thread; posted jobs test `closed` again on the main thread, because
// the window may close before they run.
class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(Window& w) : w_(w) {}
  // Threads that outlive the main loop then find no window.
  void detach() { detached_ = true; }
  bool has_window(std::string_view label) override {
    // `detached_` must be tested before anything reads `w_`, since a shared handle can outlive the
    // Window. `view` is null until run_webkit_window creates it, so requests that come during
    // start-up find no window.
    return !detached_ && !w_.closed && label == "main" && w_.view;
  }
  Result<void> with_webview(std::string_view label, std::function<void(PlatformWebView&)> fn) override {
    if (!has_window(label)) return AppError::not_found("window " + std::string(label));
    // On the main thread the view is used at once. Elsewhere `fn` is queued and success is
    // returned before it has run; if the window closes first, `fn` is dropped and the caller is
    // not told.
    if (g_main_context_is_owner(g_main_context_default())) {
      fn(*w_.platform_view);
    } else {
      post_main([this, fn = std::move(fn)] {
        if (!w_.closed) fn(*w_.platform_view);
      });
    }
    return {};
  }
  Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
    if (detached_) return {};
    w_.events.emit(event, payload);
    return {};
  }
  Result<std::string> webview_url(std::string_view label, std::chrono::milliseconds timeout) override {
    if (!has_window(label)) return AppError::not_found("window " + std::string(label));
    // The job outlives a timed-out wait: a main loop that answers late writes into it.
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    post_main([this, done] {
      // The address belongs to the web view, so it is copied into the promise here on the main
      // thread. A closed window, a missing view and a missing address all become an empty string,
      // which the waiting side turns into one error.
      const char* uri = !w_.closed && w_.view ? webkit_web_view_get_uri(w_.view) : nullptr;
      done->set_value(uri ? uri : "");
    });
    if (answer.wait_for(timeout) != std::future_status::ready) return AppError::internal("the web view did not answer");
    std::string uri = answer.get();
    if (uri.empty()) return AppError::internal("the web view shows no address yet");
    return uri;
  }
  Result<void> set_window_icon(std::string_view label, const RgbaImage& icon) override {
    if (!has_window(label)) return AppError::not_found("window " + std::string(label));
    // Four bytes per pixel: a 32 by 32 icon needs exactly 4096. The sides are tested for being
    // positive first, because a negative one would turn into a huge number when widened to size_t.
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4) {
      return AppError::internal("icon image has no pixels or a wrong size");
    }
    auto apply = [this, icon] {
      if (w_.closed) return false;
      // The pixbuf borrows the pixels, so it gets a copy of its own that it frees.
      auto* pixels = static_cast<guchar*>(g_memdup2(icon.rgba.data(), icon.rgba.size()));
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
          pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
          [](guchar* p, gpointer) { g_free(p); }, nullptr);
      // With no pixbuf made, the release callback is never called, so the copy has to be freed by
      // hand.
      if (!pixbuf) {
        g_free(pixels);
        return false;
      }
      gtk_window_set_icon(GTK_WINDOW(w_.window), pixbuf);
      // Gives up only the local reference; the window holds its own.
      g_object_unref(pixbuf);
      return true;
    };
    // Runs directly when already on the main thread, since on_main is meant for other threads
    // only.
    bool ok = g_main_context_is_owner(g_main_context_default()) ? apply() : on_main(apply);
    if (!ok) return AppError::internal("the window refused the icon");
    return {};
  }
  void focus_window(std::string_view label) override {
    if (!has_window(label)) return;
    post_main([this] {
      if (w_.closed) return;
      gtk_window_deiconify(GTK_WINDOW(w_.window));
      gtk_widget_show(w_.window);
      gtk_window_present(GTK_WINDOW(w_.window));
    });
  }
  void show_error_dialog(const std::string& title, const std::string& text) override {
    if (detached_) return;
    // Blocks the caller until the user dismisses the dialog, which is why `title` and `text` can
    // be captured by reference. The text goes through a "%s" format, so percent signs in it are
    // shown as they are.
    on_main([this, &title, &text] {
      GtkWidget* d = gtk_message_dialog_new(w_.window ? GTK_WINDOW(w_.window) : nullptr, GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
      gtk_window_set_title(GTK_WINDOW(d), title.c_str());
      gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
    });
  }

 private:
  Window& w_;
  std::atomic<bool> detached_{false};
};

// ---- The custom scheme ------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            bool page = false) {
  // The bytes are a copy of the body, so the response can still be read after this function and
  // its string are gone. The unrefs at the end give up just the local references.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(res, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers replace the response's own content type, so it goes in both.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The policy goes out with HTML pages alone; on_scheme_request sets `page` from the asset's
  // content type.
  if (page) soup_message_headers_append(headers, "Content-Security-Policy", std::string(content_security_policy()).c_str());
  // The response takes ownership of the headers, so there is no unref for them below; adding one
  // would release them twice.
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_response_set_content_type(res, content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return out;
  char buf[65536];
  for (;;) {
    // A read may return less than was asked for, so the loop goes on until zero at the end or a
    // negative result on error. A 100000 byte body takes at least two reads with this 65536 byte
    // buffer.
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return out;
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  // An absent header yields an empty string, just as an empty one does, so callers cannot tell the
  // two apart.
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// An events stream's write end; the web view reads the other end. Writes never block:
// a stream the page has stopped reading fails its next write and is dropped.
class PipeStream final : public EventStream {
 public:
  explicit PipeStream(int fd) : fd_(fd) {}
  ~PipeStream() override { close(); }
  bool send(std::string_view block) override {
    // A short write counts as failure, because the page would be left with half an event. If just
    // 4096 bytes of a 5000 byte block fit into the pipe, the result is false.
    return fd_ >= 0 && write(fd_, block.data(), block.size()) == static_cast<ssize_t>(block.size());
  }
  void close() override {
    // Resetting `fd_` makes a second call do nothing. The destructor calls close() again after an
    // explicit close, and by then the same number could belong to another open file.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void serve_events(Window& w, WebKitURISchemeRequest* request) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    finish(request, 500, "text/plain", "cannot open the event stream");
    return;
  }
  // Only the end written here is non-blocking: a full pipe then fails the write instead of holding
  // up whoever publishes the event.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // TRUE hands the read end to the stream, which closes it when done. The write end goes to
  // PipeStream below, so each descriptor has one owner.
  GInputStream* stream = g_unix_input_stream_new(fds[0], TRUE);
  // A length of -1 means unknown, as the response lasts until the write end is closed.
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(res, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(res, "text/event-stream");
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
  auto out = std::make_shared<PipeStream>(fds[1]);
  (void)out->send(kEventStreamOpening);
  w.event_streams.add(std::move(out));
}

// Runs `task` on the runtime that run_webkit_window waits for before it returns.
void run_call(Window& w, std::function<void()> task) { w.runtime.spawn(std::move(task)); }

// Answers the page's requests in a fixed order: the view is checked, then come assets, token,
// event stream, the POST check and at last the call itself. Assets precede the token check because
// the page has to load before its script can send the token header. Calls run on the runtime and
// their answers come back to the main thread through post_main.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  // Only the program's own window may use the bridge.
  if (w.closed || webkit_uri_scheme_request_get_web_view(request) != w.view) {
    finish(request, 403, "text/plain", "forbidden");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method_c = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_c ? method_c : "GET";

  if (!is_bridge_path(path)) {
    auto asset = find_asset(path);
    if (!asset) {
      finish(request, 404, "text/plain", "not found");
      return;
    }
    bool page = asset->content_type == "text/html";
    finish(request, 200, asset->content_type, std::move(asset->body), page);
    return;
  }

  if (!token_matches(w.token, header(request, std::string(kTokenHeader).c_str()))) {
    finish(request, 403, "text/plain", "forbidden");
    return;
  }
  RouteMatch route = match_route(path);
  // Handled before the POST check, so the page can open the stream with a GET.
  if (route.route == BridgeRoute::kEvents) {
    serve_events(w, request);
    return;
  }
  if (method != "POST") {
    finish(request, 405, "text/plain", "method not allowed");
    return;
  }
  std::string body = read_body(request);
  if (route.route == BridgeRoute::kNone) {
    finish(request, 404, "text/plain", "not found");
    return;
  }
  // The answer may come long after this handler has returned, so the request gets a reference of
  // its own. `answer` gives it up, so every path below must call `answer` exactly once: a second
  // call would release too much, and none would leave the page waiting.
  g_object_ref(request);
  AnswerFn answer = [request](bool ok, std::string json) {
    post_main([request, ok, json = std::move(json)]() mutable {
      // A failed call also travels with status 200; `ok` inside the envelope tells the page which
      // it was.
      finish(request, 200, "application/json", envelope(ok, std::move(json)));
      g_object_unref(request);
    });
  };

  if (route.route == BridgeRoute::kCommand) {
    std::string error;
    auto args = parse_call_body(body, &error);
    if (!args) {
      answer(false, json_quote("invalid JSON arguments: " + error));
      return;
    }
    // Shared, not copied: the payload's note of repeated keys names its objects' storage.
    auto owned = std::make_shared<Payload>(std::move(*args));
    run_call(w, [&w, name = std::move(route.name), owned, answer] {
      // The payload is moved out of its shared holder, so this task can be run just once.
      call_command(w.dispatch, name, std::move(*owned), answer);
    });
    return;
  }
  // Exceptions are off for this parse, so malformed JSON comes back as discarded and becomes an
  // empty object, the same as an empty body. A command with malformed JSON is answered with an
  // error instead.
  auto args = nlohmann::json::parse(body.empty() ? "{}" : body, nullptr, false);
  if (args.is_discarded()) args = nlohmann::json::object();
  // Dialogs block until answered, so operations run off the main thread.
  run_call(w, [&w, op = std::move(route.name), args = std::move(args), answer] {
    call_plugin([&w](std::string_view o, const Json& a) { return w.plugins->call("main", o, a); }, op, args, answer);
  });
}

// ---- Window behaviour -------------------------------------------------------

bool is_own_uri(const char* uri) {
  return uri && g_str_has_prefix(uri, kOrigin) && (uri[std::strlen(kOrigin)] == '/' || uri[std::strlen(kOrigin)] == '\0');
}

void hand_to_opener(Window& w, const char* uri) {
  if (!uri) return;
  // The string belongs to WebKit's request, so it is copied for the task, which can run after this
  // call has returned. The opener's result is not passed back to the page.
  std::string u = uri;
  run_call(w, [&w, u] { (void)w.opener.open_url(u); });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  // Other decisions, such as those about responses, get FALSE, which leaves them to WebKit's
  // default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // Navigation within the page's own origin stays in this view. Everything else is refused here,
  // and goes to the opener if its scope allows the address. A new window is refused even for the
  // page's own address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri)) {
    webkit_policy_decision_use(decision);  // reloads and in-page moves
    return TRUE;
  }
  if (uri && url_in_scope(uri, w.ctx.opener_scope)) hand_to_opener(w, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && url_in_scope(uri, w.ctx.opener_scope)) hand_to_opener(w, uri);
  // Returning no widget means no second web view is made; an address within the scope has already
  // gone to the opener.
  return nullptr;
}

// Moves to the nearest step beyond the current level, or back to 1.0 for direction 0. From 1.0 up
// gives 1.1, and from an in-between 0.95 down gives 0.9. The 0.001 margin keeps a level that is
// slightly off a step from finding that same step again. At 3.0 going up finds nothing, so the
// level stays and no change is sent.
void zoom_step(Window& w, int direction) {
  double cur = webkit_web_view_get_zoom_level(w.view);
  double next = cur;
  if (direction == 0) {
    next = 1.0;
  } else if (direction > 0) {
    for (double s : kZoomSteps) {
      if (s > cur + 0.001) {
        next = s;
        break;
      }
    }
  } else {
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
      if (*it < cur - 0.001) {
        next = *it;
        break;
      }
    }
  }
  if (std::fabs(next - cur) > 0.0005) webkit_web_view_set_zoom_level(w.view, next);
}

gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  // FALSE passes the key on to the page, while TRUE keeps it from getting there. The equals key
  // counts as plus, so on layouts where they share a key no Shift is needed.
  if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
  switch (e->keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      zoom_step(w, +1);
      return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      zoom_step(w, -1);
      return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      zoom_step(w, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (!(e->state & GDK_CONTROL_MASK)) return FALSE;
  // Smooth scrolling reports a distance instead of a direction, negative meaning up. An event with
  // a distance makes one full step whatever its size. With Ctrl held the event is consumed even if
  // no step follows, so the page does not scroll.
  if (e->direction == GDK_SCROLL_UP) zoom_step(w, +1);
  else if (e->direction == GDK_SCROLL_DOWN) zoom_step(w, -1);
  else if (e->direction == GDK_SCROLL_SMOOTH) {
    if (e->delta_y < 0) zoom_step(w, +1);
    else if (e->delta_y > 0) zoom_step(w, -1);
  }
  return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.last_press = *e;
  w.have_press = true;
  // FALSE lets the press go on to the page; it is only noted here for start_dragging.
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w.fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  // Sent on any change of window state, a change of focus included, and without a payload. The
  // flags are set first, so they are current when subscribers hear of it.
  w.events.emit("window-resized", nullptr);
  return FALSE;
}

void save_state(Window& w) {
  WindowState s;
  gtk_window_get_position(GTK_WINDOW(w.window), &s.x, &s.y);
  gtk_window_get_size(GTK_WINDOW(w.window), &s.width, &s.height);
  s.maximized = w.maximized;
  s.fullscreen = w.fullscreen;
  s.visible = gtk_widget_get_visible(w.window);
  // A maximised window reports its maximised size, and saving that would lose the normal layout.
  // With a saved 1000 by 700 on file, those numbers are written back and only the flags change.
  // Without a saved state the configured size is used; windows[0] exists because run_webkit_window
  // refuses an empty list.
  if (w.maximized) {
    // Keep the restored size of the last unmaximised layout.
    if (auto old = load_window_state(w.options.data_dir, "main")) {
      s.x = old->x;
      s.y = old->y;
      s.width = old->width;
      s.height = old->height;
    } else {
      s.width = w.ctx.windows[0].width;
      s.height = w.ctx.windows[0].height;
    }
  }
  if (auto r = save_window_state(w.options.data_dir, "main", s); !r) {
    logging::warn(kTarget, "window state not saved: {}", r.error());
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // Runs before the window is destroyed, while its position and size can still be asked for. FALSE
  // then lets GTK go on and destroy it.
  save_state(*static_cast<Window*>(data));
  return FALSE;
}

void take_snapshot(Window& w) {
  if (w.closed) return;
  // The image arrives later, in the callback. That closes the window whether or not an image came,
  // so a snapshot run ends by itself through the normal close path.
  webkit_web_view_get_snapshot(
      w.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto& w = *static_cast<Window*>(data);
        GError* err = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (surface) {
          cairo_surface_write_to_png(surface, w.options.snapshot_path.c_str());
          cairo_surface_destroy(surface);
        } else if (err) {
          g_error_free(err);
        }
        if (!w.closed) gtk_window_close(GTK_WINDOW(w.window));
      },
      &w);
}

// Test snapshots wait until the application has drawn its first screen and the boot
// overlay is gone, however long a loaded machine takes for that.
constexpr const char* kPageDrawn =
    "(() => { const r = document.getElementById('root');"
    " return !!(r && r.firstElementChild) && !document.getElementById('boot'); })()";
constexpr int kSnapshotPollMs = 200;
constexpr int kSnapshotGiveUpPolls = 300;  // 60 s, then the snapshot shows whatever is there

// Declared ahead because snapshot_poll and poll_page_drawn lead to each other: the timer runs the
// script, and its answer sets the next timer.
void poll_page_drawn(Window& w);

gboolean snapshot_poll(gpointer p) {
  auto& w = *static_cast<Window*>(p);
  if (w.closed) return G_SOURCE_REMOVE;
  webkit_web_view_evaluate_javascript(
      w.view, kPageDrawn, -1, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto& w = *static_cast<Window*>(data);
        bool drawn = false;
        // A script that fails gives no value and counts as not drawn, so it also uses up one of
        // the limited polls.
        if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
          drawn = jsc_value_to_boolean(v);
          g_object_unref(v);
        }
        if (drawn || ++w.snapshot_polls >= kSnapshotGiveUpPolls) {
          // One more beat so the compositor has put the last frame on screen.
          g_timeout_add(300, [](gpointer q) -> gboolean {
            take_snapshot(*static_cast<Window*>(q));
            return G_SOURCE_REMOVE;
          }, &w);
        } else {
          poll_page_drawn(w);
        }
      },
      &w);
  // The timer does not repeat. The next one is set once the script has answered, so a slow page
  // never has two of these scripts waiting at once.
  return G_SOURCE_REMOVE;
}

void poll_page_drawn(Window& w) { g_timeout_add(kSnapshotPollMs, snapshot_poll, &w); }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& w = *static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || w.options.snapshot_path.empty() || w.snapshot_taken) return;
  // Set when polling starts, not when the image is written, so a page that finishes loading again
  // does not start a second chain of polls.
  w.snapshot_taken = true;
  poll_page_drawn(w);
}

}  // namespace

namespace window_impl {

Result<RgbaImage> decode_png(std::span<const unsigned char> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return AppError::internal("no PNG decoder");
  GError* err = nullptr;
  // Closing tells the loader that no more data follows, which is where an image that ends too
  // early is reported, so both steps must succeed.
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err) && gdk_pixbuf_loader_close(loader, &err);
  if (!ok) {
    std::string text = err ? err->message : "the image cannot be decoded";
    if (err) g_error_free(err);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return AppError::internal(text);
  }
  // The loader owns this pixbuf, so it is not released separately, and its pixels must be copied
  // out before the loader goes.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    return AppError::internal("the image is not 8-bit RGB");
  }
  RgbaImage out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  out.rgba.reserve(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    // Rows can be padded, so each start is found by the stride and not by width times channels. A
    // row of two RGB pixels uses 6 bytes but may occupy 8.
    const guchar* row = px + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < out.width; ++x) {
      const guchar* p = row + x * channels;
      // Images without an alpha channel get 255, fully opaque. Each pixel thus yields four bytes,
      // which is the size set_window_icon checks for.
      out.rgba.insert(out.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  }
  g_object_unref(loader);
  return out;
}

// Runs the window from start to end on the calling thread, which becomes the GTK main thread.
// Returns 1 with a text in `error`, if given, when it cannot start, and 0 after the window closes
// or when another start already holds the data directory. Callbacks get the address of the local
// Window, so the function must not return while calls are running.
int run_webkit_window(const ApplicationContext& ctx, DispatchFn dispatch, TaskRuntime& runtime,
                      const WebKitWindowOptions& options, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return 1;
  };
  // Unlike gtk_init, this check returns when there is no display instead of ending the process, so
  // the caller gets an error it can handle.
  if (!gtk_init_check(nullptr, nullptr)) return fail("no display for the window");
  if (ctx.windows.empty()) return fail("the application context has no window");
  Window w(ctx, std::move(dispatch), runtime, options);
  w.token = options.token;
  // A token given in the options is used as it is; otherwise one is made for this run. A failing
  // generator becomes a normal start error, not an exception that leaves the function.
  if (w.token.empty()) {
    try {
      w.token = generate_launch_token();
    } catch (const std::exception&) {
      return fail("no random source for the launch token");
    }
  }

  auto app = std::make_shared<GtkAppHandle>(w);
  // Comes before the web view and the window are built, so a second start leaves without creating
  // either. The callback shares ownership of the handle; a call that arrives before the view
  // exists finds no window and does nothing.
  auto instance = SingleInstance::acquire(options.data_dir, [app] { app->focus_window("main"); });
  if (!instance->primary()) {
    logging::info(kTarget, "another start runs for this data directory; brought it to the front");
    return 0;
  }

  w.dialogs = make_dialog_provider(true);
  ProcessControl process = default_process_control();
  // The old hook is moved into the new one before being replaced, so the wrapper calls the
  // original and not itself. `instance` is captured by reference, so the hook is usable only while
  // this function runs.
  process.restart = [&instance, restart = std::move(process.restart)]() -> Result<void> {
    // The new start must find the data directory's lock free, or it would hand over to this
    // one and leave just as this one exits.
    instance.reset();
    return restart();
  };
  w.plugins = std::make_unique<PluginHost>(
      ctx, PluginServices{&w.delegate, w.dialogs.get(), &w.opener, std::move(process), true});
  // Joins the two event paths: whatever is emitted on `events` is published to the streams that
  // serve_events opened for the page.
  w.events.subscribe(
      [&w](const std::string& event, const nlohmann::json& payload) { w.event_streams.publish(event, payload); });

  // A fixed data folder keeps the page's local storage between runs.
  std::string web_data = (options.data_dir / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                   "base-cache-directory", web_data.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // Has to be registered before the page is loaded below, since index.html itself comes through
  // this handler.
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, &w, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  // Module scripts and the stylesheet load in CORS mode, even from the page's own origin.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  const WindowConfig& cfg = ctx.windows.at(0);
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), cfg.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(w.window), cfg.decorations);
  gtk_window_set_default_size(GTK_WINDOW(w.window), cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (auto saved = load_window_state(options.data_dir, "main")) {
    gtk_window_move(GTK_WINDOW(w.window), saved->x, saved->y);
    // Saved sizes are raised to the configured minimum: a saved width of 300 with a minimum of 400
    // becomes 400. Position and size are set before maximising or fullscreen, and the configured
    // maximised flag counts only when no saved state was loaded.
    gtk_window_resize(GTK_WINDOW(w.window), std::max(saved->width, cfg.min_width), std::max(saved->height, cfg.min_height));
    if (saved->maximized) gtk_window_maximize(GTK_WINDOW(w.window));
    if (saved->fullscreen) gtk_window_fullscreen(GTK_WINDOW(w.window));
  } else if (cfg.maximized) {
    gtk_window_maximize(GTK_WINDOW(w.window));
  }

  // From here on has_window finds the window, because it looks for a non-null `view`.
  w.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  w.platform_view = std::make_unique<GtkWebView>(w.view);
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The variable only has to exist; an empty value switches the console output on too.
  if (std::getenv("QUILLORA_WEBVIEW_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // TRUE marks the menu as handled, so WebKit shows none.
  g_signal_connect(w.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }), nullptr);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_button), &w);
  g_signal_connect(w.view, "scroll-event", G_CALLBACK(on_scroll), &w);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(on_key), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     // Set before the loop is told to quit, so jobs that run afterwards see it and
                     // leave the destroyed widgets alone.
                     static_cast<Window*>(data)->closed = true;
                     gtk_main_quit();
                   }),
                   &w);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  // The token rides in the fragment, which the page's script can read but which is no part of the
  // path on_scheme_request looks up. The script has to send it back as a header with its bridge
  // calls.
  std::string url = std::string(kOrigin) + "/index.html#token=" + w.token;
  webkit_web_view_load_uri(w.view, url.c_str());
  gtk_widget_show_all(w.window);
  // Both hooks run before the main loop starts, with the window built and its page load already
  // requested, so the handle they get has a view.
  if (options.on_built) options.on_built(app);
  if (options.setup) options.setup(app);
  set_window_loop(WindowLoop::kRunning);
  gtk_main();
  set_window_loop(WindowLoop::kEnded);
  // Done as soon as the loop ends, because others may keep the shared handle after the Window is
  // gone; from now on it reports no window.
  app->detach();
  // Calls still running may need the main loop to answer (a dialog, a window question),
  // so it keeps turning until the runtime is idle; each task's end rouses it to look again.
  runtime.wait_idle_serving([] { g_main_context_iteration(nullptr, TRUE); },
                            [] { g_main_context_wakeup(nullptr); });
  // Closed after the last call has ended, which also gives the web view the end of each open
  // stream.
  w.event_streams.close_all();
  g_object_unref(context);
  g_object_unref(data);
  return 0;
}

}  // namespace window_impl
}  // namespace quillora::platform
