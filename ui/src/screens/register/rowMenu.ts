// The entries of a register row's context menu, from what the row allows.
import type { ContextMenuItem } from "../../components/pickers";
import type { rowFlags } from "./registerLogic";
import type { Transaction } from "./types";

export interface RowMenuActions {
  /** The row actions running just now, whose entries are disabled. */
  busy: { unlink: boolean; duplicate: boolean; status: boolean };
  edit: () => void;
  editSplits: () => void;
  unlink: () => void;
  duplicate: () => void;
  toggleStatus: () => void;
  recordAsTrade: () => void;
  remove: () => void;
}

export function rowMenuItems(f: ReturnType<typeof rowFlags>, row: Transaction, a: RowMenuActions): ContextMenuItem[] {
  const items: ContextMenuItem[] = [];
  items.push({ label: "Edit", action: a.edit });
  if (f.canEditSplits) items.push({ label: "Edit splits…", action: a.editSplits });
  if (f.isTransfer) items.push({ label: "Remove transfer link…", action: a.unlink, disabled: a.busy.unlink });
  if (f.canDuplicate) items.push({ label: "Duplicate", action: a.duplicate, disabled: a.busy.duplicate });
  items.push({ label: row.status === "cleared" ? "Mark uncleared" : "Mark cleared", action: a.toggleStatus, disabled: a.busy.status });
  if (f.canRecordAsTrade) items.push({ label: "Record as investment trade…", action: a.recordAsTrade });
  if (f.isLinkedTrade) items.push({ label: "Recorded as investment trade ✓", action: () => undefined, disabled: true });
  items.push({ separator: true });
  items.push({ label: "Delete", action: a.remove, danger: true });
  return items;
}
