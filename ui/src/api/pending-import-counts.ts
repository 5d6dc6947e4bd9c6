// The downloaded transactions waiting for review: each account's list (the register's pane) and
// the count per account the sidebar shows. Both refresh after every transaction write.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { keyRoots } from "./query-keys";

export const pendingImportKeys = {
  forAccount: (accountId: number) => [keyRoots.pendingImports, accountId] as const,
  counts: () => [keyRoots.pendingImportCounts] as const,
};

export const pendingImportCountsOptions = queryOptions({
  queryKey: pendingImportKeys.counts(),
  queryFn: async () => (await invoke("list_pending_import_counts")) ?? [],
});

export const usePendingImportCounts = () => useQuery(pendingImportCountsOptions);
