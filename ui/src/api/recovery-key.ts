// The recovery key: generating one, confirming it was saved, and dismissing the nudge. The
// app status carries the key's state, so the last two read it again.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { appStatusKeys } from "./app-status";
import { invoke } from "../lib/command-client";

/** A new key; `password` is needed only when it replaces one. */
export function useGenerateRecoveryKey() {
  return useMutation({
    mutationFn: (password: string | null) => invoke("generate_recovery_key", { password }),
  });
}

export function useAcknowledgeRecoveryKey() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("acknowledge_recovery_key"),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: appStatusKeys.status() });
    },
  });
}

/** Whether it worked or not, the status tells. */
export function useDismissRecoveryKeyNudge() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("dismiss_recovery_key_nudge"),
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: appStatusKeys.status() });
    },
  });
}
