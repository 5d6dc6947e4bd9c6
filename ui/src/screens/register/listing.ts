// The register's listing query on its own, so a page can send the first read before the
// register's module has loaded.
import { infiniteQueryOptions } from "@tanstack/react-query";
import { invoke } from "../../lib/command-client";
import { PAGE_SIZE } from "./registerLogic";
import type { TransactionFilter, TransactionPage } from "./types";

/** The register's listing query: one 500-row page per request, in the filter's order. */
export function listingOptions(filter: TransactionFilter) {
  return infiniteQueryOptions({
    queryKey: ["transactions", filter],
    queryFn: ({ pageParam }) => invoke("list_transactions", { filter: { ...filter, limit: PAGE_SIZE, offset: pageParam } }),
    initialPageParam: 0,
    getNextPageParam: (last: TransactionPage, _all, lastParam: number) => (last.transactions.length === PAGE_SIZE ? lastParam + PAGE_SIZE : undefined),
    // Pages are replaced whole; comparing 500 rows deep on every fetch costs more than it saves.
    structuralSharing: false,
  });
}
