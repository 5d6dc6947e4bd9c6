// "Report an issue": a description plus diagnostics, sent to support or copied into an e-mail.
import { useEffect, useRef, useState } from "react";
import { showToast } from "../../lib/toast";
import { Tooltip } from "../../components/Tooltip";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { getIssueReportData, useSubmitFeedback } from "./api/feedback";
import { SUPPORT_EMAIL } from "../../lib/buildSettings";
import { logFrontend } from "../../api/log";
import { buildIssueReport, DESCRIPTION_LIMIT, NO_LOG_FILES, type IssueReportData } from "./buildReport";
import { EmailField } from "./EmailField";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";

const areaClass = `${inputClass} w-full`;

export function IssueReportDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  if (!open) return null;
  return <IssueReportBody onClose={onClose} />;
}

function IssueReportBody({ onClose }: { onClose: () => void }) {
  const [description, setDescription] = useState("");
  const [diagnostics, setDiagnostics] = useState<IssueReportData | null>(null);
  const [collecting, setCollecting] = useState(true);
  const [includeLogs, setIncludeLogs] = useState(true);
  const [report, setReport] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const submit = useSubmitFeedback();
  const sendingRef = useRef(false);
  const sending = submit.isPending;
  const descRef = useRef<HTMLTextAreaElement>(null);
  const reportRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    let alive = true;
    setCollecting(true);
    getIssueReportData()
      .then((d) => {
        if (alive) setDiagnostics(d);
      })
      .catch((e) => {
        logFrontend("warn", "Failed to collect diagnostics", errorMessage(e));
        if (alive) setDiagnostics(null);
      })
      .finally(() => {
        if (alive) setCollecting(false);
      });
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (report !== null) {
      const el = reportRef.current;
      if (el) {
        el.focus();
        el.select();
      }
    }
  }, [report]);

  const next = () => {
    if (description.trim() === "") return;
    setReport(buildIssueReport(description, diagnostics, includeLogs));
  };

  const send = () => {
    if (report === null) return;
    return runGuarded(sendingRef, () =>
      submit.mutateAsync({ kind: "support", message: report, email }).then(
        () => {
          showToast(
            "Report sent",
            email.trim() !== "" ? "We'll reply to the email you provided." : "Sent without a reply address; include one next time if you want an answer.",
            "success",
          );
          onClose();
        },
        (e) => showToast("Couldn't send report", errorMessage(e), "error"),
      ),
    );
  };

  const copyReport = async () => {
    try {
      await navigator.clipboard.writeText(report ?? "");
      showToast("Copied to clipboard", `Email this to ${SUPPORT_EMAIL}`, "success");
    } catch {
      showToast("Copy failed", "Select the text and copy manually", "error");
    }
  };

  const copyAddress = async () => {
    try {
      await navigator.clipboard.writeText(SUPPORT_EMAIL);
      showToast("Email address copied", undefined, "success");
    } catch {
      showToast("Copy failed", `The address is ${SUPPORT_EMAIL}`, "error");
    }
  };

  if (report === null) {
    const showPreview = includeLogs && diagnostics !== null && diagnostics.logTail !== NO_LOG_FILES;
    return (
      <Dialog
        title="Report an Issue"
        subtitle="Describe what happened. We'll prepare a report you can send in one click."
        onClose={onClose}
        closeButton
        size="xl"
        initialFocus={descRef}
        footer={
          <>
            <Button variant="secondary" onClick={onClose}>
              Cancel
            </Button>
            <Button variant="primary" disabled={description.trim() === ""} onClick={next}>
              Next
            </Button>
          </>
        }
      >
        <Field label="What went wrong?" htmlFor="issue-description">
          <textarea
            id="issue-description"
            ref={descRef}
            rows={4}
            maxLength={DESCRIPTION_LIMIT}
            placeholder="Describe the issue..."
            className={areaClass}
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <h3 className="mb-1 mt-3 text-[13px] font-medium">Diagnostics (auto-collected)</h3>
        {collecting ? (
          <p className="text-[12px] text-[var(--qv-text-secondary)]">Collecting diagnostics...</p>
        ) : diagnostics ? (
          <div className="rounded-[6px] bg-[var(--qv-bg-sunken)] px-3 py-2 font-mono text-[12px]" data-testid="diagnostics">
            <div>App Version: {diagnostics.appVersion}</div>
            <div>OS: {diagnostics.osInfo}</div>
          </div>
        ) : (
          <p className="text-[12px] text-[var(--qv-text-secondary)]">Could not collect diagnostics</p>
        )}
        <label className="mt-3 flex items-center gap-2 text-[13px]">
          <input type="checkbox" checked={includeLogs} onChange={(e) => setIncludeLogs(e.target.checked)} />
          Include recent log lines (last 50)
        </label>
        {showPreview ? (
          <details className="mt-2 text-[12px]">
            <summary className="cursor-pointer text-[var(--qv-text-secondary)]">Preview log content</summary>
            <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap rounded-[6px] bg-[var(--qv-bg-sunken)] p-2 font-mono text-[11px]">
              {diagnostics.logTail}
            </pre>
          </details>
        ) : null}
      </Dialog>
    );
  }

  return (
    <Dialog
      title="Issue Report Ready"
      subtitle={
        <>
          Send it to us directly, or copy it and email{" "}
          <Tooltip content="Click to copy email address">
            <button type="button" className="font-medium text-[var(--qv-text-link)] hover:underline" onClick={() => void copyAddress()}>
              {SUPPORT_EMAIL}
            </button>
          </Tooltip>
        </>
      }
      onClose={onClose}
      closeButton
      size="xl"
      footer={
        <>
          <Button variant="secondary" className="mr-auto" onClick={() => setReport(null)}>
            ← Back
          </Button>
          <Button variant="secondary" onClick={() => void copyReport()}>
            Copy
          </Button>
          <Button variant="primary" disabled={sending} onClick={() => void send()}>
            {sending ? "Sending..." : "Send to Support"}
          </Button>
        </>
      }
    >
      <textarea
        ref={reportRef}
        readOnly
        aria-label="Issue report"
        data-testid="issue-report-text"
        rows={12}
        className={`${areaClass} font-mono text-[12px]`}
        value={report}
      />
      <EmailField value={email} onChange={setEmail} note="Optional, but without it we can't reply or tell you it's fixed. Used only to answer this report." />
    </Dialog>
  );
}
