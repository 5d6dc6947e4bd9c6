/*
 * Follows user feedback from validation through its JSON body to a local HTTPS server, and covers
 * the log tail that goes into an issue report and the log events sent by the page. Validation
 * trims and checks the input first, so a refused message never reaches the network. In the post
 * tests a handler on the server's thread stores what it saw in a shared record, which the test
 * reads under the same mutex once the submit has returned. The log tests build files in a
 * temporary directory and compare the exact text that comes back.
 */
#include "services/app/feedback/feedback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/captured_log.h"
#include "support/https_fake.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::services::feedback {
namespace {

namespace fs = std::filesystem;
using testing::HttpsFake;
using testing::ScopedEnv;
using testing::TempDir;

std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Binary mode keeps carriage returns and broken UTF-8 exactly as the tests spell them.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ---- validation ----

TEST(ValidateFeedback, AcceptsAndRefusesByTheRules) {
  // The limit counts code points after trimming. 4000 emoji pass although they take 16000 bytes
  // and 8000 UTF-16 units, and one more is refused; 4000 letters with white space around them pass
  // as well.
  const std::string k4000 = repeat("a", 4000);
  const std::string astral4000 = repeat("\xF0\x9F\x98\x80", 4000);  // U+1F600, 4 bytes and 2 UTF-16 units each
  // The two sent fields matter only for accepted input. Trimming covers Unicode spaces such as
  // U+00A0, U+2003 and U+3000, while the kind is compared exactly, with neither trimming nor case
  // folding.
  struct Case {
    std::string kind;
    std::string message;
    std::optional<std::string> email;
    std::string error;  // empty: accepted
    std::string sent_message;
    std::string sent_email;
  } cases[] = {
      {"support", "It broke", std::nullopt, "", "It broke", ""},
      {"general", "  Nice app \n", std::string("  me@example.com "), "", "Nice app", "me@example.com"},
      {"general", "hi", std::string("   "), "", "hi", ""},
      {"general", "hi", std::string("not an address"), "", "hi", "not an address"},
      {"general", k4000, std::nullopt, "", k4000, ""},
      {"general", " \t" + k4000 + "\u3000\n", std::nullopt, "", k4000, ""},
      {"general", astral4000, std::nullopt, "", astral4000, ""},
      {"general", k4000 + "b", std::nullopt, "Validation error: Message is too long (4000 character limit).", "", ""},
      {"general", astral4000 + "\xF0\x9F\x98\x80", std::nullopt,
       "Validation error: Message is too long (4000 character limit).", "", ""},
      {"general", "", std::nullopt, "Validation error: Please enter a message first.", "", ""},
      {"support", " \n\t\u00A0\u2003", std::nullopt, "Validation error: Please enter a message first.", "", ""},
      {"Support", "hi", std::nullopt, "Validation error: Unknown feedback kind.", "", ""},
      {"bug", "hi", std::nullopt, "Validation error: Unknown feedback kind.", "", ""},
      {"", "hi", std::nullopt, "Validation error: Unknown feedback kind.", "", ""},
      {" general", "hi", std::nullopt, "Validation error: Unknown feedback kind.", "", ""},
      // The kind is checked before the message.
      {"other", "   ", std::nullopt, "Validation error: Unknown feedback kind.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " / " + c.message.substr(0, 40));
    auto r = validate_feedback(c.kind, c.message, c.email);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(c.error, r.error().display());
      // A refused result holds no value, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(c.kind, r.value().kind);
    EXPECT_EQ(c.sent_message, r.value().message);
    // An absent email and one made of spaces both arrive as an empty string, and text that is no
    // address is passed on unchanged.
    EXPECT_EQ(c.sent_email, r.value().email);
    // This literal has to follow the version the application reports; the JSON, post and issue
    // report tests repeat it.
    EXPECT_EQ("1.21.2", r.value().app_version);
  }
}

TEST(ValidateFeedback, BodyKeepsItsKeyOrderAndSendsAnEmptyEmail) {
  auto body = validate_feedback("general", "Hello \"there\"", std::nullopt);
  ASSERT_TRUE(body.ok());
  // The whole string is compared, so a reordered key, a null email or a dropped field fails the
  // test.
  EXPECT_EQ(R"({"kind":"general","message":"Hello \"there\"","email":"","appVersion":"1.21.2"})",
            feedback_body_json(body.value()));
}

