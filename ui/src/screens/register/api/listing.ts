// The transactions' keys and the register's listing query, on their own so a page can send the
// first read (the sidebar's prefetch) before the register's module has loaded.
import { infiniteQueryOptions } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import { PAGE_SIZE } from "../registerLogic";
import type { TransactionFilter, TransactionPage } from "../types";

export const transactionKeys = {
  /** Every register listing. */
  listings: () => [keyRoots.transactions] as const,
  listing: (filter: TransactionFilter) => [keyRoots.transactions, filter] as const,
  detail: (id: number) => [keyRoots.transaction, id] as const,
  splits: (id: number) => [keyRoots.splits, id] as const,
};

/** The register's listing query: one 500-row page per request, in the filter's order. */
export function listingOptions(filter: TransactionFilter) {
  return infiniteQueryOptions({
    queryKey: transactionKeys.listing(filter),
    queryFn: ({ pageParam }) => invoke("list_transactions", { filter: { ...filter, limit: PAGE_SIZE, offset: pageParam } }),
    initialPageParam: 0,
    getNextPageParam: (last: TransactionPage, _all, lastParam: number) => (last.transactions.length === PAGE_SIZE ? lastParam + PAGE_SIZE : undefined),
    // Pages are replaced whole; comparing 500 rows deep on every fetch costs more than it saves.
    structuralSharing: false,
  });
}
