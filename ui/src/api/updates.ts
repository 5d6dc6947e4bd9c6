// The program's own updates as mutations: a manual check and an install. Neither touches the
// ledger, so neither refreshes a query.
import { useMutation } from "@tanstack/react-query";
import { checkForUpdate, type UpdateCheck } from "../lib/updates";

export type AvailableUpdate = Extract<UpdateCheck, { available: true }>;

export function useCheckForUpdate() {
  return useMutation({ mutationFn: () => checkForUpdate() });
}

export function useInstallUpdate() {
  return useMutation({ mutationFn: (update: AvailableUpdate) => update.downloadAndInstall() });
}
