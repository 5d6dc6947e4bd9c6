// The account groups: their query, and the writes that change them. A group's change also
// refreshes the account list, which carries each account's group.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { AccountGroup } from "../types/commands";
import { ACCOUNTS_KEY } from "./accounts";

export type { AccountGroup };

export const GROUPS_KEY = ["account-groups"] as const;

export const accountGroupsQueryOptions = queryOptions({
  queryKey: GROUPS_KEY,
  queryFn: () => invoke("list_account_groups"),
});

export function useAccountGroups() {
  return useQuery(accountGroupsQueryOptions);
}

function refetchGroupsAndAccounts(qc: QueryClient) {
  void qc.invalidateQueries({ queryKey: GROUPS_KEY, refetchType: "all" });
  void qc.invalidateQueries({ queryKey: ACCOUNTS_KEY, refetchType: "all" });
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
      await qc.cancelQueries({ queryKey: GROUPS_KEY });
      qc.setQueryData(GROUPS_KEY, order);
    },
    onSettled: () => refetchGroupsAndAccounts(qc),
  });
}
