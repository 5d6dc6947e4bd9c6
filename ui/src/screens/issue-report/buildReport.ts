// The support report: description, diagnostics and as many of the newest log lines as fit.
export const DESCRIPTION_LIMIT = 3500;
const REPORT_LIMIT = 4000;
export const FEEDBACK_LIMIT = 4000;
export const EMAIL_LIMIT = 200;
export const NO_LOG_FILES = "(no log files found)";

export interface IssueReportData {
  appVersion: string;
  osInfo: string;
  logTail: string;
}

export function buildIssueReport(description: string, diagnostics: IssueReportData | null, includeLogs: boolean): string {
  const lines = [description.trim().slice(0, DESCRIPTION_LIMIT), "", "--- Diagnostics ---"];
  if (diagnostics) lines.push(`App Version: ${diagnostics.appVersion}`, `OS: ${diagnostics.osInfo}`);
  let text = lines.join("\n");
  if (diagnostics && includeLogs && diagnostics.logTail !== NO_LOG_FILES) {
    const logLines = diagnostics.logTail.split(/\r?\n/).filter((l) => l !== "");
    let budget = REPORT_LIMIT - text.length - 90;
    const taken: string[] = [];
    for (let i = logLines.length - 1; i >= 0; i--) {
      const cost = logLines[i].length + 1;
      if (cost > budget) break;
      budget -= cost;
      taken.unshift(logLines[i]);
    }
    if (taken.length > 0) {
      const total = logLines.length;
      const label =
        taken.length === total ? `last ${total} lines` : `most recent ${taken.length} of ${total} lines, older trimmed to fit`;
      text += `\n\n--- Recent Logs (${label}) ---\n${taken.join("\n")}`;
    }
  }
  return text.slice(0, REPORT_LIMIT);
}
