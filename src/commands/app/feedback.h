// Bodies of the feedback, issue-report and page-log commands. None takes the
// application state; submit_feedback runs on the task runtime.
#pragma once

#include <optional>
#include <string>

#include "commands/json_writer.h"
#include "error/result.h"
#include "services/feedback/feedback.h"

namespace quillora::commands {

// {"appVersion", "osInfo", "logTail"} in that order.
void write_json(JsonWriter& w, const services::feedback::IssueReportData& d);

namespace app {

Result<void> submit_feedback(std::string kind, std::string message, std::optional<std::string> email);
// Never fails.
Result<services::feedback::IssueReportData> get_issue_report_data();
// Never fails.
Result<void> log_frontend_error(std::string level, std::string message, std::optional<std::string> context);

}  // namespace app
}  // namespace quillora::commands
