// The savings goals: their list and the writes that change it.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import type { MutationCallbacks } from "../../../api/mutation";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import type { NewSavingsGoal, SavingsGoal, UpdateSavingsGoal } from "../../../types/commands";

export const savingsGoalKeys = {
  list: () => [keyRoots.savingsGoals] as const,
};

export const savingsGoalsOptions = queryOptions({
  queryKey: savingsGoalKeys.list(),
  queryFn: () => invoke("list_savings_goals"),
});

export function useSavingsGoals() {
  return useQuery(savingsGoalsOptions);
}

/** Creates a goal, or updates one; settles once the list has been read again. */
export function useSaveSavingsGoal() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: { create: NewSavingsGoal } | { update: UpdateSavingsGoal }) =>
      "update" in input ? invoke("update_savings_goal", { input: input.update }) : invoke("create_savings_goal", { input: input.create }),
    onSuccess: () => qc.invalidateQueries({ queryKey: savingsGoalKeys.list() }),
  });
}

export function useDeleteSavingsGoal({ onError }: MutationCallbacks<null, SavingsGoal> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (g: SavingsGoal) => invoke("delete_savings_goal", { id: g.id }),
    onSuccess: () => void qc.invalidateQueries({ queryKey: savingsGoalKeys.list() }),
    onError,
  });
}
