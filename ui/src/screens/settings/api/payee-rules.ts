// The payee rename rules: the list and its writes. A write edits the cached list with the
// backend's answer (the list can be long) and refreshes what rules re-apply to.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import type { PayeeRule } from "../../../types/commands";

export const payeeRuleKeys = {
  list: () => [keyRoots.payeeRules] as const,
};

export const payeeRulesQueryOptions = queryOptions({
  queryKey: payeeRuleKeys.list(),
  queryFn: () => invoke("list_payee_rules"),
});

export function usePayeeRules() {
  return useQuery(payeeRulesQueryOptions);
}

export interface RuleInput {
  pattern: string;
  canonical: string;
  priority: number;
}

const editList = (qc: QueryClient, edit: (list: PayeeRule[]) => PayeeRule[]) => {
  qc.setQueryData<PayeeRule[]>(payeeRuleKeys.list(), (list) => (list ? edit(list) : list));
  // Pending imports show renamed payees.
  void refreshAfterTransactionChange(qc, { coalesceHeavy: true });
};

export function useSavePayeeRule() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, ...input }: RuleInput & { id: number | null }) =>
      id === null ? invoke("create_payee_rule", input) : invoke("update_payee_rule", { id, ...input }),
    onSuccess: (saved, { id }) =>
      editList(qc, (list) => (id === null ? [...list, saved] : list.map((r) => (r.id === saved.id ? saved : r)))),
  });
}

export function useDeletePayeeRule() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => invoke("delete_payee_rule", { id }),
    onSuccess: (_none, id) => editList(qc, (list) => list.filter((r) => r.id !== id)),
  });
}

/** A clean-up rewrites and removes rules in bulk, so the list is read again. */
export function useCleanupPayeeRules() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("cleanup_payee_rules"),
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: payeeRuleKeys.list(), refetchType: "all" });
      void refreshAfterTransactionChange(qc, { coalesceHeavy: true });
    },
  });
}
