// The pane's confirmations: deleting one downloaded row, and the two bulk actions.
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { formatMoney } from "../../../lib/format";
import type { PendingImport } from "../../../types/commands";
import { acceptAllMessage, addAllParagraphs, addAllTitle, deleteMessage, type PaneCounts } from "./pendingLogic";
import type { Bulk } from "./usePendingDecisions";

interface PendingConfirmsProps {
  counts: PaneCounts;
  /** The row asked to be deleted, or null. */
  deleteRow: PendingImport | null;
  setDeleteRow: (row: PendingImport | null) => void;
  confirmDelete: () => Promise<void>;
  /** The bulk action asked for, or null. */
  bulkAsk: Bulk | null;
  setBulkAsk: (kind: Bulk | null) => void;
  runBulk: (kind: Bulk) => Promise<void>;
}

export function PendingConfirms({ counts, deleteRow, setDeleteRow, confirmDelete, bulkAsk, setBulkAsk, runBulk }: PendingConfirmsProps) {
  return (
    <>
      <ConfirmDialog
        open={deleteRow !== null}
        title="Delete downloaded transaction?"
        message={deleteRow ? deleteMessage(deleteRow, formatMoney(deleteRow.amount)) : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteRow(null)}
      />
      <ConfirmDialog
        open={bulkAsk === "accept"}
        title="Accept all matches?"
        message={<Paragraphs items={acceptAllMessage(counts).split("\n\n")} />}
        confirmLabel="Accept matches"
        onConfirm={() => void runBulk("accept")}
        onCancel={() => setBulkAsk(null)}
      />
      <ConfirmDialog
        open={bulkAsk === "new"}
        title={addAllTitle(counts.n)}
        message={<Paragraphs items={addAllParagraphs(counts.n)} />}
        confirmLabel="Add as new"
        onConfirm={() => void runBulk("new")}
        onCancel={() => setBulkAsk(null)}
      />
    </>
  );
}

function Paragraphs({ items }: { items: readonly string[] }) {
  return (
    <div className="space-y-2">
      {items.map((t, i) => (
        <p key={i}>{t}</p>
      ))}
    </div>
  );
}
