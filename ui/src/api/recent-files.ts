// The recently opened ledger files, listed on the lock screen and in Settings → General.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { RecentFileEntry } from "../types/commands";

export type { RecentFileEntry };

export const RECENT_FILES_KEY = ["recent_files"] as const;

export const recentFilesQueryOptions = queryOptions({
  queryKey: RECENT_FILES_KEY,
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
    onSettled: () => qc.invalidateQueries({ queryKey: RECENT_FILES_KEY }),
  });
}
