#include "platform/http_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <vector>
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


using Clock = std::chrono::steady_clock;

// The whole head of a request must arrive within this of the connection's first wait
// for it, however the bytes trickle in; an idle kept-alive connection waits as long.
constexpr auto kHeadDeadline = std::chrono::seconds(5);
// A body must keep arriving: this long without a byte ends the connection.
constexpr auto kBodyIdle = std::chrono::seconds(10);
// An answer must be taken whole within its bound, however slowly the client
// reads: the base time plus this per MiB of the answer. Assets are small and
// local, so theirs is short; the page's answers can be large files.
constexpr auto kAssetAnswerTime = std::chrono::seconds(5);
constexpr auto kBridgeAnswerTime = std::chrono::seconds(30);
constexpr auto kAnswerTimePerMib = std::chrono::seconds(1);
// An events stream's blocks, each, within this.
constexpr auto kEventSendTime = std::chrono::seconds(30);
// A refused connection is read (and dropped) this long so its answer is not lost to a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr int kListenBacklog = 1024;
// Connections waiting for a request; past this the longest-waiting one is dropped for a
// new one, so a flood cannot keep the page out.
constexpr std::size_t kMaxWaitingConnections = 512;
// Bridge requests carried out at once (each events stream holds one for its life).
constexpr std::size_t kMaxWorkers = 256;
// Asset requests carried out at once: they need no token, so clients that ask
// for assets and never read the answers may hold these, and only these.
constexpr std::size_t kMaxAssetWorkers = 4;

std::string_view reason_of(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

struct Request {
  std::string method;
  std::string path;  // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  bool keep_alive = true;

  // The first value of the header `name` (lower case), empty when absent.
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
  bool has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
  }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  bool events = false;  // the events stream, written by its own loop
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Parses a request head (without its blank line). On failure answers the status to refuse with.
std::optional<int> parse_head(std::string_view head, Request& req) {
  std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return 400;
  req.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!version.starts_with("HTTP/1.")) return version.starts_with("HTTP/") ? 505 : 400;
  if (req.method.empty() || target.empty() || target.front() != '/') return 400;
  req.path = percent_decoded(target.substr(0, target.find('?')));
  std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view h = head.substr(pos, end - pos);
    pos = end + 2;
    if (h.empty()) continue;
    if (h.front() == ' ' || h.front() == '\t') return 400;  // folded lines are not taken
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return 400;
    const std::string_view name = h.substr(0, colon);
    if (name.find_first_of(" \t") != std::string_view::npos) return 400;
    req.headers.emplace_back(lower(name), std::string(trim_ascii(h.substr(colon + 1), " \t")));
  }
  const std::string connection = lower(req.header("connection"));
  req.keep_alive = version == "HTTP/1.1" ? connection.find("close") == std::string::npos
                                         : connection.find("keep-alive") != std::string::npos;
  return std::nullopt;
}

// Writes all of `bytes` by `deadline`; false when the peer is gone, the
// deadline passes or `stopping` is set.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline, const std::atomic<bool>& stopping) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const auto now = Clock::now();
    if (now >= deadline || stopping.load()) return false;
    // Short slices, so a stop is seen while a client takes nothing.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) < 0 && errno != EINTR) return false;
  }
  return true;
}

Clock::time_point answer_deadline(Clock::duration base, std::size_t bytes) {
  return Clock::now() + base + kAnswerTimePerMib * static_cast<long long>(bytes >> 20);
}

std::string response_head(const Response& res, std::size_t length, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(reason_of(res.status)) + "\r\n";
  out += "Content-Type: " + res.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& [n, v] : res.headers) out += n + ": " + v + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

// One client connection, owned by the reader while it waits for a request and by a
// worker while its request is carried out.
struct Connection {
  int fd = -1;
  std::string in;  // bytes read and not yet taken
  Clock::time_point deadline;
  Clock::time_point waiting_since;
  bool idle = false;        // kept alive, no byte of the next request yet
  bool have_head = false;
  bool draining = false;    // refused: read and dropped until the deadline
  std::size_t head_bytes = 0;
  std::size_t body_bytes = 0;
  Request req;

  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

struct HttpHost::Impl {
  DispatchFn dispatch;
  HttpHostOptions options;
  int port = 0;
  std::string token;
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> next_listener_id{1};
  EventRoute event_streams;

  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  std::thread reader;

