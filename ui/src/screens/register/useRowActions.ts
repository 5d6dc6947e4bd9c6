// The register's actions on rows: the cleared mark of one row or of the selection, delete
// (one row or the selection, after asking), removing a transfer link and duplicating; each row
// action keeps its button disabled while it runs, and focus goes to the row that takes the
// place of what was deleted.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorMessage } from "../../lib/command-client";
import { todayIso } from "../../lib/format";
import { runGuarded } from "../../lib/guard";
import { showToast } from "../../lib/toast";
import { fetchSplits, useBulkSetStatus, useCreateTransaction, useDeleteTransaction, useDeleteTransactions, useSetTransactionStatus, useUnconvertTransfer } from "./api/transactions";
import { formAmount, formAmountsOf } from "./form";
import { rowFlags, toggledStatus } from "./registerLogic";
import { logError, reportActionFailure } from "./shared";
import type { NewTransaction, Transaction } from "./types";
import type { FocusTarget } from "./useRowFocusReturn";

export interface RowActionsInput {
  accountId: number;
  rows: readonly Transaction[];
  isInvestment: boolean;
  selected: ReadonlySet<number>;
  setSelected: Dispatch<SetStateAction<Set<number>>>;
  setFocusTarget: (t: FocusTarget) => void;
  /** A row was deleted: its editors close. */
  onDeleted: (id: number) => void;
}

