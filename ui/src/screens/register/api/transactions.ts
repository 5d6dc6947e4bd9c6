// The register's writes as mutations. Each edits the cached listings it changes, then
// refreshes the views that follow from it: the one account's, or every account's when the
// write reaches another one (a transfer, a split leg).
import { queryOptions, useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import { removeRows, replaceRow, setRowsStatus } from "../cache";
import { isTransfer, touchesOtherAccounts } from "../form";
import type { NewSplit, NewTransaction, Transaction, TransactionFilter, UpdateTransaction } from "../types";
import { transactionKeys } from "./listing";

/** One transaction as stored, for the split editor. */
export const transactionOptions = (id: number) => queryOptions({ queryKey: transactionKeys.detail(id), queryFn: () => invoke("get_transaction", { id }) });

/** A split transaction's lines. */
export const splitsOptions = (id: number) =>
  queryOptions({ queryKey: transactionKeys.splits(id), queryFn: () => invoke("get_transaction_splits", { transactionId: id }) });

/** The lines once, outside the cache (a row's tip, a duplicate's copy). */
export const fetchSplits = (transactionId: number) => invoke("get_transaction_splits", { transactionId });

/** A page of the register from the backend: `limit` rows of `filter` after the row `afterId`. */
export const fetchRegisterPage = (part: TransactionFilter, afterId: number | null, limit: number) =>
  invoke("list_transactions", { filter: { ...part, limit, offset: null }, cursor: { afterId } });

/** Makes `row` a transfer to `targetAccountId`, after saving the edit made with it (`preliminary`). */
export async function runConvert(
  row: Transaction,
  targetAccountId: number,
  preliminary: UpdateTransaction | null,
): Promise<{ row: Transaction | null; error: unknown; preliminaryDone: boolean }> {
  let preliminaryDone = false;
  try {
    if (preliminary) {
      await invoke("update_transaction", { input: preliminary });
      preliminaryDone = true;
    }
    const out = await invoke("convert_to_transfer", { transactionId: row.id, targetAccountId });
    return { row: out, error: null, preliminaryDone };
  } catch (e) {
    return { row: null, error: e, preliminaryDone };
  }
}

function refresh(qc: QueryClient, accountId: number, touchesOthers: boolean) {
  void refreshAfterTransactionChange(qc, touchesOthers ? {} : { accountId });
}

export function useSetTransactionStatus(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, status }: { id: number; status: string }) => invoke("set_transaction_status", { id, status }),
    onSuccess: (_row, { id, status }) => {
      setRowsStatus(qc, [id], status);
      refresh(qc, accountId, false);
    },
  });
}

export function useBulkSetStatus(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ ids, status }: { ids: number[]; status: string }) => invoke("bulk_set_status", { ids, status }),
    onSuccess: (_count, { ids, status }) => {
      setRowsStatus(qc, ids, status);
      refresh(qc, accountId, false);
    },
  });
}

/** Turns a transfer back into a plain transaction; its mirror in the other account goes. */
export function useUnconvertTransfer(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (row: Transaction) => invoke("unconvert_transfer", { transactionId: row.id }),
    onSuccess: (out, row) => {
      if (row.transferTransactionId !== null) removeRows(qc, [row.transferTransactionId]);
      replaceRow(qc, out);
      refresh(qc, accountId, true);
    },
  });
}

/** Deletes one transaction; `touchesOthers` when its removal changes another account's rows. */
export function useDeleteTransaction(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id }: { id: number; touchesOthers: boolean }) => invoke("delete_transaction", { id }),
    onSuccess: (_out, { id, touchesOthers }) => {
      removeRows(qc, [id]);
      refresh(qc, accountId, touchesOthers);
    },
  });
}

/** Deletes each of `ids` on its own; answers the ones deleted and the failures, in order. */
export function useDeleteTransactions(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ ids }: { ids: number[]; touchesOthers: boolean }) => {
      const results = await Promise.allSettled(ids.map((id) => invoke("delete_transaction", { id })));
      const deleted = ids.filter((_, i) => results[i].status === "fulfilled");
      const failed = results.filter((r): r is PromiseRejectedResult => r.status === "rejected").map((r) => r.reason as unknown);
      return { deleted, failed };
    },
    onSuccess: ({ deleted }, { touchesOthers }) => {
      removeRows(qc, deleted);
      refresh(qc, accountId, touchesOthers);
    },
  });
}

export function useCreateTransaction(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: NewTransaction) => invoke("create_transaction", { input }),
    onSuccess: (_row, input) => refresh(qc, accountId, touchesOtherAccounts(input)),
  });
}

/** Saves an edit; a transfer or a split transaction also changes the other accounts' rows. */
export function useUpdateTransaction(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: UpdateTransaction) => invoke("update_transaction", { input }),
    onSuccess: (out) => {
      replaceRow(qc, out);
      refresh(qc, accountId, isTransfer(out) || out.hasSplits);
    },
  });
}

/** The number after the account's highest check number; it changes nothing. */
export function useFetchNextCheckNumber(accountId: number) {
  return useMutation({ mutationFn: () => invoke("next_check_number", { accountId }) });
}

export type SplitSave = { kind: "update"; input: UpdateTransaction } | { kind: "splits"; transactionId: number; splits: NewSplit[] };

/**
 * Saves the split editor's lines, through the edit when other fields change with them; answers
 * the saved row when the edit returns one. The editor's own reads come back before it settles.
 */
export function useSaveSplits(transactionId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (change: SplitSave): Promise<Transaction | null> => {
      if (change.kind === "update") return invoke("update_transaction", { input: change.input });
      await invoke("set_transaction_splits", { transactionId: change.transactionId, splits: change.splits });
      return null;
    },
    onSuccess: async () => {
      await Promise.allSettled([
        qc.invalidateQueries({ queryKey: transactionKeys.splits(transactionId) }),
        qc.invalidateQueries({ queryKey: transactionKeys.detail(transactionId) }),
      ]);
    },
  });
}
