/*
 * Sends user feedback to a server and gathers what an issue report needs. A submission passes
 * through validate_feedback, feedback_body_json and one HTTPS POST, and nothing is sent when
 * validation fails. For a report, the newest log file is picked and only its end is read, then
 * trimmed to whole characters and a limited number of lines. Problems in finding or reading logs
 * become placeholder or empty text instead of errors, so the report can still be made. Messages
 * from the frontend go into the same logging system under their own target.
 */
#include "services/app/feedback/feedback.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/application_context.h"
#include "platform/build_target.h"
#include "platform/https_client.h"
#include "platform/known_folders.h"
#include "platform/text.h"

#ifndef QUILLORA_FEEDBACK_URL
// A build can define its own address; the environment variable read in feedback_url still takes
// precedence at run time.
#define QUILLORA_FEEDBACK_URL "https://feedback.quillora.app/feedback"
#endif

namespace quillora::services::feedback {
namespace {

namespace fs = std::filesystem;

// The feedback command's events carry the command module's target.
constexpr std::string_view kTarget = "quillora_lib::commands::app";
constexpr std::string_view kFrontendTarget = "frontend";
// A rejection's body is logged; more than this of it is not kept.
constexpr std::size_t kMaxRejectionBody = 64 * 1024;

struct LogCandidate {
  fs::path path;
  fs::file_time_type modified;
};

// Picks by modification time, not by name. An unreadable folder counts as one without logs, and a
// file whose time cannot be read, for example one deleted during the walk, is skipped.
std::optional<fs::path> newest_log_file(const fs::path& log_dir) {
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return std::nullopt;
  std::optional<LogCandidate> best;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name) || !name.starts_with(logging::kLogFilePrefix)) continue;
    std::error_code mec;
    const auto modified = fs::last_write_time(it->path(), mec);
    if (mec) continue;
    // Ties keep the entry met first.
    if (!best || modified > best->modified) best = LogCandidate{it->path(), modified};
  }
  if (!best) return std::nullopt;
  return best->path;
}

}  // namespace

// Length is judged after trimming, so surrounding white space does not count against the limit. A
// missing email becomes an empty string, and its form is not checked.
Result<FeedbackBody> validate_feedback(std::string_view kind, std::string_view message,
                                       const std::optional<std::string>& email) {
  if (kind != "support" && kind != "general") return AppError::validation("Unknown feedback kind.");
  std::string trimmed(platform::trim_white_space(message));
  if (trimmed.empty()) return AppError::validation("Please enter a message first.");
  // Text that is not UTF-8 cannot come through the JSON bridge; counted by bytes if it does.
  const std::size_t chars = platform::is_valid_utf8(trimmed) ? platform::utf8_scalar_count(trimmed) : trimmed.size();
  // The limit is on characters, not bytes: a message of 3000 three-byte characters passes although
  // it takes 9000 bytes.
  if (chars > kMaxMessageChars) return AppError::validation("Message is too long (4000 character limit).");
  FeedbackBody body;
  body.kind = std::string(kind);
  body.message = std::move(trimmed);
  body.email = email ? std::string(platform::trim_white_space(*email)) : std::string();
  body.app_version = platform::program_version();
  return body;
}

std::string feedback_body_json(const FeedbackBody& body) {
  nlohmann::ordered_json j;
  j["kind"] = body.kind;
  j["message"] = body.message;
  j["email"] = body.email;
  j["appVersion"] = body.app_version;
  // By default dump throws on text that is not UTF-8; the replace handler substitutes U+FFFD
  // instead. The other arguments give compact output with non-ASCII characters left unescaped.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string feedback_url() {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv(kFeedbackUrlEnvVar); env && *env) return env;
  return QUILLORA_FEEDBACK_URL;
}

AppError http_client_error(std::string_view text) {
  return AppError::internal(fmt::format("HTTP client error: {}", text));
}

