// The pane's decisions on its rows and the state they keep: one decision runs at a time, the
// focus moves to the row that slides into a decided row's place, and the bulk actions say what
// they are doing while they run.
import { useCallback, useMemo, useRef, useState, type RefObject } from "react";
import type { PendingImport } from "../../../types/commands";
import { usePendingActions } from "../api/pending-imports";
import { canSave, paneCounts, savePlan, type EditDraft } from "./pendingLogic";

export type Bulk = "accept" | "new";

export function usePendingDecisions(accountId: number, rows: PendingImport[], paneRef: RefObject<HTMLElement | null>, onEmptied: (() => void) | undefined) {
  const actions = usePendingActions(accountId);
  const counts = useMemo(() => paneCounts(rows), [rows]);
  const [editingId, setEditingId] = useState<number | null>(null);
  const [manualRow, setManualRow] = useState<PendingImport | null>(null);
  const [deleteRow, setDeleteRow] = useState<PendingImport | null>(null);
  const [bulkAsk, setBulkAsk] = useState<Bulk | null>(null);
  const [busy, setBusy] = useState(false);
  const [bulkRun, setBulkRun] = useState<{ kind: Bulk; n: number } | null>(null);
  const bulkBusy = bulkRun !== null;
  const [saving, setSaving] = useState(false);
  const [categoryBusy, setCategoryBusy] = useState(0);
  // Held before the first await, so a second press in the same frame does nothing.
  const busyRef = useRef(false);
  const rowsBusy = busy || bulkBusy || categoryBusy > 0;

  /** Runs one decision at a time; the action buttons of every row wait for it. */
  const run = useCallback(async (work: () => Promise<boolean>): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      return await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, []);

  // Where focus goes once a decided row has left: the row that slid into its place.
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const decide = useCallback(
    async (row: PendingImport, work: () => Promise<boolean>) => {
      const at = rows.findIndex((r) => r.importedId === row.importedId);
      const hadFocus = paneRef.current?.contains(document.activeElement) ?? false;
      const ok = await run(work);
      if (ok && hadFocus) {
        if (rows.length === 1) onEmptied?.();
        else setFocusIndex(Math.max(0, at));
      }
      return ok;
    },
    [rows, run, onEmptied, paneRef],
  );

  const accept = useCallback((row: PendingImport) => row.autoMatch && void decide(row, () => actions.acceptMatch(row.importedId, row.autoMatch!.localId)), [actions, decide]);
  const addNew = useCallback((row: PendingImport) => void decide(row, () => actions.acceptAsNew(row.importedId)), [actions, decide]);
  // The picker stays usable while a decision runs, so a category change is never refused.
  const setCategory = useCallback(
    (row: PendingImport, id: number | null) => {
      setCategoryBusy((n) => n + 1);
      void actions.setCategory(row.importedId, id).finally(() => setCategoryBusy((n) => n - 1));
    },
    [actions],
  );

  const save = useCallback(
    async (row: PendingImport, draft: EditDraft, addAfter: boolean) => {
      if (!canSave(draft) || saving) return;
      const plan = savePlan(row, draft);
      setSaving(true);
      const ok = await run(async () => {
        if (plan.date !== null && !(await actions.changeDate(row.importedId, plan.date))) return false;
        if (plan.rename && !(await actions.renamePayee(row.importedId, plan.rename.newPayee, plan.rename.newMemo))) return false;
        return true;
      });
      setSaving(false);
      if (!ok) return;
      setEditingId(null);
      if (addAfter) addNew(row);
      else setFocusIndex(rows.findIndex((r) => r.importedId === row.importedId));
    },
    [actions, addNew, run, rows, saving],
  );

  const runBulk = async (kind: Bulk) => {
    setBulkAsk(null);
    if (bulkBusy) return;
    setBulkRun({ kind, n: kind === "accept" ? counts.m : counts.n });
    await (kind === "accept" ? actions.acceptAllMatches() : actions.acceptAllNew());
    setBulkRun(null);
  };

  const confirmDelete = async () => {
    const row = deleteRow;
    setDeleteRow(null);
    if (row) await decide(row, () => actions.deleteImported(row.importedId));
  };

  return {
    actions,
    counts,
    editingId,
    setEditingId,
    manualRow,
    setManualRow,
    deleteRow,
    setDeleteRow,
    bulkAsk,
    setBulkAsk,
    bulkRun,
    saving,
    rowsBusy,
    focusIndex,
    setFocusIndex,
    accept,
    addNew,
    setCategory,
    save,
    runBulk,
    confirmDelete,
  };
}