TEST(HttpClientError, NamesTheClientsText) {
  EXPECT_EQ("Internal error: HTTP client error: no TLS backend", http_client_error("no TLS backend").display());
}

TEST(FeedbackUrl, TheEnvironmentReplacesTheBuildsAddress) {
  {
    // Only the scheme and the path are pinned, which leaves the host free to differ between
    // builds. The block ends this guard before the next one sets the same variable.
    ScopedEnv env(kFeedbackUrlEnvVar, nullptr);
    const std::string built = feedback_url();
    EXPECT_TRUE(built.starts_with("https://")) << built;
    EXPECT_TRUE(built.ends_with("/feedback")) << built;
  }
  ScopedEnv env(kFeedbackUrlEnvVar, "https://127.0.0.1:9/feedback");
  EXPECT_EQ("https://127.0.0.1:9/feedback", feedback_url());
}

// ---- the post ----

struct Received {
  // Guards the fields below, since the handler fills them on a server thread while the test body
  // reads them on its own.
  std::mutex mutex;
  int requests = 0;
  std::string body;
  std::string content_type;
  bool has_expect = false;
  bool has_user_agent = false;
};

// A test calls serve first, submits to fake_.url, then locks received_.mutex and inspects what
// arrived.
class FeedbackPostTest : public ::testing::Test {
 protected:
  void serve(int status, std::string answer = "") {
    // The route is registered before the server starts, so no request can come in ahead of it.
    // Status and answer are captured by copy because the handler runs after serve has returned.
    fake_.server().Post("/feedback", [this, status, answer](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(received_.mutex);
      // Only posts to this path are counted; a request for another path gets the server's own 404
      // and leaves the count alone.
      ++received_.requests;
      received_.body = req.body;
      received_.content_type = req.get_header_value("Content-Type");
      received_.has_expect = req.has_header("Expect");
      received_.has_user_agent = req.has_header("User-Agent");
      res.status = status;
      res.set_content(answer, "text/plain");
    });
    fake_.start();
  }

  HttpsFake fake_;
  Received received_;
};

TEST_F(FeedbackPostTest, PostsTheBodyOnceAsJsonAndAcceptsA2xx) {
  serve(201);
  // Long enough that a client would otherwise announce it with "Expect: 100-continue".
  const std::string message = repeat("\xC3\xA9", 3999) + "!";
  // The message is 3999 two-byte characters plus an exclamation mark: 7999 bytes but exactly 4000
  // characters, so it sits right at the limit once the added spaces are trimmed.
  auto r = submit_feedback_to("support", "  " + message + "  ", std::string(" me@example.com "), fake_.url("/feedback"));
  ASSERT_TRUE(r.ok()) << r.error().display();
  std::scoped_lock lock(received_.mutex);
  // A count of one also shows that the client did not repeat the post.
  EXPECT_EQ(1, received_.requests);
  EXPECT_EQ("application/json", received_.content_type);
  EXPECT_FALSE(received_.has_expect);
  EXPECT_FALSE(received_.has_user_agent);
  // ordered_json keeps the keys as they were sent; plain json would sort them and hide the real
  // order.
  const auto body = nlohmann::ordered_json::parse(received_.body);
  ASSERT_EQ(4u, body.size());
  std::vector<std::string> keys;
  for (const auto& [k, v] : body.items()) keys.push_back(k);
  EXPECT_EQ((std::vector<std::string>{"kind", "message", "email", "appVersion"}), keys);
  EXPECT_EQ("support", body["kind"]);
  EXPECT_EQ(message, body["message"]);
  EXPECT_EQ("me@example.com", body["email"]);
  EXPECT_EQ("1.21.2", body["appVersion"]);
}

