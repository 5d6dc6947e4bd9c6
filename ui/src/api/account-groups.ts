// The account groups: their query, and the writes that change them. A group's change also
// refreshes the account list, which carries each account's group.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import type { AccountGroup, UpdateAccount } from "../types/commands";
import { accountKeys } from "./accounts";
import { keyRoots } from "./query-keys";

export type { AccountGroup };

export const accountGroupKeys = {
  list: () => [keyRoots.accountGroups] as const,
};

export const accountGroupsQueryOptions = queryOptions({
  queryKey: accountGroupKeys.list(),
  queryFn: () => invoke("list_account_groups"),
});

export function useAccountGroups() {
  return useQuery(accountGroupsQueryOptions);
}

function refetchGroupsAndAccounts(qc: QueryClient) {
  void qc.invalidateQueries({ queryKey: accountGroupKeys.list(), refetchType: "all" });
  void qc.invalidateQueries({ queryKey: accountKeys.list(), refetchType: "all" });
}

/** Creates a group (no `id`) or renames one. */
export function useSaveAccountGroup() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, name }: { id: number | null; name: string }) => (id !== null ? invoke("rename_account_group", { id, name }) : invoke("create_account_group", { name })),
    onSuccess: () => refetchGroupsAndAccounts(qc),
  });
}

/** Deletes a group; its accounts become ungrouped. The lists refresh whether or not it worked. */
export function useDeleteAccountGroup() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => invoke("delete_account_group", { id }),
    onSettled: () => refetchGroupsAndAccounts(qc),
  });
}

/** Writes the new order into the cached groups before sending it; both lists refetch after. */
export function useReorderAccountGroups() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (order: AccountGroup[]) => invoke("reorder_account_groups", { groupIds: order.map((g) => g.id) }),
    onMutate: async (order) => {
      await qc.cancelQueries({ queryKey: accountGroupKeys.list() });
      qc.setQueryData(accountGroupKeys.list(), order);
    },
    onSettled: () => refetchGroupsAndAccounts(qc),
  });
}

export interface AccountEdit {
  /** The account's id and the fields that change. */
  input: UpdateAccount;
  /** The new group, when it changes. */
  group?: { groupId: number | null };
}

/** The edit dialog's save: the fields, then the group (so it lives with the groups); the lists refresh whether or not it worked. */
export function useEditAccount() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ input, group }: AccountEdit) => {
      await invoke("update_account", { input });
      if (group) await invoke("set_account_group", { accountId: input.id, groupId: group.groupId });
    },
    // The transaction refresh refetches the account list too.
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: accountGroupKeys.list(), refetchType: "all" });
      void refreshAfterTransactionChange(qc);
    },
  });
}
