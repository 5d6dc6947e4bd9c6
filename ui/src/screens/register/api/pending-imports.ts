// The pane's reads and decisions. A decided row leaves the cached list at once; the derived
// views refresh once after a quick series of decisions (light), a bulk decision refreshes
// everything (full). A failure is logged and toasted, and leaves the list as it was.
import { queryOptions, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { invoke } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import { showToast } from "../../../lib/toast";
import type { AutoMatchSummary } from "../../../types/commands";
import { pendingImportKeys } from "../../../api/pending-import-counts";
import { keyRoots } from "../../../api/query-keys";
import { editPendingImport, removePendingImport, removeRows, setRowsStatus } from "../cache";
import { acceptAllToast, addAllToast } from "../pending/pendingLogic";
import { reportActionFailure } from "../shared";

export const manualMatchKeys = {
  candidates: (importedId: number) => [keyRoots.manualMatchCandidates, importedId] as const,
};

export const pendingImportsOptions = (accountId: number) =>
  queryOptions({
    queryKey: pendingImportKeys.forAccount(accountId),
    queryFn: () => invoke("list_pending_imports", { accountId }),
    // The list is replaced whole after each decision; comparing thousands of rows deep on every
    // refetch would cost more than it saves.
    structuralSharing: false,
  });

export const manualCandidatesOptions = (importedId: number) =>
  queryOptions({ queryKey: manualMatchKeys.candidates(importedId), queryFn: () => invoke("list_manual_match_candidates", { importedId }) });

/** Runs `work`; a failure is reported as "{action} failed" and answers false. */
async function attempt(action: string, work: () => Promise<unknown>, onError?: (e: unknown) => void): Promise<boolean> {
  try {
    await work();
    return true;
  } catch (e) {
    reportActionFailure(action, e);
    onError?.(e);
    return false;
  }
}

export interface PendingActions {
  /** `action` names the failure ("Accept match" or "Manual match"); `onError` also sees it. */
  acceptMatch: (importedId: number, localId: number, action?: string, onError?: (e: unknown) => void) => Promise<boolean>;
  acceptAsNew: (importedId: number) => Promise<boolean>;
  deleteImported: (importedId: number) => Promise<boolean>;
  setCategory: (importedId: number, categoryId: number | null) => Promise<boolean>;
  renamePayee: (importedId: number, newPayee: string, newMemo: string | null) => Promise<boolean>;
  changeDate: (importedId: number, date: string) => Promise<boolean>;
  acceptAllMatches: () => Promise<boolean>;
  acceptAllNew: () => Promise<boolean>;
}

function pendingActions(qc: QueryClient, accountId: number): PendingActions {
  const light = () => void refreshAfterTransactionChange(qc, { accountId, coalesceHeavy: true });
  const full = () => void refreshAfterTransactionChange(qc, { accountId });
  const toast = (t: { title: string; detail: string; kind: "success" | "info" }) => showToast(t.title, t.detail, t.kind);
  return {
    acceptMatch: (importedId, localId, action = "Accept match", onError) =>
      attempt(
        action,
        async () => {
          await invoke("accept_match", { importedId, localId });
          await removePendingImport(qc, accountId, importedId);
          removeRows(qc, [importedId]);
          setRowsStatus(qc, [localId], "cleared");
          light();
        },
        onError,
      ),
    acceptAsNew: (importedId) =>
      attempt("Add as new", async () => {
        await invoke("accept_as_new", { importedId });
        await removePendingImport(qc, accountId, importedId);
        light();
      }),
    deleteImported: (importedId) =>
      attempt("Delete", async () => {
        await invoke("delete_imported", { importedId });
        await removePendingImport(qc, accountId, importedId);
        removeRows(qc, [importedId]);
        light();
      }),
    setCategory: (importedId, categoryId) =>
      attempt("Set category", async () => {
        await invoke("update_imported_category", { importedId, categoryId });
        editPendingImport(qc, accountId, importedId, (p) => ({ ...p, categoryId }));
        light();
      }),
    renamePayee: (importedId, newPayee, newMemo) =>
      attempt("Rename payee", async () => {
        await invoke("update_imported_payee", { importedId, newPayee, newMemo });
        editPendingImport(qc, accountId, importedId, (p) => ({ ...p, payee: newPayee, memo: newMemo }));
        light();
      }),
    changeDate: (importedId, date) =>
      attempt("Change date", async () => {
        await invoke("update_imported_date", { importedId, date });
        editPendingImport(qc, accountId, importedId, (p) => ({ ...p, date }));
        light();
      }),
    acceptAllMatches: () =>
      attempt("Accept all", async () => {
        const r: AutoMatchSummary = await invoke("accept_all_matches", { accountId });
        toast(acceptAllToast(r));
        full();
      }),
    acceptAllNew: () =>
      attempt("Add all as new", async () => {
        const r: AutoMatchSummary = await invoke("accept_all_new", { accountId });
        toast(addAllToast(r));
        full();
      }),
  };
}

export function usePendingActions(accountId: number): PendingActions {
  const qc = useQueryClient();
  return useMemo(() => pendingActions(qc, accountId), [qc, accountId]);
}