  // Connections handed back by workers for their next request.
  std::mutex returned_mutex;
  std::vector<std::unique_ptr<Connection>> returned;  // guarded by returned_mutex

  // Requests waiting for a worker, and the workers: one pool for the bridge and
  // one for assets, so the page's calls never wait behind asset answers.
  struct Pool {
    std::size_t max_workers = 0;
    std::condition_variable cv;
    std::deque<std::unique_ptr<Connection>> jobs;  // guarded by jobs_mutex
    std::vector<std::thread> workers;              // guarded by jobs_mutex
    std::size_t idle_workers = 0;                  // guarded by jobs_mutex
  };
  std::mutex jobs_mutex;
  Pool bridge_pool{kMaxWorkers};
  Pool asset_pool{kMaxAssetWorkers};
  bool jobs_closed = false;  // guarded by jobs_mutex

  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stopped = false;

  ~Impl() {
    for (int fd : {listen_fd, wake_read, wake_write})
      if (fd >= 0) ::close(fd);
  }

  void wake() {
    const char c = 1;
    (void)!::write(wake_write, &c, 1);
  }

  bool host_ok(const std::string& host) const {
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  static Response refusal(int status, const std::string& text) {
    Response res;
    res.status = status;
    res.headers.emplace_back("Cache-Control", "no-store");
    res.body = text;
    return res;
  }

  // ---- The reader: heads, checks and bodies, on one thread for every connection ----

  // The transport checks, made on the head alone: what a request without the token
  // gets, without ever holding a worker. Nothing when the request may go on.
  std::optional<Response> check_head(const Request& req) const {
    const std::string host = req.header("host");
    if (!host_ok(host)) return refusal(421, "Misdirected request");
    if (!is_bridge_path(req.path)) return std::nullopt;
    if (req.has_header("origin") && req.header("origin") != "http://" + host) return refusal(403, "Foreign origin");
    if (!token_matches(token, req.header(lower(kTokenHeader)))) return refusal(403, "Missing or wrong token");
    if (req.method == "POST" && !is_json_content_type(req.header("content-type")))
      return refusal(415, "Content-Type must be application/json");
    return std::nullopt;
  }

  // The most a request's body may hold: a command's bound, or nothing beyond the bridge.
  static std::size_t body_limit(const Request& req) {
    const RouteMatch match = match_route(req.path);
    if (match.route == BridgeRoute::kCommand) return max_request_bytes(match.name);
    return kMaxRequestBytes;
  }

  // Sends a refusal from the reader and keeps the connection only to drain it.
  void refuse_now(Connection& c, const Response& res) {
    const std::string text = response_head(res, res.body.size(), false) + res.body;
    (void)::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.deadline = Clock::now() + kDrainTime;
    c.in.clear();
  }

  // Takes what the buffer holds as far as it goes. True when the connection goes to a worker.
  bool advance(Connection& c) {
    if (c.draining) {
      c.in.clear();
      return false;
    }
    const auto now = Clock::now();
    if (!c.have_head) {
      if (c.idle && !c.in.empty()) {
        c.idle = false;  // a new request has begun: its head has the whole deadline
        c.deadline = now + kHeadDeadline;
      }
      const std::size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (c.in.size() > kMaxHeadBytes) refuse_now(c, refusal(431, "Request head too large"));
        return false;
      }
      if (end > kMaxHeadBytes) {
        refuse_now(c, refusal(431, "Request head too large"));
        return false;
      }
      c.req = Request{};
      if (auto bad = parse_head(std::string_view(c.in).substr(0, end), c.req)) {
        refuse_now(c, refusal(*bad, "Malformed request"));
        return false;
      }
      if (auto refused = check_head(c.req)) {
        refuse_now(c, *refused);
        return false;
      }
      std::size_t length = 0;
      if (c.req.has_header("transfer-encoding")) {
        refuse_now(c, refusal(501, "Request bodies must carry a Content-Length"));
        return false;
      }
      if (c.req.has_header("content-length")) {
        const std::string text = c.req.header("content-length");
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
          refuse_now(c, refusal(400, "Malformed request"));
          return false;
        }
        length = std::stoull(text);
      }
      if (length > body_limit(c.req)) {
        refuse_now(c, refusal(413, std::string(kRequestTooLarge)));
        return false;
      }
      c.have_head = true;
      c.head_bytes = end + 4;
      c.body_bytes = length;
      c.deadline = now + kBodyIdle;
      c.in.reserve(c.head_bytes + c.body_bytes);
      if (lower(c.req.header("expect")) == "100-continue" && c.in.size() == c.head_bytes) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    if (c.in.size() - c.head_bytes < c.body_bytes) return false;
    c.in.erase(0, c.head_bytes);
    if (c.in.size() == c.body_bytes) {
      c.req.body = std::move(c.in);
      c.in = std::string();
    } else {
      c.req.body = c.in.substr(0, c.body_bytes);
      c.in.erase(0, c.body_bytes);  // a pipelined next request stays
    }
    c.have_head = false;
    return true;
  }

