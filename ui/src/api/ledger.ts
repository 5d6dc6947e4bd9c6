// Opening, switching and locking the ledger. Each of these changes which ledger every other
// query reads, so the caller reloads the status (or starts the screens afresh) in `onDone`;
// the write counts as pending until that has finished.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { api } from "../lib/command-client";
import { RECENT_FILES_KEY } from "./recent-files";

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
        await api.initializeDatabase(password, path === "" ? null : path);
      } else {
        await api.unlockDatabase(password);
      }
    },
    onSuccess: () => onDone(),
  });
}

export function useRecoveryUnlock(onDone: Done) {
  return useMutation({
    mutationFn: (key: string) => api.unlockWithRecoveryKey(key.trim()),
    onSuccess: () => onDone(),
  });
}

/** Switches to another ledger file; the recent files are read again whether or not it worked. */
export function useOpenLedgerFile(onDone?: Done) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (path: string) => api.openDbFile(path),
    onSuccess: () => onDone?.(),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: RECENT_FILES_KEY });
    },
  });
}

export function useLockLedger(onDone: Done) {
  return useMutation({
    mutationFn: () => api.lockDatabase(),
    onSuccess: () => onDone(),
  });
}

export function useResetPasswordAfterRecovery() {
  return useMutation({ mutationFn: (newPassword: string) => api.resetPasswordAfterRecovery(newPassword) });
}
