// Whether budget items count in the balance forecast, read by the bills screen, the budgets
// screen and the dashboard; a change refreshes every forecast.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { refreshForecastViews } from "../lib/queryClient";
import type { BudgetForecastPrefs } from "../types/commands";
import type { MutationCallbacks } from "./mutation";
import { keyRoots } from "./query-keys";

export const forecastPrefsKeys = {
  prefs: () => [keyRoots.budgetForecastPrefs] as const,
};

export const forecastPrefsOptions = queryOptions({
  queryKey: forecastPrefsKeys.prefs(),
  queryFn: () => invoke("get_budget_forecast_prefs"),
});

type PrefsChange = { enabled?: boolean; promptSeen?: boolean };

export function useSetForecastPrefs({ onSuccess, onError }: MutationCallbacks<BudgetForecastPrefs, PrefsChange> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (args: PrefsChange) => invoke("set_budget_forecast_prefs", args),
    onSuccess: (p, args, ctx, m) => {
      void onSuccess?.(p, args, ctx, m);
      void refreshForecastViews(qc);
    },
    onError,
  });
}
