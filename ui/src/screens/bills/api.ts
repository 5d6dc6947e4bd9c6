// Query keys and options of the bills screen and its Manage Bills tab.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../../lib/command-client";
import { BUDGET_FORECAST_PREFS_KEY } from "../../lib/queryClient";

export const RECURRING_BILLS_KEY = ["recurring_bills"] as const;
export const RECURRING_CANDIDATES_KEY = ["recurring_candidates"] as const;

export const projectionOptions = (accountId: number, days: number) =>
  queryOptions({
    queryKey: ["projection", accountId, days],
    queryFn: () => invoke("project_balance", { accountId, daysAhead: days }),
  });

export const whatsLeftOptions = (accountId: number, days: number) =>
  queryOptions({
    queryKey: ["whats_left", accountId, days],
    queryFn: () => invoke("whats_left", { accountId, daysAhead: days }),
  });

export const upcomingOptions = (accountId: number | null, windowStart: string, windowEnd: string) =>
  queryOptions({
    queryKey: ["upcoming_occurrences", accountId ?? "all", windowStart, windowEnd],
    queryFn: () => invoke("list_upcoming_occurrences", { accountId, windowStart, windowEnd }),
  });

export const recurringBillsOptions = queryOptions({
  queryKey: RECURRING_BILLS_KEY,
  queryFn: () => invoke("list_recurring_bills", { accountId: null }),
});

export const forecastPrefsOptions = queryOptions({
  queryKey: [BUDGET_FORECAST_PREFS_KEY],
  queryFn: () => invoke("get_budget_forecast_prefs"),
});
