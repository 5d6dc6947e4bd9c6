// The first step: what the import reads, and the button that picks the file; while the file is
// read it says which one.
import { Loader2, Upload } from "lucide-react";
import { Button } from "../../components/ui/button";

export function SelectStep({ reading, onChoose }: { reading: string | null; onChoose: () => void }) {
  const parsing = reading !== null;
  return (
    <div className="space-y-4">
      <div className="rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] p-3 text-[13px] text-[var(--qv-text-secondary)]">
        <h3 className="mb-1 font-semibold text-[var(--qv-text-primary)]">Import from file</h3>
        <p>Quillora supports these formats:</p>
        <ul className="my-2 list-disc space-y-1 pl-5">
          <li>
            <b>QIF</b> — Export from most desktop finance apps (File → Export → QIF). Includes categories, splits, and transfers.
          </li>
          <li>
            <b>CSV</b> — Download from your bank's website, or export from spreadsheets and other apps. Quillora auto-detects column headers.
          </li>
          <li>
            <b>OFX / QFX</b> — Download from your bank's website, often under "Download Transactions", in the format "OFX" or "Quicken".
          </li>
        </ul>
        <p>
          Moving between Quillora apps? Skip the formats above and use the <b>Move between Quillora apps</b> panel just below this one. A transfer file carries
          your whole workspace, including budgets, recurring bills, payee rules, savings goals, and investment holdings that these formats can't express.
        </p>
      </div>
      <div>
        <div className="mb-1 text-[12px] font-medium text-[var(--qv-text-secondary)]">Select file</div>
        <div className="flex items-center gap-3">
          <Button variant="primary" disabled={parsing} onClick={onChoose} data-step-focus>
            <Upload size={14} aria-hidden />
            Choose File...
          </Button>
          <span role="status" className="inline-flex items-center gap-1.5 text-[13px] text-[var(--qv-text-secondary)]">
            {parsing && (
              <>
                <Loader2 size={14} className="animate-spin" aria-hidden />
                Parsing...
              </>
            )}
          </span>
        </div>
        {parsing && <p className="mt-2 text-[12px] text-[var(--qv-text-secondary)]">Reading "{reading}". A large file can take a minute.</p>}
      </div>
    </div>
  );
}
