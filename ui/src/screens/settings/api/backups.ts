// The ledger's backups: the list, a backup made now, the backup folder and the automatic
// backup settings. The folder and the settings live in the app status.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { appStatusKeys } from "../../../api/app-status";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import type { BackupInfo } from "../../../types/commands";

export type { BackupInfo };

export const backupKeys = {
  list: () => [keyRoots.backups] as const,
};

export const backupsQueryOptions = queryOptions({
  queryKey: backupKeys.list(),
  queryFn: () => invoke("list_backups"),
});

export function useBackups() {
  return useQuery(backupsQueryOptions);
}

export function useUpdateAutoBackupSettings() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ enabled, retention }: { enabled: boolean; retention: number }) => invoke("update_auto_backup_settings", { enabled, retention }),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: appStatusKeys.status() });
    },
  });
}

/** A new folder changes where the list is read from. */
export function useSetBackupDir() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (dir: string) => invoke("set_backup_dir", { dir }),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: appStatusKeys.status() });
      void qc.invalidateQueries({ queryKey: backupKeys.list() });
    },
  });
}

export function useCreateBackup() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("create_backup"),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: backupKeys.list() });
    },
  });
}