export function useRowActions({ accountId, rows, isInvestment, selected, setSelected, setFocusTarget, onDeleted }: RowActionsInput) {
  const [deleteTarget, setDeleteTarget] = useState<Transaction | null>(null);
  const [unlinkTarget, setUnlinkTarget] = useState<Transaction | null>(null);
  const [bulkDelete, setBulkDelete] = useState(false);
  const [statusBusy, setStatusBusy] = useState<Set<number>>(() => new Set());
  const [dupBusy, setDupBusy] = useState<Set<number>>(() => new Set());
  const [unlinkBusy, setUnlinkBusy] = useState<Set<number>>(() => new Set());
  const setStatusM = useSetTransactionStatus(accountId);
  const bulkStatusM = useBulkSetStatus(accountId);
  const unlinkM = useUnconvertTransfer(accountId);
  const deleteM = useDeleteTransaction(accountId);
  const bulkDeleteM = useDeleteTransactions(accountId);
  const createM = useCreateTransaction(accountId);
  const bulkBusyRef = useRef(false);
  const bulkBusy = bulkStatusM.isPending;

  const withBusy = (setter: Dispatch<SetStateAction<Set<number>>>, id: number, on: boolean) =>
    setter((s) => {
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });

  const setStatusAsync = setStatusM.mutateAsync;
  const statusBusyRef = useRef(statusBusy);
  statusBusyRef.current = statusBusy;
  const toggleStatus = useCallback(
    async (row: Transaction) => {
      if (statusBusyRef.current.has(row.id)) return;
      const status = toggledStatus(row.status);
      withBusy(setStatusBusy, row.id, true);
      await setStatusAsync({ id: row.id, status }).catch((e) => reportActionFailure("Status change", e));
      withBusy(setStatusBusy, row.id, false);
    },
    [setStatusAsync],
  );

  const bulkStatus = async (status: "cleared" | "uncleared") => {
    if (bulkBusy || selected.size === 0) return;
    const ids = [...selected];
    await runGuarded(bulkBusyRef, () => bulkStatusM.mutateAsync({ ids, status }).catch((e) => reportActionFailure("Bulk status change", e)));
    setFocusTarget({ id: rows.find((r) => selected.has(r.id))?.id ?? null });
  };

  const confirmDelete = async () => {
    const row = deleteTarget;
    setDeleteTarget(null);
    if (!row) return;
    try {
      const at = rows.findIndex((r) => r.id === row.id);
      const neighbour = rows[at + 1] ?? rows[at - 1] ?? null;
      await deleteM.mutateAsync({ id: row.id, touchesOthers: rowFlags(row, isInvestment, false).touchesOtherAccounts });
      onDeleted(row.id);
      setFocusTarget({ id: neighbour?.id ?? null });
    } catch (e) {
      reportActionFailure("Delete", e);
    }
  };

  const confirmBulkDelete = async () => {
    setBulkDelete(false);
    const ids = [...selected];
    const byId = new Map(rows.map((r) => [r.id, r]));
    const touches = ids.some((id) => {
      const r = byId.get(id);
      return r ? rowFlags(r, isInvestment, false).touchesOtherAccounts : false;
    });
    const lastAt = Math.max(...ids.map((id) => rows.findIndex((r) => r.id === id)));
    const after = rows.slice(lastAt + 1).find((r) => !selected.has(r.id)) ?? [...rows].reverse().find((r) => !selected.has(r.id));
    const { deleted: ok, failed } = await bulkDeleteM.mutateAsync({ ids, touchesOthers: touches });
    setSelected((s) => new Set([...s].filter((id) => !ok.includes(id))));
    setFocusTarget({ id: after?.id ?? null });
    if (failed.length > 0) {
      const first = errorMessage(failed[0]);
      logError(`Bulk delete: ${failed.length} of ${ids.length} failed: ${first}`);
      showToast(`Deleted ${ok.length} of ${ids.length}`, first, "error");
    }
  };

  const confirmUnlink = async () => {
    const row = unlinkTarget;
    setUnlinkTarget(null);
    if (!row) return;
    withBusy(setUnlinkBusy, row.id, true);
    await unlinkM.mutateAsync(row).catch((e) => reportActionFailure("Remove transfer link", e));
    withBusy(setUnlinkBusy, row.id, false);
  };

  const duplicate = async (row: Transaction) => {
    if (dupBusy.has(row.id)) return;
    withBusy(setDupBusy, row.id, true);
    await duplicateOf(row).catch((e) => reportActionFailure("Duplicate", e));
    withBusy(setDupBusy, row.id, false);
  };

  /** Saves a copy of `row` dated today, with its splits (their transfer legs by account). */
  const duplicateOf = async (row: Transaction) => {
    let splits: NewTransaction["splits"] = null;
    if (row.hasSplits) {
      const stored = await fetchSplits(row.id);
      splits = stored.map((s) => {
        const linked = s.transferTransactionId !== null;
        if (linked && s.transferAccountId === null) {
          logError(
            `Split leg ${s.id} is linked (mirror ${s.transferTransactionId}) but carries no transferAccountId; the duplicate's leg falls back to its stored name`,
          );
        }
        const target = linked ? s.transferAccountId : null;
        return {
          categoryId: s.categoryId,
          amount: s.amount,
          memo: s.memo,
          transferToAccountId: target,
          transferAccountName: target === null ? s.transferAccountName : null,
        };
      });
    }
    const amounts = formAmountsOf(row.amount);
    const input: NewTransaction = {
      accountId,
      date: todayIso(),
      payee: row.payee.trim(),
      memo: row.memo && row.memo.trim() !== "" ? row.memo.trim() : null,
      checkNumber: null,
      categoryId: splits ? null : row.categoryId,
      amount: formAmount(amounts),
      transferToAccountId: null,
      splits: splits && splits.length > 0 ? splits : null,
    };
    await createM.mutateAsync(input);
    showToast("Transaction duplicated");
  };

  return {
    deleteTarget,
    setDeleteTarget,
    unlinkTarget,
    setUnlinkTarget,
    bulkDelete,
    setBulkDelete,
    statusBusy,
    dupBusy,
    unlinkBusy,
    bulkBusy,
    toggleStatus,
    bulkStatus,
    confirmDelete,
    confirmBulkDelete,
    confirmUnlink,
    duplicate,
  };
}
