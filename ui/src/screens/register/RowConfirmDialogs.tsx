// The register's questions before a change that cannot be undone from the screen: deleting a
// row or the selected rows, and removing a transfer's link.
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { plural } from "../../lib/format";
import { deleteMessage, unlinkMessage } from "./registerLogic";
import type { Transaction } from "./types";

export interface RowConfirmDialogsProps {
  deleteTarget: Transaction | null;
  unlinkTarget: Transaction | null;
  /** The selection about to be deleted, while that is asked. */
  bulkDelete: { count: number; hasTransfer: boolean } | null;
  onDelete: () => void;
  onUnlink: () => void;
  onBulkDelete: () => void;
  onCancelDelete: () => void;
  onCancelUnlink: () => void;
  onCancelBulkDelete: () => void;
}

export function RowConfirmDialogs(p: RowConfirmDialogsProps) {
  const count = p.bulkDelete?.count ?? 0;
  return (
    <>
      <ConfirmDialog
        open={p.deleteTarget !== null}
        title="Delete transaction?"
        message={p.deleteTarget ? deleteMessage(p.deleteTarget) : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={p.onDelete}
        onCancel={p.onCancelDelete}
      />
      <ConfirmDialog
        open={p.unlinkTarget !== null}
        title="Remove transfer link?"
        message={p.unlinkTarget ? unlinkMessage(p.unlinkTarget) : ""}
        confirmLabel="Remove link"
        onConfirm={p.onUnlink}
        onCancel={p.onCancelUnlink}
      />
      <ConfirmDialog
        open={p.bulkDelete !== null}
        title={`Delete ${count} ${plural(count, "transaction", "transactions")}?`}
        message={`The selected transactions will be permanently deleted. This cannot be undone.${p.bulkDelete?.hasTransfer ? " Selections that are part of a transfer delete both sides." : ""}`}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={p.onBulkDelete}
        onCancel={p.onCancelBulkDelete}
      />
    </>
  );
}
