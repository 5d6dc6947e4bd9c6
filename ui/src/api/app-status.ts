import { useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { keyRoots } from "./query-keys";

export type RecoveryKeyState = "unset" | "dismissed" | "generated";

// Kept by hand: the generated record types `recoveryKeyState` as any string; this one names its
// three values.
export interface AppStatus {
  dbExists: boolean;
  dbPath: string | null;
  isUnlocked: boolean;
  suggestedNewDbPath?: string | null;
  recoveryAvailable?: boolean;
  recoveryKeyState?: RecoveryKeyState | null;
  migrationRecoveryError?: string | null;
  migrationActive?: boolean;
  backupDir?: string | null;
  autoBackupEnabled?: boolean;
  backupRetention?: number;
  autoSyncEnabled?: boolean;
}

export const appStatusKeys = {
  status: () => [keyRoots.appStatus] as const,
};

/** The backend's status; its `recoveryKeyState` is one of the three it writes. */
export async function fetchAppStatus(): Promise<AppStatus> {
  return (await invoke("get_app_status")) as AppStatus;
}

/** The status the root last accepted (it writes the cache), refreshed on invalidation. */
export function useAppStatus() {
  const qc = useQueryClient();
  return useQuery({
    queryKey: appStatusKeys.status(),
    queryFn: async () => {
      const s = await fetchAppStatus();
      // While an encryption change runs the status is not to be believed: keep the last one.
      const kept = qc.getQueryData<AppStatus>(appStatusKeys.status());
      return s.migrationActive && kept ? kept : s;
    },
  });
}
