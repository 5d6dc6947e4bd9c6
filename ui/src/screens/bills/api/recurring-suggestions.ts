// The recurring charges found in the register, offered as new bills; read afresh every time
// the dialog opens.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const recurringSuggestionKeys = {
  list: () => [keyRoots.recurringCandidates] as const,
};

export const recurringSuggestionsOptions = queryOptions({
  queryKey: recurringSuggestionKeys.list(),
  queryFn: () => invoke("detect_recurring_charges"),
  staleTime: 0,
  gcTime: 0,
});

export function useRecurringSuggestions() {
  return useQuery(recurringSuggestionsOptions);
}

export function useDismissRecurringSuggestion() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ accountId, payee }: { accountId: number; payee: string }) => invoke("dismiss_recurring_suggestion", { accountId, payee }),
    onSuccess: () => void qc.invalidateQueries({ queryKey: recurringSuggestionKeys.list() }),
  });
}
