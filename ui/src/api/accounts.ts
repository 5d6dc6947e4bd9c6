// The account list and one account: their query keys and options, and the writes that change
// accounts, each refreshing exactly what it changes. Read by the account manager, the sidebar
// and the register.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { Account, NewAccount } from "../types/commands";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import { keyRoots } from "./query-keys";

export type { Account };

export const accountKeys = {
  /** The account list. */
  list: () => [keyRoots.accounts] as const,
  /** Every single-account read. */
  details: () => [keyRoots.account] as const,
  detail: (accountId: number) => [keyRoots.account, accountId] as const,
};

export const accountsQueryOptions = queryOptions({
  queryKey: accountKeys.list(),
  queryFn: () => invoke("list_accounts"),
});

export function useAccounts() {
  return useQuery(accountsQueryOptions);
}

/** One account, seeded from the cached account list when there is one. */
export function accountQueryOptions(qc: QueryClient, accountId: number) {
  return queryOptions({
    queryKey: accountKeys.detail(accountId),
    queryFn: () => invoke("get_account", { id: accountId }),
    initialData: () => qc.getQueryData<Account[]>(accountKeys.list())?.find((a) => a.id === accountId),
    initialDataUpdatedAt: () => qc.getQueryState(accountKeys.list())?.dataUpdatedAt,
  });
}

const refetchAccounts = (qc: QueryClient) => qc.invalidateQueries({ queryKey: accountKeys.list(), refetchType: "all" });

export function useCreateAccount() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: NewAccount) => invoke("create_account", { input }),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: accountKeys.list() });
    },
  });
}

/** Hides or shows an account; the list refreshes whether or not it worked. */
export function useSetAccountActive() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, isActive }: { id: number; isActive: boolean }) => invoke("update_account", { input: { id, isActive } }),
    onSettled: () => {
      void refetchAccounts(qc);
    },
  });
}

export function useDeleteAccount() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => invoke("delete_account", { id }),
    onSuccess: async () => {
      await qc.invalidateQueries({ queryKey: accountKeys.list() });
      void refreshAfterTransactionChange(qc);
    },
  });
}

export function useSetAccountBalance() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ accountId, newBalance }: { accountId: number; newBalance: number }) => invoke("set_account_balance", { accountId, newBalance }),
    onSuccess: (_data, { accountId }) => {
      void refreshAfterTransactionChange(qc, { accountId });
    },
  });
}

/** Writes the new order into the cached list before sending it; the list refetches after. */
async function showOrder(qc: QueryClient, order: Account[]) {
  await qc.cancelQueries({ queryKey: accountKeys.list() });
  qc.setQueryData(accountKeys.list(), order);
}

export function useReorderAccounts() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (order: Account[]) => invoke("reorder_accounts", { accountIds: order.map((a) => a.id) }),
    onMutate: (order) => showOrder(qc, order),
    onSettled: () => {
      void refetchAccounts(qc);
    },
  });
}

export interface AccountMove {
  accountId: number;
  groupId: number | null;
  order: Account[];
}

export function useMoveAccountToGroup() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ accountId, groupId, order }: AccountMove) =>
      invoke("move_account_to_group", { accountId, groupId, accountIds: order.map((a) => a.id) }),
    onMutate: ({ order }) => showOrder(qc, order),
    onSettled: () => {
      void refetchAccounts(qc);
    },
  });
}
