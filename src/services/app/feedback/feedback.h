// Feedback to the maker, the issue report's diagnostics and the page's own
// log events. None of it needs the application state or an open ledger.
//
// Build settings: QUILLORA_FEEDBACK_URL (CMake cache variable) is the
// feedback endpoint, an https:// address ending in "/feedback". Test-only:
// the environment variable of the same name replaces it, and
// QUILLORA_TEST_CA_FILE (platform/https_client.h) names the certificate
// authorities a loopback test server is trusted by.
//
// Thread safety: every function may be called from any thread; several
// feedback posts may run at once and share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "logging/log.h"

namespace quillora::services::feedback {

inline constexpr const char* kFeedbackUrlEnvVar = "QUILLORA_FEEDBACK_URL";
// Characters are Unicode scalar values, counted after trimming.
inline constexpr std::size_t kMaxMessageChars = 4000;
inline constexpr std::chrono::seconds kRequestTimeout{15};
inline constexpr std::size_t kLogTailLines = 50;
// The issue report reads at most this much from the end of the newest log file.
inline constexpr std::size_t kLogTailMaxBytes = 1 << 20;

inline constexpr std::string_view kNoLogDirectory = "(could not determine log directory)";
inline constexpr std::string_view kNoLogFiles = "(no log files found)";

// The JSON object posted to the feedback service.
struct FeedbackBody {
  std::string kind;     // "support" or "general"
  std::string message;  // trimmed
  std::string email;    // trimmed; empty when none was given
  std::string app_version;
};

// Refuses, as Validation: a kind other than exactly "support" or "general"
// ("Unknown feedback kind."), a message blank after trimming ("Please enter
// a message first.") and one of more than 4000 characters after trimming
// ("Message is too long (4000 character limit)."). The e-mail's form is not
// checked.
Result<FeedbackBody> validate_feedback(std::string_view kind, std::string_view message,
                                       const std::optional<std::string>& email);

// {"kind","message","email","appVersion"} in that order.
std::string feedback_body_json(const FeedbackBody& body);

// The endpoint: the test-only environment override, else the build's address.
std::string feedback_url();

// Internal "HTTP client error: <text>".
AppError http_client_error(std::string_view text);

// Validates and posts the feedback once (no retry). Answers nothing once the
// service accepted it with a 2xx status. A request that cannot be completed
// (no connection, TLS failure, 15 s timeout) fails as Validation "Couldn't
// reach the feedback server. Check your connection and try again."; any
// other status as Validation "The feedback server rejected the submission.
// Please try again later."; both are logged as warnings first.
Result<void> submit_feedback_to(std::string_view kind, std::string_view message,
                                const std::optional<std::string>& email, const std::string& url);
// The command: submit_feedback_to the build's endpoint (feedback_url()).
Result<void> submit_feedback(const std::string& kind, const std::string& message,
                             const std::optional<std::string>& email);

struct IssueReportData {
  static constexpr const char* kRecordName = "IssueReportData";
  std::string app_version;
  std::string os_info;  // "linux (x86_64)"
  std::string log_tail;
  template <class V> void fields(V& v) {
    v.required("appVersion", app_version);
    v.required("osInfo", os_info);
    v.required("logTail", log_tail);
  }
};

// Never fails: missing pieces become the fallback texts above.
Result<IssueReportData> get_issue_report_data();

// The tail of the newest "quillora.log*" file in `log_dir`, or
// kNoLogFiles when the folder cannot be listed or holds no such file.
std::string log_tail_in(const std::filesystem::path& log_dir);

// The last kLogTailLines lines of `file`, read from at most its last
// kLogTailMaxBytes, starting after a line feed (or, inside one long line, at
// a character boundary) and ending before a character cut by a concurrent
// write. Empty when the file cannot be read, the bytes are not UTF-8 or
// there are no lines.
std::string read_log_tail(const std::filesystem::path& file);

// Lines end at "\n" with a "\r" before it removed; a final "\n" starts no
// further line. The last `max_lines` lines joined with "\n".
std::string last_lines(std::string_view text, std::size_t max_lines);

// "error" -> ERROR, "warn" -> WARN, "info" -> INFO, anything else -> DEBUG
// (exact letter case).
logging::Level frontend_log_level(std::string_view level);

// One event under the target "frontend": the message and the field
// `context` (empty when absent). The page vouches for the text it sends.
// Never fails.
Result<void> log_frontend_error(const std::string& level, const std::string& message,
                                const std::optional<std::string>& context);

}  // namespace quillora::services::feedback
