/*
 * Hands feedback, issue-report data and page log entries to the feedback service, each inside its
 * own log span.
 */
#include "commands/app/feedback.h"

#include "logging/log.h"

namespace quillora::commands {

namespace {
constexpr std::string_view kTarget = "quillora_lib::commands::app";
}  // namespace

void write_json(JsonWriter& w, const services::feedback::IssueReportData& d) {
  w.begin_object();
  w.field("appVersion", d.app_version);
  w.field("osInfo", d.os_info);
  w.field("logTail", d.log_tail);
  w.end_object();
}

namespace app {

Result<void> submit_feedback(std::string kind, std::string message, std::optional<std::string> email) {
  logging::Span span("submit_feedback", kTarget);
  // The destination is asked for on each call instead of being kept here, and a missing email is
  // passed on as an empty optional.
  return services::feedback::submit_feedback(kind, message, email, services::feedback::feedback_url());
}

Result<services::feedback::IssueReportData> get_issue_report_data() {
  logging::Span span("get_issue_report_data", kTarget);
  return services::feedback::issue_report_data();
}

Result<void> log_frontend_error(std::string level, std::string message, std::optional<std::string> context) {
  logging::Span span("log_frontend_error", kTarget);
  // The level is forwarded as the page's own text, and the page gets success without learning what
  // was logged.
  services::feedback::log_frontend_error(level, message, context);
  return {};
}

}  // namespace app
}  // namespace quillora::commands
