// The one query cache of the page, its defaults and the refresh helpers screens call after writes.
import { QueryClient, type InfiniteData, type QueryKey } from "@tanstack/react-query";
import { keyRoots, rootKey, type KeyRoot } from "../api/query-keys";

/** The views computed from the ledger's transactions: refetched on mount and after a write. */
export const derivedViewKeys = [
  keyRoots.dashboard,
  keyRoots.projection,
  keyRoots.whatsLeft,
  keyRoots.upcomingOccurrences,
  keyRoots.recurringBills,
  keyRoots.savingsGoals,
  keyRoots.holdings,
  keyRoots.investmentTransactions,
  keyRoots.positionDetail,
  keyRoots.spendingReportGrouped,
  keyRoots.cashFlowGrid,
  keyRoots.monthInReview,
  keyRoots.netWorthSummary,
  keyRoots.taxReport,
  keyRoots.investmentReport,
  keyRoots.budgetGrid,
  keyRoots.netWorthOverTimeHero,
  keyRoots.budgetForecastPrefs,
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
  for (const key of derivedViewKeys) client.setQueryDefaults(rootKey(key), { refetchOnMount: true });
  return client;
}

const first = (root: KeyRoot): { queryKey: QueryKey } => ({ queryKey: rootKey(root) });

function refreshDerivedViews(client: QueryClient): Promise<void> {
  return Promise.allSettled(
    derivedViewKeys.map((k) => client.invalidateQueries({ ...first(k), refetchType: "active" })),
  ).then(() => undefined);
}

const pendingTimers = new WeakMap<QueryClient, ReturnType<typeof setTimeout>>();

function refreshDerivedViewsSoon(client: QueryClient): void {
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

/** One account's keys under `root`, or every account's when no account is named. */
const scoped = (root: KeyRoot, accountId: number | undefined): QueryKey => (accountId !== undefined ? [root, accountId] : rootKey(root));

export function refreshAfterTransactionChange(client: QueryClient, options: RefreshOptions = {}): Promise<void> {
  // Registers reload one page, not every page they had loaded.
  for (const q of client.getQueryCache().findAll(first(keyRoots.transactions))) {
    const data = q.state.data;
    if (isInfinite(data) && data.pages.length > 1) {
      client.setQueryData(q.queryKey, { pages: data.pages.slice(0, 1), pageParams: data.pageParams.slice(0, 1) });
    }
  }
  const { accountId, coalesceHeavy } = options;
  const step2 = Promise.allSettled([
    client.invalidateQueries({ ...first(keyRoots.transactions), refetchType: "active" }),
    client.invalidateQueries({ ...first(keyRoots.pendingImports), refetchType: "active" }),
    client.invalidateQueries({ ...first(keyRoots.pendingImportCounts), refetchType: "active" }),
    client.invalidateQueries({ queryKey: scoped(keyRoots.account, accountId), refetchType: "all" }),
    client.invalidateQueries({ queryKey: scoped(keyRoots.clearedBalance, accountId), refetchType: "all" }),
    client.invalidateQueries({ ...first(keyRoots.accounts), refetchType: "all" }),
  ]).then(() => undefined);
  if (coalesceHeavy) {
    refreshDerivedViewsSoon(client);
    return step2;
  }
  return step2.then(() => refreshDerivedViews(client));
}

export function refreshForecastViews(client: QueryClient): Promise<void> {
  return Promise.allSettled([
    client.invalidateQueries({ ...first(keyRoots.budgetForecastPrefs), refetchType: "all" }),
    client.invalidateQueries({ ...first(keyRoots.projection), refetchType: "active" }),
    client.invalidateQueries({ ...first(keyRoots.whatsLeft), refetchType: "active" }),
    client.invalidateQueries({ ...first(keyRoots.dashboard), refetchType: "active" }),
  ]).then(() => undefined);
}

/** One cache change passed to the other tabs: a key invalidated, or written into by hand. */
export interface CacheChange {
  queryKey: QueryKey;
  exact?: boolean;
  refetchType?: "active" | "inactive" | "all" | "none";
}

/** How the tabs of one launch reach each other. */
export interface TabLink {
  send: (message: object) => void;
  hear: (cb: (message: unknown) => void) => () => void;
}

/**
 * The tabs of one launch show one ledger, so what one tab learns about a write the others must
 * hear: each key it invalidates, and each key whose cached data it edits by hand after a write
 * (a list it patches with the backend's answer), goes to the other tabs, which invalidate it in
 * turn and refetch what their open screens show. A change heard from another tab is applied
 * with the cache's own invalidation, so it is never passed on again.
 */
export function shareCacheChanges(client: QueryClient, link: TabLink): () => void {
  const invalidate = client.invalidateQueries.bind(client);
  let queued = new Map<string, CacheChange>();
  const queue = (change: CacheChange) => {
    if (queued.size === 0) {
      queueMicrotask(() => {
        const changes = [...queued.values()];
        queued = new Map();
        link.send({ cacheChanges: changes });
      });
    }
    queued.set(JSON.stringify(change), change);
  };
  client.invalidateQueries = ((filters, options) => {
    // A predicate is code, which cannot travel; no screen invalidates that way.
    if (!filters?.predicate) {
      const change: CacheChange = { queryKey: filters?.queryKey ?? [] };
      if (filters?.exact) change.exact = true;
      if (filters?.refetchType) change.refetchType = filters.refetchType;
      queue(change);
    }
    return invalidate(filters, options);
  }) as QueryClient["invalidateQueries"];
  const unsubscribe = client.getQueryCache().subscribe((e) => {
    if (e.type === "updated" && e.action.type === "success" && e.action.manual) queue({ queryKey: e.query.queryKey, exact: true });
  });
  const stopHearing = link.hear((message) => {
    const changes = (message as { cacheChanges?: unknown } | null)?.cacheChanges;
    if (!Array.isArray(changes)) return;
    for (const c of changes as CacheChange[]) {
      if (!Array.isArray(c?.queryKey)) continue;
      // A refetch already running for this tab's own reasons is left to finish.
      void invalidate({ queryKey: c.queryKey, exact: c.exact, refetchType: c.refetchType ?? "active" }, { cancelRefetch: false });
    }
  });
  return () => {
    client.invalidateQueries = invalidate;
    unsubscribe();
    stopHearing();
  };
}
