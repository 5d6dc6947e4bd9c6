/*
 * Runs a real HttpHost on a free loopback port and talks to it over HTTP, with a fake dispatcher
 * and fake assets behind it. The fixture starts a new host for each of its tests; requests go
 * through httplib, or through a raw socket where a client must misbehave. The tests cover the
 * answer envelope, the token, Host, Origin and size checks, the event stream, and whether the
 * page's calls stay quick while other clients hold connections. The fake's slow call waits on a
 * promise, which has to be released before the host is stopped.
 */
#include "platform/http_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillora::platform {
namespace {

using nlohmann::json;

// A dispatcher stand-in: "echo_args" answers its payload, "slow_call" waits
// until released, "get_app_status" answers at once, "fails" rejects.
struct FakeBackend {
  // Must stay above released, whose initialiser takes the future from it. The future is shared so
  // that several slow calls can wait on the same release.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> slow_started{0};

  DispatchFn fn() {
    // The returned function keeps a pointer to this object, so the backend has to outlive the host
    // that calls it.
    return [this](Call&& call) {
      if (call.name == "echo_args") {
        call.resolver.resolve(call.payload.value.dump());
      } else if (call.name == "get_app_status") {
        call.resolver.resolve("{\"isUnlocked\":false}");
      } else if (call.name == "fails") {
        call.resolver.reject_message("Validation error: nope");
      } else if (call.name == "slow_call") {
        // Counted before the wait, so a test can tell that the call is really being held.
        ++slow_started;
        // The wait is bounded, so a test that fails before the release cannot hang the run.
        released.wait_for(std::chrono::seconds(20));
        call.resolver.resolve("\"done\"");
      } else {
        // False means that the name is unknown; the host turns it into its "not found" answer,
        // which the size test uses as proof that a request got this far.
        return false;
      }
      return true;
    };
  }
};

std::optional<ServedAsset> fake_assets(std::string_view path) {
  if (path == "/missing.js") return std::nullopt;
  // 1 MiB, so that a few unread answers are more than the socket buffers of a connection can take.
  if (path == "/big.js") return ServedAsset{"/big.js", "text/javascript", std::string(std::size_t{1} << 20, 'x')};
  return ServedAsset{"/index.html", "text/html", "<p>page</p>"};
}

class HttpHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpHostOptions opts;
    // Port 0 lets the system pick a free port, so runs side by side do not collide; port() then
    // gives the real one.
    opts.port = 0;
    opts.assets = fake_assets;
    host_ = std::make_unique<HttpHost>(backend_.fn(), opts);
    std::string error;
    ASSERT_TRUE(host_->start(&error)) << error;
  }
  void TearDown() override {
    // The release comes before stop(), so a slow call still running can finish instead of sitting
    // out its 20 seconds.
    backend_.release.set_value();
    host_->stop();
  }

  // Every call makes a new client and so a new connection; no test depends on the state an earlier
  // request left on one.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", host_->port());
    c.set_read_timeout(20, 0);
    return c;
  }
  httplib::Headers auth() const { return {{"X-Quillora-Token", host_->token()}}; }

  httplib::Result invoke(const std::string& name, const std::string& body, httplib::Headers headers,
                         const char* type = "application/json") {
    return client().Post(("/__ipc/invoke/" + name).c_str(), headers, body, type);
  }

  // Declared before host_, so it is destroyed after the host whose dispatcher points into it.
  FakeBackend backend_;
  std::unique_ptr<HttpHost> host_;
};

TEST_F(HttpHostTest, TokenIsRandomAndInTheStartupUrlFragment) {
  EXPECT_EQ(host_->token().size(), 64u);
  EXPECT_NE(host_->token(), generate_launch_token());
  // The token sits after the #, a part of the URL that browsers keep to themselves and do not send
  // in the request.
  EXPECT_EQ(host_->startup_url(), "http://127.0.0.1:" + std::to_string(host_->port()) + "/#token=" + host_->token());
  EXPECT_TRUE(token_matches("abc", "abc"));
  EXPECT_FALSE(token_matches("abc", "abd"));
  EXPECT_FALSE(token_matches("abc", "ab"));
  // Two empty strings are equal but still do not match, so an unset token cannot let in a request
  // that brings none.
  EXPECT_FALSE(token_matches("", ""));
}

