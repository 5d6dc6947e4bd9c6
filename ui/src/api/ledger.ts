// Opening, switching and locking the ledger. Each of these changes which ledger every other
// query reads, so the caller reloads the status (or starts the screens afresh) in `onDone`;
// the write counts as pending until that has finished.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { recentFileKeys } from "./recent-files";

type Done = () => Promise<void>;

export interface LedgerOpen {
  password: string;
  /** A new ledger at `location` (empty: the suggested place), else the existing one. */
  isNew: boolean;
  location: string;
}

export function useOpenLedger(onDone: Done) {
  return useMutation({
    mutationFn: async ({ password, isNew, location }: LedgerOpen) => {
      if (isNew) {
        const path = location.trim();
        await invoke("initialize_database", { password, path: path === "" ? null : path });
      } else {
        await invoke("unlock_database", { password });
      }
    },
    onSuccess: () => onDone(),
  });
}

export function useRecoveryUnlock(onDone: Done) {
  return useMutation({
    mutationFn: (key: string) => invoke("unlock_with_recovery_key", { recoveryKey: key.trim() }),
    onSuccess: () => onDone(),
  });
}

/** Switches to another ledger file; the recent files are read again whether or not it worked. */
export function useOpenLedgerFile(onDone?: Done) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (path: string) => invoke("open_db_file", { path }),
    onSuccess: () => onDone?.(),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: recentFileKeys.list() });
    },
  });
}

export function useLockLedger(onDone: Done) {
  return useMutation({
    mutationFn: () => invoke("lock_database"),
    onSuccess: () => onDone(),
  });
}

export function useResetPasswordAfterRecovery() {
  return useMutation({ mutationFn: (newPassword: string) => invoke("reset_password_after_recovery", { newPassword }) });
}
