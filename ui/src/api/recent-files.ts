// The recently opened ledger files, listed on the lock screen and in Settings → General.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "../lib/command-client";

export interface RecentFileEntry {
  path: string;
  lastOpened: string;
  exists: boolean;
  isActive?: boolean;
}

export const RECENT_FILES_KEY = ["recent_files"] as const;

export const recentFilesQueryOptions = queryOptions({
  queryKey: RECENT_FILES_KEY,
  queryFn: async () => ((await api.listRecentFiles()) as RecentFileEntry[]) ?? [],
});

export function useRecentFiles() {
  return useQuery(recentFilesQueryOptions);
}

/** Forgets one entry; the list is read again, whether or not it worked, before the call settles. */
export function useRemoveRecentFile() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (path: string) => api.removeRecentFile(path),
    onSettled: () => qc.invalidateQueries({ queryKey: RECENT_FILES_KEY }),
  });
}