TEST_F(FeedbackPostTest, StatusesOutside2xxAreRejections) {
  serve(503, "down for maintenance");
  auto r = submit_feedback_to("general", "hi", std::nullopt, fake_.url("/feedback"));
  ASSERT_FALSE(r.ok());
  // The user sees this fixed sentence; neither the status nor the server's own answer text appears
  // in it.
  EXPECT_EQ("Validation error: The feedback server rejected the submission. Please try again later.",
            r.error().display());
  // A 404 from a wrong path is a rejection too.
  auto missing = submit_feedback_to("general", "hi", std::nullopt, fake_.url("/elsewhere"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ("Validation error: The feedback server rejected the submission. Please try again later.",
            missing.error().display());
  std::scoped_lock lock(received_.mutex);
  // Still one, from the 503: the request to the other path never entered the handler.
  EXPECT_EQ(1, received_.requests);
}

TEST_F(FeedbackPostTest, AnInvalidMessageSendsNothing) {
  serve(200);
  // The address is one that would answer with 200, so a count of zero can only come from
  // validation stopping the call.
  auto r = submit_feedback_to("general", "   ", std::nullopt, fake_.url("/feedback"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Validation error: Please enter a message first.", r.error().display());
  std::scoped_lock lock(received_.mutex);
  EXPECT_EQ(0, received_.requests);
}

TEST_F(FeedbackPostTest, AnUntrustedCertificateOrNoServerCannotBeReached) {
  serve(200);
  const std::string unreachable =
      "Validation error: Couldn't reach the feedback server. Check your connection and try again.";
  {
    // A second authority that did not sign the server's certificate.
    HttpsFake other;
    // Server and address are the same as in a successful post; what differs is that the second
    // authority exists, so it must stay alive until this call returns.
    auto r = submit_feedback_to("general", "hi", std::nullopt, fake_.url("/feedback"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(unreachable, r.error().display());
  }
  {
    // Plain http is never used.
    auto r = submit_feedback_to("general", "hi", std::nullopt,
                             "http://127.0.0.1:" + std::to_string(fake_.port()) + "/feedback");
    // The port expects TLS, and the plain request ends as unreachable rather than as a rejection
    // by the server.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(unreachable, r.error().display());
  }
  {
    // The port is read before stopping, so the address below still names the place where the
    // server was listening.
    const int port = fake_.port();
    fake_.stop();
    auto r = submit_feedback_to("general", "hi", std::nullopt, "https://127.0.0.1:" + std::to_string(port) + "/feedback");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(unreachable, r.error().display());
  }
  std::scoped_lock lock(received_.mutex);
  // None of the three attempts got as far as the handler, although the server was running during
  // the first two.
  EXPECT_EQ(0, received_.requests);
}

// ---- the log tail ----

TEST(LastLines, SplitsAtLineFeedsAndKeepsTheLastOnes) {
  std::string ten, five_hundred, expected_tail;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\n";
  for (int i = 1; i <= 500; ++i) five_hundred += "line " + std::to_string(i) + "\n";
  for (int i = 451; i <= 500; ++i) expected_tail += (i > 451 ? "\n" : "") + ("line " + std::to_string(i));
  // A final line feed ends the last line instead of opening an empty one, but blank lines in the
  // middle stay. A carriage return is dropped only where it stands before a line feed.
  struct Case {
    std::string text;
    std::string tail;
  } cases[] = {
      {"", ""},
      {"\n", ""},
      {"one", "one"},
      {"one\ntwo\n", "one\ntwo"},
      {"one\r\ntwo\r\n", "one\ntwo"},
      {"a\n\nb", "a\n\nb"},
      {"cr\rinside\n", "cr\rinside"},
      {ten, ten.substr(0, ten.size() - 1)},
      {five_hundred, expected_tail},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tail, last_lines(c.text, kLogTailLines)) << c.text.substr(0, 40);
}

TEST(ReadLogTail, ReadsOnlyTheEndOfALargeFile) {
  TempDir dir;
  // Non-ASCII lines well over the window; the first line is invalid UTF-8,
  // which would empty a whole-file read but lies outside the window.
  std::string content = "\xFF\xFE broken start\n";
  for (int i = 1; i <= 40000; ++i) content += "2026-12-15T09:30:00.125  INFO Überweisung Nr. " + std::to_string(i) + "\r\n";
  // Keeps the premise true: the broken first line must lie outside the window. The text is about
  // 2.1 MB, so a much larger window would need more lines here.
  ASSERT_GT(content.size(), 2 * kLogTailMaxBytes);
  write_file(dir / "quillora.log.2026-12-15", content);

  std::string expected;
  // The last fifty lines are expected, joined by bare line feeds although the file uses carriage
  // returns too.
  for (int i = 39951; i <= 40000; ++i) {
    expected += (i > 39951 ? "\n" : "") + ("2026-12-15T09:30:00.125  INFO Überweisung Nr. " + std::to_string(i));
  }
  EXPECT_EQ(expected, read_log_tail(dir / "quillora.log.2026-12-15"));
}

TEST(ReadLogTail, NeverStartsOrEndsInsideACharacter) {
  TempDir dir;
  // One line longer than the window, of 3-byte characters placed so that the
  // window's first byte is a continuation byte.
  std::string content = "x" + repeat("\xE2\x82\xAC", kLogTailMaxBytes / 3 + 10);
  write_file(dir / "long.log", content);
  // Characters start at offsets 1, 4 and so on up to 28 and 31, while the last kLogTailMaxBytes
  // bytes begin at offset 31 minus the remainder of that size divided by 3. With remainder 1 the
  // window opens at offset 30, on the third byte of the character at 28. A size divisible by 3
  // would open it on a whole character and test nothing.
  const std::string long_tail = read_log_tail(dir / "long.log");
  EXPECT_FALSE(long_tail.empty());
  // A length divisible by 3 together with a whole first character means that no fragment is left
  // at either end. It also shows that a line longer than the window is shortened, not dropped.
  EXPECT_EQ(0u, long_tail.size() % 3);
  EXPECT_EQ(0, long_tail.compare(0, 3, "\xE2\x82\xAC"));

  // A last line the writer has only half written: the cut character is left out.
  write_file(dir / "cut.log", "first\nsecond \xE2\x82");
  EXPECT_EQ("first\nsecond ", read_log_tail(dir / "cut.log"));

  // Invalid UTF-8 inside the window empties the tail; a missing file too.
  write_file(dir / "bad.log", "first\nbad \xC3\x28 byte\nlast\n");
  // C3 opens a two-byte character, but 28 cannot continue it. Unlike the cut above, no later write
  // could complete this, so the whole tail is given up, good lines included.
  EXPECT_EQ("", read_log_tail(dir / "bad.log"));
  EXPECT_EQ("", read_log_tail(dir / "missing.log"));
}

TEST(LogTailIn, TakesTheNewestLogFileAndIgnoresOthers) {
  TempDir dir;
  // A missing directory and an empty one give the same placeholder text instead of an error.
  EXPECT_EQ(kNoLogFiles, log_tail_in(dir / "missing"));
  EXPECT_EQ(kNoLogFiles, log_tail_in(dir.path()));

  write_file(dir / "quillora.log.2025-03-13", "old\n");
  write_file(dir / "quillora.log.2025-03-14", "newer 1\nnewer 2\n");
  write_file(dir / "debug-dump.txt", "not a log\n");
  const auto now = fs::file_time_type::clock::now();
  // The times are set by hand because files written this quickly could share a timestamp. The dump
  // is the newest of the three, so it would win if names were not filtered first.
  fs::last_write_time(dir / "quillora.log.2025-03-13", now - std::chrono::hours(48));
  fs::last_write_time(dir / "quillora.log.2025-03-14", now - std::chrono::hours(24));
  fs::last_write_time(dir / "debug-dump.txt", now);
  EXPECT_EQ("newer 1\nnewer 2", log_tail_in(dir.path()));

  // Modification time decides, not the name.
  fs::last_write_time(dir / "quillora.log.2025-03-13", now - std::chrono::hours(1));
  // Now one hour old against 24 hours, the file with the earlier date in its name is the newer
  // one.
  EXPECT_EQ("old", log_tail_in(dir.path()));
}

TEST(IssueReportData, ReadsTheLogsOfTheDataDirectory) {
  TempDir dir;
  ScopedEnv env("QUILLORA_DATA_DIR", dir.path().c_str());
  auto data = get_issue_report_data().value();
  EXPECT_EQ("1.21.2", data.app_version);
  // Fixed text for one platform, so the test passes only on 64-bit x86 Linux.
  EXPECT_EQ("linux (x86_64)", data.os_info);
  EXPECT_EQ(kNoLogFiles, data.log_tail);

  // The folder did not exist during the first call. The second call finds the new file, so the
  // tail is read afresh and not remembered.
  fs::create_directories(dir / "logs");
  write_file(dir / "logs" / "quillora.log.2026-12-15", "started\nunlocked\n");
  EXPECT_EQ("started\nunlocked", get_issue_report_data().value().log_tail);
}

// ---- the page's log events ----

TEST(FrontendLogLevel, MapsTheThreeNamesAndSendsTheRestToDebug) {
  // Names match exactly and in lower case. Anything else, even "warning" or an empty string, still
  // yields a level, so no event is refused for its name.
  struct Case {
    const char* level;
    logging::Level expected;
  } cases[] = {
      {"error", logging::Level::kError}, {"warn", logging::Level::kWarn},   {"info", logging::Level::kInfo},
      {"fatal", logging::Level::kDebug}, {"ERROR", logging::Level::kDebug}, {"Warn", logging::Level::kDebug},
      {"debug", logging::Level::kDebug}, {"", logging::Level::kDebug},      {"warning", logging::Level::kDebug},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, frontend_log_level(c.level)) << c.level;
}

TEST(LogFrontendError, WritesOneEventUnderTheFrontendTarget) {
  // Lets debug events of the frontend target through while others need at least warn; with a
  // stricter filter the last two events would be missing. It is set before the capture starts.
  ScopedEnv filter(logging::kFilterEnvVar, "frontend=debug,warn");
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  (void)log_frontend_error("error", "Refresh failed", std::string("accounts"));
  (void)log_frontend_error("warn", "Slow answer", std::nullopt);
  (void)log_frontend_error("info", "Opened settings", std::nullopt);
  (void)log_frontend_error("fatal", "Odd level", std::string("x"));
  (void)log_frontend_error("ERROR", "Capital level", std::nullopt);
  log.stop();
  std::vector<std::string> lines;
  // Other parts may log into the same file, so only lines carrying the frontend target are kept.
  for (const auto& l : log.file_lines()) {
    if (l.find("frontend: ") != std::string::npos) lines.push_back(l);
  }
  // Must stop the test on a mismatch, because the loop below indexes five lines.
  ASSERT_EQ(5u, lines.size());
  // Level names are padded on the left to five characters, and a missing context still prints its
  // key with nothing after it.
  const std::string expected[] = {
      "ERROR frontend: Refresh failed context=accounts", " WARN frontend: Slow answer context=",
      " INFO frontend: Opened settings context=",        "DEBUG frontend: Odd level context=x",
      "DEBUG frontend: Capital level context=",
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NE(std::string::npos, lines[i].find(expected[i])) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
  }
}

}  // namespace
}  // namespace quillora::services::feedback
