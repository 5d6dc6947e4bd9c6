// The Settings "Import / Export" tab: the file import, the transfer file that moves a whole
// workspace between Quillora apps, and the QIF export.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { Button } from "../../../components/ui/button";
import { Dialog } from "../../../components/ui/dialog";
import { holdClose } from "../../../lib/closeGuard";
import { errorMessage, openFileDialog, readFileBytes, saveFileDialog } from "../../../lib/command-client";
import { useExportQif, useExportTransfer, useImportTransfer } from "../api/ledger-files";
import { showToast } from "../../../lib/toast";
import { ImportScreen } from "../../import/ImportScreen";
import { countOf, fileNameOf } from "../../import/importRules";
import { checkTransferDocument, localDateStamp, transferPercent } from "../../import/transferRules";
import { Panel } from "../../../components/Panel";

export function ImportExportTab({ onDone }: { onDone: () => void }) {
  return (
    <>
      <Panel title="Import" testId="import-panel">
        <ImportScreen embedded onDone={onDone} />
      </Panel>
      <TransferPanel />
      <QifExportPanel />
    </>
  );
}

interface ChosenTransfer {
  fileName: string;
  bytes: number[];
  countsLine: string;
  rowTotal: number;
}

interface TransferRun extends ChosenTransfer {
  startedAt: number;
  done: boolean;
}

function TransferPanel() {
  const [exporting, setExporting] = useState(false);
  const [reading, setReading] = useState(false);
  const [chosen, setChosen] = useState<ChosenTransfer | null>(null);
  const [run, setRun] = useState<TransferRun | null>(null);
  const busy = exporting || reading || run !== null;
  const exportRef = useRef(false);
  const writeTransfer = useExportTransfer();
  const readTransfer = useImportTransfer();

  const exportTransfer = async () => {
    if (exportRef.current) return;
    exportRef.current = true;
    setExporting(true);
    try {
      const path = await saveFileDialog({ defaultPath: `Quillora-transfer-${localDateStamp()}.quillora`, filters: [{ name: "Quillora transfer", extensions: ["quillora"] }] });
      if (!path) return;
      const s = await writeTransfer.mutateAsync(path);
      showToast(
        "Transfer file exported",
        `${countOf(s.accounts, "account")}, ${(s.transactions + s.investmentTransactions).toLocaleString()} transactions, ${s.recurringBills.toLocaleString()} recurring bills`,
        "success",
      );
    } catch (err) {
      console.error(err);
      showToast("Export failed", errorMessage(err), "error");
    } finally {
      exportRef.current = false;
      setExporting(false);
    }
  };

  const chooseTransfer = async () => {
    if (busy) return;
    setReading(true);
    try {
      const picked = await openFileDialog({ multiple: false, filters: [{ name: "Quillora transfer", extensions: ["quillora", "json"] }] });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (!path) return;
      let bytes: number[];
      let doc: unknown;
      try {
        bytes = await readFileBytes(path);
        doc = JSON.parse(new TextDecoder("utf-8").decode(new Uint8Array(bytes)));
      } catch (err) {
        showToast("Couldn't read that file", errorMessage(err), "error");
        return;
      }
      const check = checkTransferDocument(doc);
      if (!check.ok) {
        showToast(check.title, check.detail, "error");
        return;
      }
      setChosen({ fileName: fileNameOf(path), bytes, countsLine: check.countsLine, rowTotal: check.rowTotal });
    } catch (err) {
      showToast("Couldn't read that file", errorMessage(err), "error");
    } finally {
      setReading(false);
    }
  };

  const importTransfer = async (file: ChosenTransfer) => {
    setChosen(null);
    setRun({ ...file, startedAt: Date.now(), done: false });
    const release = holdClose();
    try {
      await readTransfer.mutateAsync(file.bytes);
    } catch (err) {
      release();
      console.error(err);
      showToast("Import failed", errorMessage(err), "error");
      setRun(null);
      return;
    }
    setRun((r) => (r ? { ...r, done: true } : r));
    window.setTimeout(() => {
      release();
      window.location.reload();
    }, 1200);
  };

  return (
    <Panel title="Move between Quillora apps" testId="transfer-panel">
      <p className="mb-3 text-[13px] text-[var(--qv-text-secondary)]">
        A transfer file carries your accounts and account groups, transactions, investments and holdings, categories, budgets, recurring bills, payee rules,
        savings goals, and loan details: the whole workspace. Importing needs an empty workspace with no accounts yet.
      </p>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" disabled={busy} onClick={() => void exportTransfer()}>
          {exporting && <Loader2 size={14} className="animate-spin" aria-hidden />}
          Export transfer file
        </Button>
        <Button variant="secondary" disabled={busy} onClick={() => void chooseTransfer()}>
          {(reading || run !== null) && <Loader2 size={14} className="animate-spin" aria-hidden />}
          Import transfer file
        </Button>
      </div>
      <ConfirmDialog
        open={chosen !== null}
        title="Import this workspace?"
        message={chosen ? `"${chosen.fileName}" contains ${chosen.countsLine}. Everything will be imported into this empty workspace.` : ""}
        confirmLabel="Import"
        onCancel={() => setChosen(null)}
        onConfirm={() => chosen && void importTransfer(chosen)}
      />
      {run && <TransferProgress run={run} />}
    </Panel>
  );
}

function TransferProgress({ run }: { run: TransferRun }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 250);
    return () => window.clearInterval(id);
  }, []);
  const percent = run.done ? 100 : transferPercent((now - run.startedAt) / 1000, run.rowTotal);
  return (
    <Dialog title={run.done ? "Import complete" : "Importing workspace"}>
      <div className="flex justify-between gap-3 text-[13px] text-[var(--qv-text-secondary)]">
        <span>"{run.fileName}"</span>
        <span className="tabular-nums">{percent}%</span>
      </div>
      <div className="mt-2 h-2 rounded-full bg-[var(--qv-bg-sunken)]" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label="Import progress">
        <div className="h-2 rounded-full bg-[var(--qv-accent)]" style={{ width: `${Math.max(2, percent)}%` }} />
      </div>
      <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">
        {run.done
          ? "Everything imported. Refreshing the app..."
          : `Importing ${run.countsLine}. This can take a couple of minutes for a large workspace. Please keep this window open until it finishes.`}
      </p>
    </Dialog>
  );
}

function QifExportPanel() {
  const [running, setRunning] = useState(false);
  const ref = useRef(false);
  const writeQif = useExportQif();
  const exportQif = async () => {
    if (ref.current) return;
    ref.current = true;
    setRunning(true);
    try {
      const path = await saveFileDialog({ defaultPath: `Quillora-export-${localDateStamp()}.qif`, filters: [{ name: "QIF", extensions: ["qif"] }] });
      if (!path) return;
      const s = await writeQif.mutateAsync(path);
      showToast("QIF exported", `${countOf(s.accounts, "account")}, ${countOf(s.transactions + s.investmentTransactions, "transaction")}`, "success");
    } catch (err) {
      console.error(err);
      showToast("Export failed", errorMessage(err), "error");
    } finally {
      ref.current = false;
      setRunning(false);
    }
  };
  return (
    <Panel title="Export" testId="qif-export-panel">
      <p className="mb-3 text-[13px] text-[var(--qv-text-secondary)]">
        Export your entire file as a QIF that Quicken and other finance apps can import: accounts, transactions, categories, and investment history.
      </p>
      <Button variant="secondary" disabled={running} onClick={() => void exportQif()}>
        {running && <Loader2 size={14} className="animate-spin" aria-hidden />}
        Export to QIF
      </Button>
    </Panel>
  );
}
