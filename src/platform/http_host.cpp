#include "platform/http_host.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text.h"

namespace quillora::platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_json_content_type(const std::string& value) {
  const std::string media = lower(value.substr(0, value.find(';')));
  return trim_ascii(media, " \t") == "application/json";
}

bool url_in_opener_scope(std::string_view url) {
  std::string l = lower(url.substr(0, 8));
  return l.rfind("mailto:", 0) == 0 || l.rfind("tel:", 0) == 0 || l.rfind("http://", 0) == 0 ||
         l.rfind("https://", 0) == 0;
}

// An events stream: blocks wait here until the stream's response provider sends them.
struct Subscriber final : EventStream {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> pending;  // guarded by mutex
  bool closed = false;              // guarded by mutex

  bool send(std::string_view block) override {
    std::scoped_lock lock(mutex);
    pending.emplace_back(block);
    cv.notify_all();
    return true;
  }
  void close() override {
    std::scoped_lock lock(mutex);
    closed = true;
    cv.notify_all();
  }
};

}  // namespace

struct HttpHost::Impl {
  DispatchFn dispatch;
  HttpHostOptions options;
  httplib::Server server;
  std::thread listener;
  int port = 0;
  std::string token;
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> next_listener_id{1};

  EventRoute event_streams;

  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopped = false;

  bool host_ok(const std::string& host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  static void refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "text/plain; charset=utf-8");
  }

  httplib::Server::HandlerResponse pre_route(const httplib::Request& req, httplib::Response& res) {
    // Answers go over loopback, where compressing gains nothing; the library's Brotli runs at
    // its slowest setting and added about half a second to a large listing. The request
    // object belongs to the server, so dropping the header here only stops the compression.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    const std::string host = req.get_header_value("Host");
    if (!host_ok(host)) {
      refuse(res, 421, "Misdirected request");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!is_bridge_path(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
      refuse(res, 403, "Foreign origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!token_matches(token, req.get_header_value(std::string(kTokenHeader).c_str()))) {
      refuse(res, 403, "Missing or wrong token");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST" && !is_json_content_type(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "Content-Type must be application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  static void answer_json(httplib::Response& res, bool ok, const std::string& json) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(envelope(ok, json), "application/json");
  }

  bool parse_body(const httplib::Request& req, httplib::Response& res, Payload& out) {
    std::string error;
    auto parsed = parse_call_body(req.body, &error);
    if (!parsed) {
      refuse(res, 400, "Body is not valid JSON: " + error);
      return false;
    }
    out = std::move(*parsed);
    return true;
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    Payload args;
    if (!parse_body(req, res, args)) return;
    auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto result = answered->get_future();
    call_command(dispatch, req.matches[1], std::move(args),
                 [answered](bool ok, std::string json) { answered->set_value({ok, std::move(json)}); });
    auto [ok, json] = result.get();  // an async command answers from its task
    answer_json(res, ok, json);
  }

  void plugin(const httplib::Request& req, httplib::Response& res) {
    const std::string op = req.matches[1];
    Payload args;
    if (!parse_body(req, res, args)) return;
    auto reject = [&](const std::string& msg) { answer_json(res, false, json_quote(msg)); };
    auto resolve = [&](const std::string& json) { answer_json(res, true, json); };
    if (options.plugin) {
      return call_plugin(options.plugin, op, args.value,
                         [&](bool ok, std::string json) { answer_json(res, ok, json); });
    }
    static const std::set<std::string> kNull = {"event.unlisten",        "event.emit",     "window.minimize",
                                                "window.toggle_maximize", "window.close",   "window.start_dragging",
                                                "window.internal_toggle_maximize", "webview.set_zoom"};
    if (op == "event.listen") return resolve(std::to_string(next_listener_id++));
    if (kNull.count(op)) return resolve("null");
    if (op == "window.is_maximized") return resolve("false");
    if (op == "updater.check") return resolve("null");
    if (op == "opener.open_url") {
      std::string url;
      if (args.value.is_object() && args.value.contains("url") && args.value["url"].is_string())
        url = args.value["url"].get<std::string>();
      if (!url_in_opener_scope(url)) return reject("Not allowed to open url " + url);
      return reject("Opening links from Quillora is not available in the browser; open the address yourself");
    }
    if (op == "dialog.open" || op == "dialog.save")
      return reject("File dialogs are not available in the browser; type the file's full path instead");
    if (op == "updater.download" || op == "updater.install") return reject("There is no update to install");
    reject("Command " + op + " not allowed by ACL");
  }

  void events(const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    sub->pending.emplace_back(kEventStreamOpening);
    event_streams.add(sub);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mutex);
          if (sub->pending.empty() && !sub->closed && !stopping.load())
            sub->cv.wait_for(lock, std::chrono::seconds(15));
          if (sub->closed || stopping.load()) return false;
          if (sub->pending.empty()) sub->pending.emplace_back(kEventStreamKeepAlive);
          while (!sub->pending.empty()) {
            const std::string chunk = std::move(sub->pending.front());
            sub->pending.pop_front();
            if (!sink.write(chunk.data(), chunk.size())) return false;
          }
          return true;
        },
        [this, sub](bool) { event_streams.remove(sub.get()); });
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::optional<ServedAsset> asset = options.assets ? options.assets(req.path) : find_asset(req.path);
    if (!asset) {
      res.status = 404;
      res.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-cache");
    if (asset->content_type == "text/html") {
      std::string_view csp = content_security_policy();
      if (!csp.empty()) res.set_header("Content-Security-Policy", std::string(csp));
    }
    res.set_content(std::move(asset->body), asset->content_type);
  }
};

