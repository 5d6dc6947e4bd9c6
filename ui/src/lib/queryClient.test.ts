import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { createQueryClient, derivedViewKeys, refreshAfterTransactionChange, refreshForecastViews } from "./queryClient";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("defaults", () => {
  it("never retries, never refetches on focus, refetches derived views on mount", () => {
    const c = createQueryClient();
    const q = c.getDefaultOptions().queries!;
    expect(q.retry).toBe(false);
    expect(q.refetchOnWindowFocus).toBe(false);
    expect(q.refetchOnMount).toBe(false);
    expect(q.staleTime).toBe(300_000);
    expect(q.gcTime).toBe(1_800_000);
    expect(derivedViewKeys).toHaveLength(18);
    expect(c.getQueryDefaults(["dashboard", 1]).refetchOnMount).toBe(true);
    expect(c.getQueryDefaults(["accounts"]).refetchOnMount).toBeUndefined();
  });
});

describe("refreshAfterTransactionChange", () => {
  it("coalesces a burst into one derived refresh 800 ms after the last call", async () => {
    const c = createQueryClient();
    const spy = vi.spyOn(c, "invalidateQueries");
    const derivedCalls = () => spy.mock.calls.filter(([f]) => (f as { queryKey: unknown[] }).queryKey[0] === "dashboard").length;
    void refreshAfterTransactionChange(c, { coalesceHeavy: true });
    vi.advanceTimersByTime(250);
    void refreshAfterTransactionChange(c, { coalesceHeavy: true });
    vi.advanceTimersByTime(250);
    void refreshAfterTransactionChange(c, { coalesceHeavy: true });
    vi.advanceTimersByTime(799);
    expect(derivedCalls()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(derivedCalls()).toBe(1);
  });

  it("cuts other registers to their first page and scopes account keys", async () => {
    const c = createQueryClient();
    c.setQueryData(["transactions", 2], { pages: [[1], [2], [3]], pageParams: [0, 500, 1000] });
    c.setQueryData(["account", 1], { id: 1 });
    c.setQueryData(["account", 2], { id: 2 });
    await refreshAfterTransactionChange(c, { accountId: 1, coalesceHeavy: true });
    expect(c.getQueryData(["transactions", 2])).toEqual({ pages: [[1]], pageParams: [0] });
    expect(c.getQueryState(["account", 1])!.isInvalidated).toBe(true);
    expect(c.getQueryState(["account", 2])!.isInvalidated).toBe(false);
  });

  it("refetches only views on screen; the rest refetch when shown", async () => {
    vi.useRealTimers();
    const c = createQueryClient();
    const fetches: string[] = [];
    const fn = (k: string) => async () => {
      fetches.push(k);
      return k;
    };
    await c.fetchQuery({ queryKey: ["dashboard"], queryFn: fn("dashboard") });
    await c.fetchQuery({ queryKey: ["tax_report"], queryFn: fn("tax_report") });
    const obs = new QueryObserver(c, { queryKey: ["dashboard"], queryFn: fn("dashboard") });
    const un = obs.subscribe(() => undefined);
    fetches.length = 0;
    await refreshAfterTransactionChange(c);
    expect(fetches).toEqual(["dashboard"]);
    expect(c.getQueryState(["tax_report"])!.isInvalidated).toBe(true);
    un();
    await refreshForecastViews(c);
  });
});