TEST_F(HttpHostTest, CommandsAnswerInTheEnvelope) {
  auto r = invoke("echo_args", R"({"a":[1,"y"],"b":"x"})", auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body), json::parse(R"({"ok":{"a":[1,"y"],"b":"x"}})"));

  r = invoke("fails", "{}", auth());
  EXPECT_EQ(r->status, 200);
  // A failed command is still a 200 with "err" in the body; other statuses are kept for requests
  // refused before they reach a command, such as the 400 below.
  EXPECT_EQ(r->body, R"({"err":"Validation error: nope"})");

  r = invoke("no_such_command", "{}", auth());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"err":"Command no_such_command not found"})");

  r = invoke("get_app_status", "", auth());  // an empty body is no arguments
  EXPECT_EQ(r->body, R"({"ok":{"isUnlocked":false}})");

  r = invoke("echo_args", "{not json", auth());
  EXPECT_EQ(r->status, 400);
}

TEST_F(HttpHostTest, AnswersAreNotCompressedOverLoopback) {
  httplib::Client c = client();
  // Otherwise the client would unpack the body itself, and the parse below would succeed on a
  // compressed answer too.
  c.set_decompress(false);
  httplib::Headers headers = auth();
  headers.emplace("Accept-Encoding", "br, gzip, deflate");
  // Long and repetitive, the kind of body that a server willing to compress would shrink.
  auto r = c.Post("/__ipc/invoke/echo_args", headers, R"({"rows":")" + std::string(4096, 'x') + R"("})",
                  "application/json");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(json::parse(r->body)["ok"]["rows"].get<std::string>().size(), 4096u);

  r = c.Get("/", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_header("Content-Encoding"));
  EXPECT_EQ(r->body, "<p>page</p>");
}

TEST_F(HttpHostTest, TransportRefusals) {
  // No token, a wrong token.
  EXPECT_EQ(invoke("get_app_status", "{}", {})->status, 403);
  // This wrong token has the right length of 64, so the refusal comes from its content.
  EXPECT_EQ(invoke("get_app_status", "{}", {{"X-Quillora-Token", std::string(64, '0')}})->status, 403);
  // Wrong content type.
  EXPECT_EQ(invoke("get_app_status", "{}", auth(), "text/plain")->status, 415);
  EXPECT_EQ(invoke("get_app_status", "{}", auth(), "application/json; charset=utf-8")->status, 200);
  // Foreign Host (DNS rebinding) and foreign Origin.
  const std::string port = std::to_string(host_->port());
  auto h = auth();
  // The token is valid here, so 421 shows that the Host check stands on its own.
  h.emplace("Host", "evil.example:" + port);
  EXPECT_EQ(invoke("get_app_status", "{}", h)->status, 421);
  h = auth();
  h.emplace("Host", "localhost:" + port);
  EXPECT_EQ(invoke("get_app_status", "{}", h)->status, 200);
  h = auth();
  h.emplace("Origin", "http://evil.example");
  EXPECT_EQ(invoke("get_app_status", "{}", h)->status, 403);
  h = auth();
  // The host's own origin passes; the case above differs only in the origin and gets 403.
  h.emplace("Origin", "http://127.0.0.1:" + port);
  EXPECT_EQ(invoke("get_app_status", "{}", h)->status, 200);
  // Assets need no token but do need a proper Host.
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_EQ(client().Get("/missing.js")->status, 404);
  EXPECT_EQ(client().Get("/", httplib::Headers{{"Host", "evil.example:" + port}})->status, 421);
  // The events stream needs the token too.
  EXPECT_EQ(client().Get("/__ipc/events")->status, 403);
}