HttpHost::HttpHost(DispatchFn dispatch, HttpHostOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->dispatch = std::move(dispatch);
  impl_->options = std::move(options);
  impl_->token = impl_->options.token.empty() ? generate_launch_token() : impl_->options.token;
}

HttpHost::~HttpHost() { stop(); }

bool HttpHost::start(std::string* error, std::string* warning) {
  Impl& m = *impl_;
  const int threads = std::max(4, m.options.threads);
  m.server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  m.server.set_payload_max_length(std::size_t{512} * 1024 * 1024);
  m.server.set_keep_alive_max_count(1000);
  // Address reuse only: a port another instance listens on must stay taken.
  m.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  m.server.set_pre_routing_handler(
      [&m](const httplib::Request& req, httplib::Response& res) { return m.pre_route(req, res); });
  // Other methods and names outside the routes' plain characters find no handler (404).
  m.server.Post(route_pattern(BridgeRoute::kCommand),
                [&m](const httplib::Request& req, httplib::Response& res) { m.invoke(req, res); });
  m.server.Post(route_pattern(BridgeRoute::kPlugin),
                [&m](const httplib::Request& req, httplib::Response& res) { m.plugin(req, res); });
  m.server.Get(route_pattern(BridgeRoute::kEvents),
               [&m](const httplib::Request& req, httplib::Response& res) { m.events(req, res); });
  m.server.Get("/(?!" + std::string(kBridgePrefix.substr(1)) + ").*",
               [&m](const httplib::Request& req, httplib::Response& res) { m.serve_asset(req, res); });

  if (m.options.port == 0) {
    m.port = m.server.bind_to_any_port("127.0.0.1");
  } else {
    m.port = -1;
    for (int i = 0; i < std::max(1, m.options.port_attempts); ++i) {
      const int candidate = m.options.port + i;
      if (candidate > 65535) break;
      if (m.server.bind_to_port("127.0.0.1", candidate)) {
        m.port = candidate;
        break;
      }
    }
    if (m.port > 0 && m.port != m.options.port && warning)
      *warning = "Port " + std::to_string(m.options.port) + " is taken; serving on port " + std::to_string(m.port) +
                 " instead (the page's saved preferences belong to the usual port)";
  }
  if (m.port <= 0) {
    if (error) *error = "Could not listen on 127.0.0.1 near port " + std::to_string(m.options.port);
    return false;
  }
  m.listener = std::thread([&m] { m.server.listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  while (!m.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void HttpHost::stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) {
    if (m.listener.joinable()) m.listener.join();
    return;
  }
  m.event_streams.close_all();
  m.server.stop();
  if (m.listener.joinable()) m.listener.join();
  {
    std::scoped_lock lock(m.stop_mutex);
    m.stopped = true;
  }
  m.stop_cv.notify_all();
}

void HttpHost::wait() {
  std::unique_lock lock(impl_->stop_mutex);
  impl_->stop_cv.wait(lock, [&] { return impl_->stopped; });
}

int HttpHost::port() const { return impl_->port; }
const std::string& HttpHost::token() const { return impl_->token; }

std::string HttpHost::startup_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

void HttpHost::publish_event(std::string_view name, const Json& payload) {
  impl_->event_streams.publish(name, payload);
}

}  // namespace quillora::platform
