// The budget grid and the writes on budget targets. Every write refreshes every grid, shown or
// not, then the forecasts that count budgeted spending; the writes on several months run side by
// side and answer the first failure once all have settled.
import { queryOptions, useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import { refreshForecastViews } from "../../../lib/queryClient";
import { settleAll } from "../budgetLogic";

export const budgetGridKeys = {
  all: () => [keyRoots.budgetGrid] as const,
  range: (from: string, to: string) => [keyRoots.budgetGrid, from, to] as const,
};

export const budgetGridOptions = (from: string, to: string) =>
  queryOptions({
    queryKey: budgetGridKeys.range(from, to),
    queryFn: () => invoke("budget_vs_actuals", { dateFrom: from, dateTo: to }),
  });

function refreshGrid(qc: QueryClient): void {
  void qc.invalidateQueries({ queryKey: budgetGridKeys.all(), refetchType: "all" }).then(() => refreshForecastViews(qc));
}

/** Sets one category's target in each month, or clears it (`amount` null). */
export function useSetBudgetMonths() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ categoryId, months, amount }: { categoryId: number; months: readonly string[]; amount: number | null }) =>
      settleAll(
        months.map((month) =>
          amount === null ? () => invoke("delete_budget", { categoryId, month }) : () => invoke("set_budget", { input: { categoryId, month, amount } }),
        ),
        () => refreshGrid(qc),
      ),
  });
}

/** Fills each month's targets from the three months before it. */
export function useAutoFillBudgets() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (targets: readonly string[]) =>
      settleAll(
        targets.map((targetMonth) => () => invoke("auto_fill_budgets", { targetMonth, lookbackMonths: 3 })),
        () => refreshGrid(qc),
      ),
  });
}

/** Clears every target; answers how many there were. The grid refreshes whether or not it worked. */
export function useClearAllBudgets() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("clear_all_budgets"),
    onSettled: () => refreshGrid(qc),
  });
}