TEST_F(HttpHostTest, PluginOperationsOutsideTheGrantsAreRefused) {
  auto op = [&](const std::string& name, const std::string& body) {
    return client().Post(("/__ipc/plugin/" + name).c_str(), auth(), body, "application/json")->body;
  };
  EXPECT_EQ(op("window.set_size", "{}"), R"({"err":"Command window.set_size not allowed by ACL"})");
  EXPECT_EQ(op("window_state.save", "{}"), R"({"err":"Command window_state.save not allowed by ACL"})");
  // A granted operation answers even without a window: not maximised, and null for the zoom call
  // after it.
  EXPECT_EQ(op("window.is_maximized", "{}"), R"({"ok":false})");
  EXPECT_EQ(op("webview.set_zoom", R"({"factor":1.25})"), R"({"ok":null})");
  // The operation itself is granted, but the address is checked as well, and the message differs
  // from the one for a refused command.
  EXPECT_EQ(op("opener.open_url", R"({"url":"file:///etc/passwd"})"),
            R"({"err":"Not allowed to open url file:///etc/passwd"})");
}

TEST_F(HttpHostTest, StatusAnswersWhileASlowCallAndTheEventStreamRun) {
  // An open events stream that receives one published event.
  std::promise<std::string> event_seen;
  std::thread stream([&] {
    std::string got;
    bool published = false;
    client().Get("/__ipc/events", auth(), [&](const char* data, size_t len) {
      got.append(data, len);
      // Publishing waits for the greeting, which shows that the stream is open. The flag keeps
      // later chunks from publishing again.
      if (!published && got.find(": connected") != std::string::npos) {
        published = true;
        host_->publish_event("zoom-factor-changed", 1.25);
      }
      auto pos = got.find("data: ");
      // Data may arrive in pieces of any size, so the search runs over all text so far and waits
      // for the blank line that ends an event.
      if (pos != std::string::npos && got.find("\n\n", pos) != std::string::npos) {
        event_seen.set_value(got.substr(pos, got.find("\n\n", pos) - pos));
        // False makes the client drop the endless stream, which lets the thread finish and also
        // keeps set_value() from running twice.
        return false;
      }
      return true;
    });
  });
  auto event = event_seen.get_future();
  ASSERT_EQ(event.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(event.get(), R"(data: {"event":"zoom-factor-changed","payload":1.25})");

  // A slow call holds a server thread; status polls still answer.
  auto slow = std::async(std::launch::async, [&] { return invoke("slow_call", "{}", auth()); });
  // Waits up to half a second, 50 times 10 ms, until the slow call is inside the backend; polling
  // earlier would prove nothing.
  for (int i = 0; i < 50 && backend_.slow_started.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(backend_.slow_started.load(), 1);
  for (int i = 0; i < 5; ++i) {
    auto r = invoke("get_app_status", "{}", auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":{"isUnlocked":false}})");
  }
  // A wait of zero only asks for the state: the slow call must still be held after the five polls.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  backend_.release.set_value();
  // Setting the same promise twice throws, so TearDown needs a new one. The shared future still
  // belongs to the first promise, so any later slow call would return at once.
  backend_.release = std::promise<void>();  // TearDown releases a fresh one
  auto r = slow.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"ok":"done"})");
  stream.join();
}

// A plain loopback connection, for clients that misbehave.
class RawClient {
 public:
  // `receive_buffer` > 0 sets the socket's receive buffer (bytes) before it connects.
  explicit RawClient(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting because TCP agrees on its window during the handshake; a small buffer
    // makes the server's writes stall sooner.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Without the time limit read_all() would block for good on a server that neither sends nor
    // closes.
    timeval t{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that ends
  // the test program. A short write counts as a failure too.
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  // Everything the server sends until it closes (or 10 s pass).
  std::string read_all() {
    std::string out;
    char buf[4096];
    // The loop ends at 0, when the server closes, and at -1, when the time limit passes or the
    // connection fails; what arrived until then is returned either way.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Connections that never finish their head, or sit idle after an answer, hold no worker:
// the page's call answers at once while 200 of them are open.
TEST_F(HttpHostTest, SlowTokenlessClientsDoNotHoldTheHost) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n";
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<RawClient>(host_->port()));
    ASSERT_TRUE(slow.back()->connected()) << i;
    // The head stops in the middle of a header line, without the blank line that would end it, so
    // the server has to go on waiting.
    ASSERT_TRUE(slow.back()->send("POST /__ipc/invoke/get_app_status HTTP/1.1\r\n" + host + "X-Padding: a"));
  }
  // The clients are kept in the vector because destroying one closes its connection, and the test
  // needs all 60 idle at the same time.
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < 60; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", host_->port()));
    idle.back()->set_keep_alive(true);
    ASSERT_TRUE(idle.back()->Get("/"));  // answered, then kept open with nothing to say
  }
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    auto r = invoke("get_app_status", "{}", auth());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":{"isUnlocked":false}})");
    // Measured per call, so one slow answer fails even if the other two are quick.
    EXPECT_LT(took, std::chrono::seconds(1));
  }
}