  void read_loop() {
    std::list<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    char buffer[64 * 1024];
    auto wait_anew = [](Connection& c, bool idle) {
      c.idle = idle;
      c.waiting_since = Clock::now();
      c.deadline = c.waiting_since + kHeadDeadline;
    };
    while (!stopping.load()) {
      fds.clear();
      polled.clear();
      fds.push_back({listen_fd, POLLIN, 0});
      fds.push_back({wake_read, POLLIN, 0});
      auto next_deadline = Clock::now() + std::chrono::seconds(1);
      for (auto& c : waiting) {
        fds.push_back({c->fd, POLLIN, 0});
        polled.push_back(c.get());
        next_deadline = std::min(next_deadline, c->deadline);
      }
      const auto wait_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - Clock::now()).count() + 1;
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait_ms)));
      if (ready < 0 && errno != EINTR) break;
      if (stopping.load()) break;

      std::vector<std::unique_ptr<Connection>> fresh;
      if (fds[1].revents & POLLIN) {
        char sink[256];
        while (::read(wake_read, sink, sizeof sink) > 0) {
        }
        std::scoped_lock lock(returned_mutex);
        for (auto& c : returned) {
          wait_anew(*c, true);
          fresh.push_back(std::move(c));
        }
        returned.clear();
      }
      if (fds[0].revents & POLLIN) {
        for (;;) {
          const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          // An answer goes out as its head and then its body: without this the
          // body's last small segment waits for the peer's delayed ACK (40 ms).
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          auto c = std::make_unique<Connection>();
          c->fd = fd;
          wait_anew(*c, false);
          fresh.push_back(std::move(c));
        }
      }
      // Read what each ready connection has.
      std::set<Connection*> closed;
      for (std::size_t i = 0; i < polled.size(); ++i) {
        const short ev = fds[i + 2].revents;
        if (ev == 0) continue;
        Connection& c = *polled[i];
        bool gone = (ev & (POLLERR | POLLNVAL)) != 0;
        std::size_t taken = 0;
        while (!gone && taken < (std::size_t{4} << 20)) {
          const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
          if (n > 0) {
            taken += static_cast<std::size_t>(n);
            if (!c.draining) c.in.append(buffer, static_cast<std::size_t>(n));
            continue;
          }
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n < 0 && errno == EINTR) continue;
          gone = true;  // closed by the peer, or failed
        }
        if (taken > 0 && c.have_head) c.deadline = Clock::now() + kBodyIdle;
        if (gone) closed.insert(&c);
      }
      // New and returned connections may already hold a whole request.
      for (auto& c : fresh) waiting.push_back(std::move(c));
      const auto now = Clock::now();
      for (auto it = waiting.begin(); it != waiting.end();) {
        Connection& c = **it;
        const bool gone = closed.count(&c) > 0;
        if (!gone && advance(c)) {
          submit(std::move(*it));
          it = waiting.erase(it);
          continue;
        }
        if (gone || now >= c.deadline) {
          it = waiting.erase(it);  // closes it: a head too slow, an idle keep-alive, a drained refusal
          continue;
        }
        ++it;
      }
      // A flood of waiting connections gives way, longest waiting first.
      while (waiting.size() > kMaxWaitingConnections) {
        auto oldest = std::min_element(waiting.begin(), waiting.end(),
                                       [](const auto& a, const auto& b) { return a->waiting_since < b->waiting_since; });
        waiting.erase(oldest);
      }
    }
  }

  // ---- Workers: one request each, then the connection goes back to the reader ----

  void submit(std::unique_ptr<Connection> c) {
    std::scoped_lock lock(jobs_mutex);
    if (jobs_closed) return;
    Pool& pool = is_bridge_path(c->req.path) ? bridge_pool : asset_pool;
    pool.jobs.push_back(std::move(c));
    // Asset requests queued behind clients that never read give way, longest waiting
    // first, as waiting connections do: a flood holds a bounded number of them.
    if (&pool == &asset_pool && pool.jobs.size() > kMaxWaitingConnections) pool.jobs.pop_front();
    if (pool.idle_workers > 0) {
      pool.cv.notify_one();
    } else if (pool.workers.size() < pool.max_workers) {
      pool.workers.emplace_back([this, &pool] { work(pool); });
    }
  }

  void work(Pool& pool) {
    std::unique_lock lock(jobs_mutex);
    for (;;) {
      ++pool.idle_workers;
      pool.cv.wait(lock, [&] { return jobs_closed || !pool.jobs.empty(); });
      --pool.idle_workers;
      if (pool.jobs.empty()) return;
      std::unique_ptr<Connection> c = std::move(pool.jobs.front());
      pool.jobs.pop_front();
      lock.unlock();
      if (carry_out(*c) && !stopping.load()) {
        {
          std::scoped_lock back(returned_mutex);
          returned.push_back(std::move(c));
        }
        wake();
      }
      c.reset();
      lock.lock();
    }
  }

  // Answers the connection's request; true when the connection may carry another.
  bool carry_out(Connection& c) {
    const Request& req = c.req;
    Response res;
    try {
      res = route(req);
    } catch (const std::exception& e) {
      res = refusal(500, std::string("Internal error: ") + e.what());
    }
    if (res.events) {
      stream_events(c.fd);
      return false;  // a stream is never followed by another request
    }
    const bool keep = req.keep_alive && !stopping.load();
    const bool head_only = req.method == "HEAD";
    const auto deadline = answer_deadline(is_bridge_path(req.path) ? kBridgeAnswerTime : kAssetAnswerTime,
                                          head_only ? 0 : res.body.size());
    if (!send_all(c.fd, response_head(res, res.body.size(), keep), deadline, stopping)) return false;
    if (!head_only && !send_all(c.fd, res.body, deadline, stopping)) return false;
    return keep;
  }

  Response route(const Request& req) {
    if (!is_bridge_path(req.path)) {
      if (req.method == "GET" || req.method == "HEAD") return serve_asset(req);
      return not_found();
    }
    const RouteMatch match = match_route(req.path);
    const bool plain = is_plain_route_name(match.route, match.name);
    if (match.route == BridgeRoute::kCommand && req.method == "POST" && plain) return invoke(req, match.name);
    if (match.route == BridgeRoute::kPlugin && req.method == "POST" && plain) return plugin(req, match.name);
    if (match.route == BridgeRoute::kEvents && req.method == "GET") {
      Response res;
      res.events = true;
      return res;
    }
    return not_found();
  }

  static Response not_found() {
    Response res;
    res.status = 404;
    res.body = "Not found";
    return res;
  }

  static Response answer_json(bool ok, std::string json) {
    Response res;
    res.headers.emplace_back("Cache-Control", "no-store");
    res.content_type = "application/json";
    res.body = envelope(ok, std::move(json));
    return res;
  }

  static std::optional<Response> parse_body(const Request& req, Payload& out, bool command = true) {
    std::string error;
    auto parsed = parse_call_body(req.body, &error, command);
    if (!parsed) return refusal(400, "Body is not valid JSON: " + error);
    out = std::move(*parsed);
    return std::nullopt;
  }

  Response invoke(const Request& req, const std::string& name) {
    Payload args;
    if (auto bad = parse_body(req, args)) return *bad;
    auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto result = answered->get_future();
    call_command(dispatch, name, std::move(args),
                 [answered](bool ok, std::string json) { answered->set_value({ok, std::move(json)}); });
    auto [ok, json] = result.get();  // an async command answers from its task
    return answer_json(ok, std::move(json));
  }

  Response plugin(const Request& req, const std::string& op) {
    Payload args;
    if (auto bad = parse_body(req, args, false)) return *bad;
    auto reject = [&](const std::string& msg) { return answer_json(false, json_quote(msg)); };
    auto resolve = [&](const std::string& json) { return answer_json(true, json); };
    if (options.plugin) {
      Response res;
      call_plugin(options.plugin, op, args.value, [&](bool ok, std::string json) { res = answer_json(ok, std::move(json)); });
      return res;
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
    return reject("Command " + op + " not allowed by ACL");
  }

  // The events stream holds its worker until the page goes or the host stops.
  void stream_events(int fd) {
    auto sub = std::make_shared<Subscriber>();
    sub->pending.emplace_back(kEventStreamOpening);
    event_streams.add(sub);
    static constexpr std::string_view kHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    bool open = send_all(fd, kHead, Clock::now() + kEventSendTime, stopping);
    while (open) {
      std::unique_lock lock(sub->mutex);
      if (sub->pending.empty() && !sub->closed && !stopping.load())
        sub->cv.wait_for(lock, std::chrono::seconds(15));
      if (sub->closed || stopping.load()) break;
      if (sub->pending.empty()) sub->pending.emplace_back(kEventStreamKeepAlive);
      std::string chunks;
      while (!sub->pending.empty()) {
        const std::string& block = sub->pending.front();
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", block.size());
        chunks += size;
        chunks += block;
        chunks += "\r\n";
        sub->pending.pop_front();
      }
      lock.unlock();
      open = send_all(fd, chunks, Clock::now() + kEventSendTime, stopping);
    }
    if (open) (void)send_all(fd, "0\r\n\r\n", Clock::now() + kEventSendTime, stopping);
    event_streams.remove(sub.get());
  }

  Response serve_asset(const Request& req) {
    std::optional<ServedAsset> asset = options.assets ? options.assets(req.path) : find_asset(req.path);
    if (!asset) return not_found();
    Response res;
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    res.headers.emplace_back("Cache-Control", "no-cache");
    if (asset->content_type == "text/html") {
      std::string_view csp = content_security_policy();
      if (!csp.empty()) res.headers.emplace_back("Content-Security-Policy", std::string(csp));
    }
    res.content_type = asset->content_type;
    res.body = std::move(asset->body);
    return res;
  }

  // ---- Binding --------------------------------------------------------------------

  bool bind_port(int candidate) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Address reuse only: a port another instance listens on must stay taken.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(candidate));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, kListenBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      return false;
    }
    listen_fd = fd;
    port = ntohs(addr.sin_port);
    return true;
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
  bool bound = false;
  if (m.options.port == 0) {
    bound = m.bind_port(0);
  } else {
    for (int i = 0; i < std::max(1, m.options.port_attempts) && !bound; ++i) {
      const int candidate = m.options.port + i;
      if (candidate > 65535) break;
      bound = m.bind_port(candidate);
    }
    if (bound && m.port != m.options.port && warning)
      *warning = "Port " + std::to_string(m.options.port) + " is taken; serving on port " + std::to_string(m.port) +
                 " instead (the page's saved preferences belong to the usual port)";
  }
  int wake[2];
  if (bound && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) bound = false;
  if (!bound) {
    if (error) *error = "Could not listen on 127.0.0.1 near port " + std::to_string(m.options.port);
    return false;
  }
  m.wake_read = wake[0];
  m.wake_write = wake[1];
  m.reader = std::thread([&m] { m.read_loop(); });
  return true;
}

void HttpHost::stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) {
    if (m.reader.joinable()) m.reader.join();
    return;
  }
  m.event_streams.close_all();
  if (m.wake_write >= 0) m.wake();
  if (m.reader.joinable()) m.reader.join();
  std::vector<std::thread> workers;
  {
    std::scoped_lock lock(m.jobs_mutex);
    m.jobs_closed = true;
    for (HttpHost::Impl::Pool* pool : {&m.bridge_pool, &m.asset_pool}) {
      pool->jobs.clear();
      for (std::thread& w : pool->workers) workers.push_back(std::move(w));
      pool->workers.clear();
    }
  }
  m.bridge_pool.cv.notify_all();
  m.asset_pool.cv.notify_all();
  for (std::thread& w : workers) w.join();
  {
    std::scoped_lock lock(m.returned_mutex);
    m.returned.clear();
  }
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
