import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { createQueryClient, derivedViewKeys, refreshAfterTransactionChange, refreshForecastViews, shareCacheChanges, type TabLink } from "./queryClient";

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

describe("cache changes shared between tabs", () => {
  // Two tabs over one fake channel that, like the browser's, never echoes to its sender.
  function twoTabs() {
    const hearers: Array<{ tab: number; cb: (m: unknown) => void }> = [];
    const sent: Array<{ tab: number; message: object }> = [];
    const link = (tab: number): TabLink => ({
      send: (message) => {
        sent.push({ tab, message });
        for (const h of hearers) if (h.tab !== tab) h.cb(structuredClone(message));
      },
      hear: (cb) => {
        const h = { tab, cb };
        hearers.push(h);
        return () => hearers.splice(hearers.indexOf(h), 1);
      },
    });
    const a = createQueryClient();
    const b = createQueryClient();
    const stops = [shareCacheChanges(a, link(0)), shareCacheChanges(b, link(1))];
    return { a, b, sent, stop: () => stops.forEach((s) => s()) };
  }
  const watch = (c: ReturnType<typeof createQueryClient>, key: unknown[], fn: () => Promise<unknown>) =>
    new QueryObserver(c, { queryKey: key, queryFn: fn, staleTime: Infinity }).subscribe(() => {});

  it("refetches the other tab's open screens for a key one tab invalidates or patches, and passes nothing back", async () => {
    vi.useRealTimers();
    const { a, b, sent, stop } = twoTabs();
    let accountsRead = 0;
    let rulesRead = 0;
    const stopAccounts = watch(b, ["accounts"], async () => ++accountsRead);
    const stopRules = watch(b, ["payee_rules"], async () => ++rulesRead);
    await vi.waitFor(() => expect([accountsRead, rulesRead]).toEqual([1, 1]));

    await a.invalidateQueries({ queryKey: ["accounts"], refetchType: "all" });
    await vi.waitFor(() => expect(accountsRead).toBe(2));
    // A list patched with a write's answer is read again in the other tab.
    a.setQueryData(["payee_rules"], [{ id: 1 }]);
    await vi.waitFor(() => expect(rulesRead).toBe(2));
    expect(b.getQueryData(["payee_rules"])).toBe(2);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent.map((s) => s.tab)).toEqual([0, 0]);
    expect(sent.map((s) => s.message)).toEqual([
      { cacheChanges: [{ queryKey: ["accounts"], refetchType: "all" }] },
      { cacheChanges: [{ queryKey: ["payee_rules"], exact: true }] },
    ]);
    expect(accountsRead).toBe(2);

    stopAccounts();
    stopRules();
    stop();
  });

  it("sends a burst of invalidations as one message, each key once, and keeps code-only filters home", async () => {
    vi.useRealTimers();
    const { a, sent, stop } = twoTabs();
    void refreshAfterTransactionChange(a, { accountId: 3 });
    void refreshAfterTransactionChange(a, { accountId: 3 });
    await new Promise((r) => setTimeout(r, 0));
    expect(sent.length).toBeGreaterThan(0);
    const keys = (sent[0].message as { cacheChanges: Array<{ queryKey: unknown[] }> }).cacheChanges.map((c) => JSON.stringify(c.queryKey));
    expect(keys).toContain(JSON.stringify(["account", 3]));
    expect(keys).toContain(JSON.stringify(["accounts"]));
    expect(new Set(keys).size).toBe(keys.length);
    const before = sent.length;
    void a.invalidateQueries({ predicate: () => true });
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toHaveLength(before);
    stop();
  });
});