// Counts the threads of the whole process, host and test together, so only the difference between
// two readings says anything. Returns -1 if /proc has no such line.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Clients that pipeline asset requests and never read the answers hold only
// the few asset workers, each for a bounded time: the page's calls answer at
// once meanwhile, and the host serves assets again soon after they go.
TEST_F(HttpHostTest, ClientsThatNeverReadAssetAnswersDoNotStarveThePage) {
  // Read after the host has started, so the threads it already has are part of the baseline.
  const int threads_before = thread_count();
  std::string pipelined;
  // Twenty requests for 1 MiB each make about 20 MiB of answers per connection, so writing them
  // must block while nobody reads.
  for (int i = 0; i < 20; ++i) pipelined += "GET /big.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 260; ++i) {
    flood.push_back(std::make_unique<RawClient>(host_->port(), 1024));
    ASSERT_TRUE(flood.back()->connected()) << i;
    ASSERT_TRUE(flood.back()->send(pipelined)) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the host take the requests
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    auto r = invoke("get_app_status", "{}", auth());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":{"isUnlocked":false}})");
    EXPECT_LT(took, std::chrono::seconds(1));
  }
  // The asset workers and the one bridge worker, whatever the flood's size.
  EXPECT_LE(thread_count() - threads_before, 8);

  // Destroying the clients closes their sockets, so the blocked writes fail and the workers come
  // free; the page may take up to 8 seconds to show it.
  flood.clear();
  const auto started = std::chrono::steady_clock::now();
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>page</p>");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

// The whole head must arrive in time, however it trickles in.
TEST_F(HttpHostTest, AHeadThatTricklesInIsCutOff) {
  RawClient trickle(host_->port());
  ASSERT_TRUE(trickle.connected());
  const auto started = std::chrono::steady_clock::now();
  // The blank line is left out, so the head is never complete. cut turns true when a send fails,
  // which is how this side notices that the host has closed.
  bool cut = !trickle.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) + "\r\n");
  while (!cut && std::chrono::steady_clock::now() - started < std::chrono::seconds(15)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A line every 200 ms keeps the connection busy, so a limit on silence alone would not end it.
    // At 11 bytes a line, 15 seconds bring under 1 KB, so size is not the cause either.
    cut = !trickle.send("X-Slow: 1\r\n");
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(cut);
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(HttpHostTest, ARequestOverItsCommandsBoundIsRefusedBeforeItsBody) {
  // Only the head is sent, with the length it claims. An answer can therefore come only from a
  // host that decides before reading the body.
  auto head = [&](const std::string& command, std::size_t length) {
    return "POST /__ipc/invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_->port()) +
           "\r\nX-Quillora-Token: " + host_->token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    std::string command;
    std::size_t length;
  } refused[] = {{"get_app_status", kMaxRequestBytes + 1},
                 {"parse_qif_bytes", kMaxFileRequestBytes + 1},
                 {"import_transfer", kMaxFileRequestBytes + 1},
                 {"import_qif", kMaxFileRequestBytes + 1},
                 {"write_export_file", kMaxFileRequestBytes + 1}};
  for (const Case& c : refused) {
    RawClient client(host_->port());
    ASSERT_TRUE(client.send(head(c.command, c.length)));
    const std::string answer = client.read_all();
    EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << c.command << ": " << answer;
    // Nothing may follow the text, so the answer is complete and the connection was closed after
    // it.
    EXPECT_TRUE(answer.ends_with("\r\n\r\nRequest too large")) << answer;
  }
  // A file's bytes past the ordinary bound reach their command.
  std::string body = R"({"bytes":")" + std::string(kMaxRequestBytes, 'x') + R"("})";
  auto r = invoke("parse_qif_bytes", body, auth());
  ASSERT_TRUE(r);
  // "Not found" is the success here: the fake backend does not know the command, so the whole body
  // was accepted and dispatched.
  EXPECT_EQ(r->body, R"({"err":"Command parse_qif_bytes not found"})");
  for (const char* command : {"import_qif", "write_export_file"}) {
    r = invoke(command, body, auth());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, std::string(R"({"err":"Command )") + command + R"( not found"})");
  }
  // The same body to an ordinary command is refused, so the larger bound depends on the command's
  // name.
  r = invoke("echo_args", body, auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
}

TEST(HttpHostPorts, ATakenPortMovesToTheNextWithAWarning) {
  FakeBackend backend;
  HttpHostOptions first_opts;
  first_opts.port = 0;
  HttpHost first(backend.fn(), first_opts);
  std::string error, warning;
  ASSERT_TRUE(first.start(&error));
  HttpHostOptions second_opts;
  // The first host still listens on this port, so the second one is sure to find it taken.
  second_opts.port = first.port();
  HttpHost second(backend.fn(), second_opts);
  ASSERT_TRUE(second.start(&error, &warning)) << error;
  EXPECT_NE(second.port(), first.port());
  // The warning names the port that was asked for, so the user can see why the address changed.
  EXPECT_NE(warning.find(std::to_string(first.port())), std::string::npos);
  backend.release.set_value();
}

}  // namespace
}  // namespace quillora::platform
