// The bank connections, listed whole by the bank screen and the reports and per account by the
// investment screens, and the bank screen's writes: OFX connections, syncs, the SimpleFIN claim
// and its mapping, re-linking, and the automatic sync after unlock.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import type { NewBankConnection, SimpleFinMapping, UpdateBankConnection } from "../types/commands";
import { accountGroupKeys } from "./account-groups";
import { accountKeys } from "./accounts";
import { appStatusKeys } from "./app-status";
import type { MutationCallbacks } from "./mutation";
import { keyRoots } from "./query-keys";

export const bankConnectionKeys = {
  all: () => [keyRoots.bankConnections] as const,
  forAccount: (accountId: number) => [keyRoots.bankConnections, accountId] as const,
};

/** Every connection. */
export const bankConnectionsOptions = queryOptions({
  queryKey: bankConnectionKeys.all(),
  queryFn: async () => (await invoke("list_bank_connections", { accountId: null })) ?? [],
});

/** The connections of one account. */
export const accountConnectionsOptions = (accountId: number) =>
  queryOptions({
    queryKey: bankConnectionKeys.forAccount(accountId),
    queryFn: async () => ((await invoke("list_bank_connections", { accountId })) ?? []) as unknown[],
  });

const useRefetchConnections = () => {
  const qc = useQueryClient();
  return () => void qc.invalidateQueries({ queryKey: bankConnectionKeys.all() });
};

/** Downloads one connection's new transactions; the list refreshes whether or not it worked. */
export function useSyncBankConnection() {
  const qc = useQueryClient();
  const refetch = useRefetchConnections();
  return useMutation({
    mutationFn: (connectionId: number) => invoke("sync_bank_connection", { connectionId }),
    onSuccess: () => {
      refetch();
      void refreshAfterTransactionChange(qc);
    },
    onError: refetch,
  });
}

/** Creates an OFX connection; answers its id. */
export function useCreateBankConnection() {
  const refetch = useRefetchConnections();
  return useMutation({ mutationFn: (payload: NewBankConnection) => invoke("create_bank_connection", { payload }), onSuccess: refetch });
}

export function useUpdateBankConnection() {
  const refetch = useRefetchConnections();
  return useMutation({ mutationFn: (payload: UpdateBankConnection) => invoke("update_bank_connection", { payload }), onSuccess: refetch });
}

export function useDeleteBankConnection({ onError }: MutationCallbacks<null, number> = {}) {
  const refetch = useRefetchConnections();
  return useMutation({
    mutationFn: (id: number) => invoke("delete_bank_connection", { id }),
    onSuccess: refetch,
    onError,
  });
}

export function useRelinkSimplefin() {
  const refetch = useRefetchConnections();
  return useMutation({
    mutationFn: ({ connectionIds, setupToken }: { connectionIds: readonly number[]; setupToken: string }) =>
      invoke("relink_simplefin_connections", { connectionIds: [...connectionIds], setupToken }),
    onSuccess: refetch,
  });
}

/** Trades a setup token for the accounts SimpleFIN shares, held in a session until saved or cancelled. */
export const useClaimSimplefin = () => useMutation({ mutationFn: (setupToken: string) => invoke("claim_simplefin_token", { setupToken }) });

/** Saves a claim's mapping; it can create accounts, so the account lists refresh too. */
export function useSaveSimplefinConnections() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ sessionId, mappings }: { sessionId: string; mappings: SimpleFinMapping[] }) => invoke("save_simplefin_connections", { sessionId, mappings }),
    onSuccess: () => {
      for (const key of [bankConnectionKeys.all(), accountKeys.list(), accountGroupKeys.list()]) void qc.invalidateQueries({ queryKey: key });
    },
  });
}

/** Drops a claim that was not saved; a failure is ignored, the session expires anyway. */
export const cancelSimplefinSession = (sessionId: string) => invoke("cancel_simplefin_session", { sessionId }).catch(() => undefined);

export function useSetAutoSync({ onError }: MutationCallbacks<null, boolean> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (on: boolean) => invoke("update_auto_sync_settings", { enabled: on }),
    onSuccess: () => void qc.invalidateQueries({ queryKey: appStatusKeys.status() }),
    onError,
  });
}
