// The dialog an import run shows while it works: the account it is on and an estimate of the
// rows done, updated four times a second between the run's own reports.
import { useEffect, useState } from "react";
import { Dialog } from "../../components/ui/dialog";
import { progressEstimate, progressPercent, type ImportProgress } from "./importRules";

export function ProgressDialog({ progress }: { progress: ImportProgress }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 250);
    return () => window.clearInterval(id);
  }, []);
  const estimate = progressEstimate(progress, now);
  const percent = progressPercent(estimate, progress.totalTxns);
  return (
    <Dialog title="Importing transactions">
      <div className="flex justify-between gap-3 text-[13px] text-[var(--qv-text-secondary)]">
        <span>
          "{progress.name}" (account {progress.current} of {progress.total})
        </span>
        <span className="tabular-nums">
          {Math.round(estimate).toLocaleString()} of {progress.totalTxns.toLocaleString()} ({percent}%)
        </span>
      </div>
      <div className="mt-2 h-2 rounded-full bg-[var(--qv-bg-sunken)]" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label="Import progress">
        <div className="h-2 rounded-full bg-[var(--qv-accent)]" style={{ width: `${Math.max(2, percent)}%` }} />
      </div>
      <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">This can take a few minutes for large files. Please keep this window open until it finishes.</p>
    </Dialog>
  );
}
