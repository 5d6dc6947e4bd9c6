// The last step: what each account imported and skipped, the prices and tax marks applied, and
// the run's warnings (the first ten shown, all of them copied on request).
import { Button } from "../../components/ui/button";
import { errorMessage } from "../../lib/command-client";
import { showToast } from "../../lib/toast";
import type { ImportResultRow } from "./api/import-run";
import { countOf } from "./importRules";

export interface DoneState {
  rows: ImportResultRow[];
  warnings: string[];
  prices: number;
  taxCount: number;
  /** Categories a category-list file created; null after a transaction import. */
  created: number | null;
  stopped: boolean;
}

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const box = document.createElement("textarea");
    box.value = text;
    box.style.position = "fixed";
    box.style.left = "-9999px";
    document.body.appendChild(box);
    box.select();
    const ok = document.execCommand("copy");
    box.remove();
    if (!ok) throw new Error("The clipboard is not available");
  }
}

export function DoneStep({ done, onDone, onAnother }: { done: DoneState; onDone: () => void; onAnother: () => void }) {
  const imported = done.rows.reduce((n, r) => n + r.imported, 0);
  const skipped = done.rows.reduce((n, r) => n + r.skipped, 0);
  const n = done.warnings.length;
  const copy = () =>
    copyText(done.warnings.join("\n")).then(
      () => showToast("Warnings copied", undefined, "success"),
      (err: unknown) => showToast("Couldn't copy warnings", errorMessage(err), "error"),
    );
  return (
    <div className="space-y-3 text-[13px] text-[var(--qv-text-secondary)]">
      <h3 tabIndex={-1} data-step-focus className="text-[16px] font-semibold text-[var(--qv-text-primary)] outline-none">{done.stopped ? "Import stopped early" : "✓ Import Complete"}</h3>
      {done.stopped && <p>The import did not finish. Accounts listed below completed before the error.</p>}
      {done.created !== null && (
        <p>
          {done.created === 0 && done.taxCount === 0
            ? "Every category in this file already exists. Nothing was changed."
            : `Created ${countOf(done.created, "category", "categories")}.`}
        </p>
      )}
      {done.rows.length > 0 && (
        <table className="w-full max-w-md text-left" data-testid="import-results">
          <thead className="text-[12px]">
            <tr>
              <th className="py-1 pr-6">Account</th>
              <th className="py-1 pl-6 text-right">Imported</th>
              <th className="py-1 pl-6 text-right">Skipped</th>
            </tr>
          </thead>
          <tbody className="text-[var(--qv-text-primary)]">
            {done.rows.map((r, i) => (
              <tr key={i} className="border-t border-[var(--qv-border-subtle)]">
                <td className="py-1 pr-6">{r.accountName}</td>
                <td className="py-1 pl-6 text-right tabular-nums">{r.imported.toLocaleString()}</td>
                <td className="py-1 pl-6 text-right tabular-nums">{r.skipped.toLocaleString()}</td>
              </tr>
            ))}
          </tbody>
          <tfoot className="font-semibold text-[var(--qv-text-primary)]">
            <tr className="border-t border-[var(--qv-border-strong)]">
              <td className="py-1 pr-6">Total</td>
              <td className="py-1 pl-6 text-right tabular-nums">{imported.toLocaleString()}</td>
              <td className="py-1 pl-6 text-right tabular-nums">{skipped.toLocaleString()}</td>
            </tr>
          </tfoot>
        </table>
      )}
      {done.prices > 0 && <p>{countOf(done.prices, "security price")} applied</p>}
      {done.taxCount > 0 && <p>{countOf(done.taxCount, "category", "categories")} marked tax-relevant from the file</p>}
      {n > 0 && (
        <div className="rounded-[6px] border border-amber-300 bg-amber-50 p-3 text-amber-900" data-testid="import-warnings">
          <div className="flex items-center justify-between gap-2">
            <p className="font-semibold">{n} warning(s):</p>
            <Button variant="secondary" onClick={() => void copy()}>
              Copy all {n} warnings
            </Button>
          </div>
          <ul className="mt-1 list-disc space-y-0.5 pl-5">
            {done.warnings.slice(0, 10).map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
          {n > 10 && <p className="mt-1">... and {n - 10} more</p>}
        </div>
      )}
      <div className="flex gap-2">
        <Button variant="primary" onClick={onDone}>
          Done
        </Button>
        <Button variant="secondary" onClick={onAnother}>
          Import another file
        </Button>
      </div>
    </div>
  );
}
