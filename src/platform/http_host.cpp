#include "platform/http_host.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/random.h"
#include <thread>

namespace quillora::platform {

namespace {

constexpr std::string_view kTokenHeader = "X-Quillora-Token";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_json_content_type(const std::string& value) {
  std::string media = lower(value.substr(0, value.find(';')));
  media.erase(media.find_last_not_of(" \t") + 1);
  media.erase(0, media.find_first_not_of(" \t"));
  return media == "application/json";
}

std::string envelope(bool ok, const std::string& json) {
  std::string body;
  body.reserve(json.size() + 8);
  body += ok ? "{\"ok\":" : "{\"err\":";
  body += json;
  body += "}";
  return body;
}

bool url_in_opener_scope(std::string_view url) {
  std::string l = lower(url.substr(0, 8));
  return l.rfind("mailto:", 0) == 0 || l.rfind("tel:", 0) == 0 || l.rfind("http://", 0) == 0 ||
         l.rfind("https://", 0) == 0;
}

struct Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> pending;
  bool closed = false;
};

}  // namespace

std::string generate_launch_token() {
  unsigned char raw[32];
  if (auto r = fill_random(raw, sizeof raw); !r.ok()) throw std::runtime_error(r.error().display());
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  OPENSSL_cleanse(raw, sizeof raw);
  return out;
}

bool token_matches(std::string_view expected, std::string_view given) {
  if (expected.empty() || expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

struct HttpHost::Impl {
  DispatchFn dispatch;
  HttpHostOptions options;
  httplib::Server server;
  std::thread listener;
  int port = 0;
  std::string token;
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> next_listener_id{1};

  std::mutex subs_mutex;
  std::set<std::shared_ptr<Subscriber>> subscribers;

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
    if (req.path.rfind("/__ipc/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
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
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
      out.value = Json::object();
      return true;
    }
    std::string error;
    auto parsed = parse_payload_json(req.body, &error);
    if (!parsed) {
      refuse(res, 400, "Body is not valid JSON: " + error);
      return false;
    }
    out = std::move(*parsed);
    return true;
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    Call call;
    call.name = req.matches[1];
    if (!parse_body(req, res, call.payload)) return;
    std::promise<std::pair<bool, std::string>> answered;
    auto result = answered.get_future();
    auto shared = std::make_shared<std::promise<std::pair<bool, std::string>>>(std::move(answered));
    call.resolver = Resolver([shared](bool ok, std::string json) { shared->set_value({ok, std::move(json)}); });
    if (!dispatch(std::move(call))) call.resolver.reject_message(command_not_found_message(call.name));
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
      auto r = options.plugin(op, args.value);
      return r ? resolve(r.value().dump()) : reject(r.error().display());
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
    sub->pending.push_back(": connected\n\n");
    {
      std::scoped_lock lock(subs_mutex);
      subscribers.insert(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mutex);
          if (sub->pending.empty() && !sub->closed && !stopping.load())
            sub->cv.wait_for(lock, std::chrono::seconds(15));
          if (sub->closed || stopping.load()) return false;
          if (sub->pending.empty()) sub->pending.push_back(": keep-alive\n\n");
          while (!sub->pending.empty()) {
            const std::string chunk = std::move(sub->pending.front());
            sub->pending.pop_front();
            if (!sink.write(chunk.data(), chunk.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::scoped_lock lock(subs_mutex);
          subscribers.erase(sub);
        });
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
  m.server.Post(R"(/__ipc/invoke/([A-Za-z0-9_]*))",
                [&m](const httplib::Request& req, httplib::Response& res) { m.invoke(req, res); });
  m.server.Post(R"(/__ipc/plugin/([A-Za-z0-9_.|:-]*))",
                [&m](const httplib::Request& req, httplib::Response& res) { m.plugin(req, res); });
  m.server.Get("/__ipc/events", [&m](const httplib::Request& req, httplib::Response& res) { m.events(req, res); });
  m.server.Get(R"(/(?!__ipc/).*)", [&m](const httplib::Request& req, httplib::Response& res) { m.serve_asset(req, res); });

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
  {
    std::scoped_lock lock(m.subs_mutex);
    for (const auto& s : m.subscribers) {
      std::scoped_lock l2(s->mutex);
      s->closed = true;
      s->cv.notify_all();
    }
  }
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
  Json j = Json::object();
  j["event"] = std::string(name);
  j["payload"] = payload;
  const std::string chunk = "data: " + j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
  std::scoped_lock lock(impl_->subs_mutex);
  for (const auto& s : impl_->subscribers) {
    std::scoped_lock l2(s->mutex);
    s->pending.push_back(chunk);
    s->cv.notify_all();
  }
}

}  // namespace quillora::platform
