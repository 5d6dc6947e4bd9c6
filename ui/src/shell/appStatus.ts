import { useQuery } from "@tanstack/react-query";
import { api } from "../lib/command-client";

export type RecoveryKeyState = "unset" | "dismissed" | "generated";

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

/** The status the root last accepted (it writes the cache), refreshed on invalidation. */
export function useAppStatus() {
  return useQuery({
    queryKey: ["app_status"],
    queryFn: async () => (await api.getAppStatus()) as AppStatus,
  });
}
