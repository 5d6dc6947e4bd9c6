// The recently opened ledger files, listed on the lock screen and in Settings → General.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { RecentFileEntry } from "../types/commands";
import { keyRoots } from "./query-keys";

export type { RecentFileEntry };

export const recentFileKeys = {
  list: () => [keyRoots.recentFiles] as const,
};

export const recentFilesQueryOptions = queryOptions({
  queryKey: recentFileKeys.list(),
  queryFn: () => invoke("list_recent_files"),
});

export function useRecentFiles() {
  return useQuery(recentFilesQueryOptions);
}

/** Forgets one entry; the list is read again, whether or not it worked, before the call settles. */
export function useRemoveRecentFile() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (path: string) => invoke("remove_recent_file", { path }),
    onSettled: () => qc.invalidateQueries({ queryKey: recentFileKeys.list() }),
  });
}
