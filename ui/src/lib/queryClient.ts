// The one query cache of the page, its defaults and the refresh helpers screens call after writes.
import { QueryClient, type InfiniteData, type QueryKey } from "@tanstack/react-query";

export const BUDGET_FORECAST_PREFS_KEY = "budget_forecast_prefs";

export const derivedViewKeys = [
  "dashboard",
  "projection",
  "whats_left",
  "upcoming_occurrences",
  "recurring_bills",
  "savings_goals",
  "holdings",
  "investment_transactions",
  "position_detail",
  "spending_report_grouped",
  "cash_flow_grid",
  "month_in_review",
  "net_worth_summary",
  "tax_report",
  "investment_report",
  "budget_grid",
  "net_worth_over_time_hero",
  BUDGET_FORECAST_PREFS_KEY,
] as const;

const DERIVED_DEBOUNCE_MS = 800;

export function createQueryClient(): QueryClient {
  const client = new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        refetchOnMount: false,
        retry: false,
        staleTime: 300_000,
        gcTime: 1_800_000,
      },
      mutations: { retry: false },
    },
  });
  for (const key of derivedViewKeys) client.setQueryDefaults([key], { refetchOnMount: true });
  return client;
}

const first = (key: string) => ({ queryKey: [key] as QueryKey });

export function refreshDerivedViews(client: QueryClient): Promise<void> {
  return Promise.allSettled(
    derivedViewKeys.map((k) => client.invalidateQueries({ ...first(k), refetchType: "active" })),
  ).then(() => undefined);
}

const pendingTimers = new WeakMap<QueryClient, ReturnType<typeof setTimeout>>();

export function refreshDerivedViewsSoon(client: QueryClient): void {
  const pending = pendingTimers.get(client);
  if (pending !== undefined) clearTimeout(pending);
  pendingTimers.set(
    client,
    setTimeout(() => {
      pendingTimers.delete(client);
      void refreshDerivedViews(client);
    }, DERIVED_DEBOUNCE_MS),
  );
}

function isInfinite(data: unknown): data is InfiniteData<unknown> {
  return (
    !!data &&
    typeof data === "object" &&
    Array.isArray((data as InfiniteData<unknown>).pages) &&
    Array.isArray((data as InfiniteData<unknown>).pageParams)
  );
}

export interface RefreshOptions {
  accountId?: number;
  coalesceHeavy?: boolean;
}

export function refreshAfterTransactionChange(client: QueryClient, options: RefreshOptions = {}): Promise<void> {
  // Registers reload one page, not every page they had loaded.
  for (const q of client.getQueryCache().findAll({ queryKey: ["transactions"] })) {
    const data = q.state.data;
    if (isInfinite(data) && data.pages.length > 1) {
      client.setQueryData(q.queryKey, { pages: data.pages.slice(0, 1), pageParams: data.pageParams.slice(0, 1) });
    }
  }
  const { accountId, coalesceHeavy } = options;
  const step2 = Promise.allSettled([
    client.invalidateQueries({ ...first("transactions"), refetchType: "active" }),
    client.invalidateQueries({ ...first("pending-imports"), refetchType: "active" }),
    client.invalidateQueries({ ...first("pending-import-counts"), refetchType: "active" }),
    accountId !== undefined
      ? client.invalidateQueries({ queryKey: ["account", accountId], refetchType: "all" })
      : client.invalidateQueries({ queryKey: ["account"], refetchType: "all" }),
    accountId !== undefined
      ? client.invalidateQueries({ queryKey: ["clearedBalance", accountId], refetchType: "all" })
      : client.invalidateQueries({ queryKey: ["clearedBalance"], refetchType: "all" }),
    client.invalidateQueries({ ...first("accounts"), refetchType: "all" }),
  ]).then(() => undefined);
  if (coalesceHeavy) {
    refreshDerivedViewsSoon(client);
    return step2;
  }
  return step2.then(() => refreshDerivedViews(client));
}

export function refreshForecastViews(client: QueryClient): Promise<void> {
  return Promise.allSettled([
    client.invalidateQueries({ ...first(BUDGET_FORECAST_PREFS_KEY), refetchType: "all" }),
    client.invalidateQueries({ ...first("projection"), refetchType: "active" }),
    client.invalidateQueries({ ...first("whats_left"), refetchType: "active" }),
    client.invalidateQueries({ ...first("dashboard"), refetchType: "active" }),
  ]).then(() => undefined);
}
