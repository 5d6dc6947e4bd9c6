// The account list and one account: their query keys and options, and the writes that change
// accounts, each refreshing exactly what it changes. Read by the account manager, the sidebar
// and the register.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { Account, NewAccount, UpdateAccount } from "../types/commands";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import { GROUPS_KEY } from "./account-groups";

export type { Account };

export const ACCOUNTS_KEY = ["accounts"] as const;
export const accountKey = (accountId: number) => ["account", accountId] as const;

export const accountsQueryOptions = queryOptions({
  queryKey: ACCOUNTS_KEY,
  queryFn: () => invoke("list_accounts"),
});

export function useAccounts() {
  return useQuery(accountsQueryOptions);
}

/** One account, seeded from the cached account list when there is one. */
export function accountQueryOptions(qc: QueryClient, accountId: number) {
  return queryOptions({
    queryKey: accountKey(accountId),
    queryFn: () => invoke("get_account", { id: accountId }),
    initialData: () => qc.getQueryData<Account[]>(ACCOUNTS_KEY)?.find((a) => a.id === accountId),
    initialDataUpdatedAt: () => qc.getQueryState(ACCOUNTS_KEY)?.dataUpdatedAt,
  });
}

const refetchAccounts = (qc: QueryClient) => qc.invalidateQueries({ queryKey: ACCOUNTS_KEY, refetchType: "all" });

export function useCreateAccount() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: NewAccount) => invoke("create_account", { input }),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: ACCOUNTS_KEY });
    },
  });
}

export interface AccountEdit {
  /** The account's id and the fields that change. */
  input: UpdateAccount;
  /** The new group, when it changes. */
  group?: { groupId: number | null };
}

/** The edit dialog's save: the fields, then the group; the lists refresh whether or not it worked. */
export function useEditAccount() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ input, group }: AccountEdit) => {
      await invoke("update_account", { input });
      if (group) await invoke("set_account_group", { accountId: input.id, groupId: group.groupId });
    },
    // The transaction refresh refetches the account list too.
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: GROUPS_KEY, refetchType: "all" });
      void refreshAfterTransactionChange(qc);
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
      await qc.invalidateQueries({ queryKey: ACCOUNTS_KEY });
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
  await qc.cancelQueries({ queryKey: ACCOUNTS_KEY });
  qc.setQueryData(ACCOUNTS_KEY, order);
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
