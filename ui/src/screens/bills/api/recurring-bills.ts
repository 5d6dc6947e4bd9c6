// The recurring bills: their list and the writes that change them. A bill's change moves the
// forecasts and the upcoming lists, so each write refreshes what transactions refresh.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import type { MutationCallbacks } from "../../../api/mutation";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import type { NewRecurringBill, RecurringBill, UpdateRecurringBill } from "../../../types/commands";

export const recurringBillKeys = {
  list: () => [keyRoots.recurringBills] as const,
};

export const recurringBillsOptions = queryOptions({
  queryKey: recurringBillKeys.list(),
  queryFn: () => invoke("list_recurring_bills", { accountId: null }),
});

/** Creates a bill, or updates the given fields of one. */
export function useSaveRecurringBill() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: { create: NewRecurringBill } | { update: UpdateRecurringBill }) =>
      "update" in input ? invoke("update_recurring_bill", { input: input.update }) : invoke("create_recurring_bill", { input: input.create }),
    onSuccess: () => void refreshAfterTransactionChange(qc),
  });
}

export function useDeleteRecurringBill({ onError }: MutationCallbacks<null, RecurringBill> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (b: RecurringBill) => invoke("delete_recurring_bill", { id: b.id }),
    onSuccess: () => void refreshAfterTransactionChange(qc),
    onError,
  });
}