Result<void> submit_feedback_to(std::string_view kind, std::string_view message,
                                const std::optional<std::string>& email, const std::string& url) {
  const FeedbackBody body = QTRY(validate_feedback(kind, message, email));
  platform::HttpsRequest request;
  request.method = "POST";
  request.url = url;
  request.body = feedback_body_json(body);
  request.content_type = "application/json";
  request.timeout = kRequestTimeout;
  request.max_body_bytes = kMaxRejectionBody;
  // The body of an accepted post is not read; a rejection's is logged.
  platform::HttpsResult result = platform::https_request(request);
  // A client error goes back with its own text as an internal error. A transport error is logged
  // in detail, while the user gets a fixed sentence.
  switch (result.outcome) {
    case platform::HttpsResult::Outcome::kClientError:
      return http_client_error(result.error);
    case platform::HttpsResult::Outcome::kTransportError:
      logging::warn(kTarget, "feedback submit failed to send: {}", logging::error_text(result.error));
      return AppError::validation("Couldn't reach the feedback server. Check your connection and try again.");
    case platform::HttpsResult::Outcome::kResponse:
      break;
  }
  if (!result.success()) {
    // With a reason the log shows "503 Service Unavailable", without one just "503", avoiding a
    // trailing space.
    const std::string status = result.reason.empty() ? std::to_string(result.status)
                                                     : fmt::format("{} {}", result.status, result.reason);
    // A body that is not valid UTF-8 is logged as empty text; the status still gets through.
    const std::string text = platform::is_valid_utf8(result.body) ? result.body : std::string();
    logging::warn(kTarget, "feedback submit rejected: {} {}", logging::error_text(status), logging::error_text(text));
    return AppError::validation("The feedback server rejected the submission. Please try again later.");
  }
  // Only the kind is logged on success, not the message or the email address.
  logging::info(kTarget, "feedback submitted (kind: {})", logging::kind(body.kind));
  return {};
}

// A final line break does not open another line: "a\nb\n" gives two lines, and the result "a\nb"
// has no break at its end.
std::string last_lines(std::string_view text, std::size_t max_lines) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A carriage return goes only as part of a complete line ending; one at the very end of
    // unfinished text stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // With 5 lines and a limit of 2, first is 3 and the lines at 3 and 4 are kept.
  const std::size_t first = lines.size() > max_lines ? lines.size() - max_lines : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string read_log_tail(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  // Reading at most the last kLogTailMaxBytes keeps memory bounded however large the log has
  // grown.
  const std::streamoff from = size > static_cast<std::streamoff>(kLogTailMaxBytes)
                                  ? size - static_cast<std::streamoff>(kLogTailMaxBytes)
                                  : 0;
  in.seekg(from);
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));  // a file truncated meanwhile reads short
  std::string_view view(bytes);
  if (from > 0) {
    // The window starts inside some line: begin after its end, or, inside a
    // single long line, at the next character.
    const std::size_t lf = view.find('\n');
    // The bytes before the window are not looked at, so a line that happens to start exactly at
    // the window's edge is dropped as well.
    if (lf != std::string_view::npos) {
      view.remove_prefix(lf + 1);
    } else {
      view = platform::without_leading_continuation_bytes(view);
    }
  }
  // Drops a character the log writer has only half written at the end.
  view = platform::without_cut_last_character(view);
  // Both cut ends are already trimmed here, so remaining invalid bytes lie within the log itself,
  // and the whole tail is given up.
  if (!platform::is_valid_utf8(view)) return {};
  return last_lines(view, kLogTailLines);
}

// The placeholder means that no candidate was found; a log that was found but cannot be opened
// gives an empty string.
std::string log_tail_in(const fs::path& log_dir) {
  const std::optional<fs::path> newest = newest_log_file(log_dir);
  if (!newest) return std::string(kNoLogFiles);
  return read_log_tail(*newest);
}

Result<void> submit_feedback(const std::string& kind, const std::string& message,
                             const std::optional<std::string>& email) {
  return submit_feedback_to(kind, message, email, feedback_url());
}

Result<IssueReportData> get_issue_report_data() {
  IssueReportData data;
  data.app_version = platform::program_version();
  data.os_info = fmt::format("{} ({})", platform::kOsName, platform::kArchName);
  Result<fs::path> data_dir = platform::resolve_data_dir();
  // An unresolved data folder only changes the log text; version and system information are still
  // returned.
  data.log_tail = data_dir.ok() ? log_tail_in(data_dir.value() / "logs") : std::string(kNoLogDirectory);
  return data;
}

// Matching is case-sensitive, and any other text, "debug" included, maps to debug, so an unknown
// level is not an error.
logging::Level frontend_log_level(std::string_view level) {
  if (level == "error") return logging::Level::kError;
  if (level == "warn") return logging::Level::kWarn;
  if (level == "info") return logging::Level::kInfo;
  return logging::Level::kDebug;
}

Result<void> log_frontend_error(const std::string& level, const std::string& message,
                                const std::optional<std::string>& context) {
  const logging::Level lvl = frontend_log_level(level);
  // Testing the level first avoids building the text for an event that would be discarded.
  if (!logging::enabled(lvl, kFrontendTarget)) return {};
  logging::emit(lvl, kFrontendTarget, fmt::format("{} context={}", message, context.value_or(std::string())));
  return {};
}

}  // namespace quillora::services::feedback
