// Edits of every cached register listing after a confirmed write.
import type { InfiniteData, QueryClient } from "@tanstack/react-query";
import type { PendingImport } from "../../types/commands";
import { pendingImportKeys } from "../../api/pending-import-counts";
import { transactionKeys } from "./api/listing";
import type { Transaction, TransactionPage } from "./types";

type Listing = InfiniteData<TransactionPage, number>;

function eachListing(client: QueryClient, edit: (data: Listing) => Listing | undefined): void {
  for (const q of client.getQueryCache().findAll({ queryKey: transactionKeys.listings() })) {
    const data = q.state.data as Listing | undefined;
    if (!data || !Array.isArray(data.pages)) continue;
    const next = edit(data);
    if (next && next !== data) client.setQueryData(q.queryKey, next);
  }
}

export function replaceRow(client: QueryClient, row: Transaction): void {
  eachListing(client, (data) => {
    let hit = false;
    const pages = data.pages.map((p) => {
      if (!p.transactions.some((t) => t.id === row.id)) return p;
      hit = true;
      return { ...p, transactions: p.transactions.map((t) => (t.id === row.id ? row : t)) };
    });
    return hit ? { ...data, pages } : data;
  });
}

export function removeRows(client: QueryClient, ids: readonly number[]): void {
  const gone = new Set(ids);
  eachListing(client, (data) => {
    let hit = false;
    const pages = data.pages.map((p) => {
      const kept = p.transactions.filter((t) => !gone.has(t.id));
      const dropped = p.transactions.length - kept.length;
      if (dropped === 0) return p;
      hit = true;
      return { ...p, transactions: kept, totalCount: Math.max(0, p.totalCount - dropped) };
    });
    return hit ? { ...data, pages } : data;
  });
}

export function setRowsStatus(client: QueryClient, ids: readonly number[], status: string): void {
  const set = new Set(ids);
  eachListing(client, (data) => {
    let hit = false;
    const pages = data.pages.map((p) => {
      if (!p.transactions.some((t) => set.has(t.id))) return p;
      hit = true;
      return { ...p, transactions: p.transactions.map((t) => (set.has(t.id) ? { ...t, status } : t)) };
    });
    return hit ? { ...data, pages } : data;
  });
}

/**
 * Drops a decided import from the account's pending list at once; a fetch still running would
 * put it back, so it is cancelled first.
 */
export async function removePendingImport(client: QueryClient, accountId: number, importedId: number): Promise<void> {
  const key = pendingImportKeys.forAccount(accountId);
  await client.cancelQueries({ queryKey: key, exact: true });
  client.setQueryData<PendingImport[]>(key, (list) => list?.filter((p) => p.importedId !== importedId));
}

/** Applies a confirmed edit to one import of the account's pending list. */
export function editPendingImport(client: QueryClient, accountId: number, importedId: number, edit: (p: PendingImport) => PendingImport): void {
  client.setQueryData<PendingImport[]>(pendingImportKeys.forAccount(accountId), (list) => list?.map((p) => (p.importedId === importedId ? edit(p) : p)));
}
