// What the issue report and the feedback dialog send: the diagnostics gathered for a report
// (read afresh each time the dialog opens) and the message itself. Sending changes no query.
import { useMutation } from "@tanstack/react-query";
import { invoke } from "../../../lib/command-client";

export const getIssueReportData = () => invoke("get_issue_report_data");

export interface Feedback {
  kind: "support" | "general";
  message: string;
  /** The reply address; empty sends none. */
  email: string;
}

export function useSubmitFeedback() {
  return useMutation({
    mutationFn: ({ kind, message, email }: Feedback) => {
      const trimmed = email.trim();
      return invoke("submit_feedback", { kind, message, email: trimmed === "" ? null : trimmed });
    },
  });
}
