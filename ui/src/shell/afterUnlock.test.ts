import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startAfterUnlock, type AfterUnlockDeps } from "./afterUnlock";

function deps(over: Partial<AfterUnlockDeps> = {}): AfterUnlockDeps & { toasts: unknown[][]; logs: unknown[][] } {
  const toasts: unknown[][] = [];
  const logs: unknown[][] = [];
  return {
    toasts,
    logs,
    takeAutoEnterResult: vi.fn(async () => ({ entered: [], held: [] })),
    takeForwardSkewWarning: vi.fn(async () => []),
    autoSyncOnUnlock: vi.fn(async () => ({ synced: 0, newTransactions: 0, failed: [], warnings: [] })),
    autoBackupOnUnlock: vi.fn(async () => null),
    autoRefreshQuotesOnUnlock: vi.fn(async () => null),
    toast: (...a: unknown[]) => void toasts.push(a),
    log: (...a: unknown[]) => void logs.push(a),
    showSyncBanner: vi.fn(),
    transactionsChanged: vi.fn(),
    bankConnectionsChanged: vi.fn(),
    backupsChanged: vi.fn(),
    holdingsChanged: vi.fn(),
    takeUpdateOutcome: () => ({ kind: "none" }),
    isUpdateCheckDue: () => false,
    checkForUpdate: vi.fn(async () => ({ available: false as const })),
    updateAvailable: vi.fn(),
    ...over,
  };
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe("work after unlock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs each step at its time: reports at once, sync and backup at 400 ms, prices at 5 s, update check at 3 s", async () => {
    const d = deps({ isUpdateCheckDue: () => true });
    startAfterUnlock(d);
    expect(d.takeAutoEnterResult).toHaveBeenCalledTimes(1);
    expect(d.takeForwardSkewWarning).toHaveBeenCalledTimes(1);
    expect(d.autoSyncOnUnlock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(399);
    expect(d.autoSyncOnUnlock).not.toHaveBeenCalled();
    expect(d.autoBackupOnUnlock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(d.autoSyncOnUnlock).toHaveBeenCalledTimes(1);
    expect(d.autoBackupOnUnlock).toHaveBeenCalledTimes(1);
    expect(d.backupsChanged).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(2599);
    expect(d.checkForUpdate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(d.checkForUpdate).toHaveBeenCalledTimes(1);
    expect(d.autoRefreshQuotesOnUnlock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    expect(d.autoRefreshQuotesOnUnlock).toHaveBeenCalledTimes(1);
    expect(d.toasts).toEqual([]);
  });

  it("cancels the timers that have not fired when the layout goes away", async () => {
    const d = deps({ isUpdateCheckDue: () => true });
    const cancel = startAfterUnlock(d);
    await vi.advanceTimersByTimeAsync(400);
    cancel();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(d.autoSyncOnUnlock).toHaveBeenCalledTimes(1);
    expect(d.checkForUpdate).not.toHaveBeenCalled();
    expect(d.autoRefreshQuotesOnUnlock).not.toHaveBeenCalled();
  });

  it("skips the update check when it is not due", async () => {
    const d = deps();
    startAfterUnlock(d);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(d.checkForUpdate).not.toHaveBeenCalled();
  });

  it("lists five entered bills and counts the rest; names the first held bill", async () => {
    const entered = Array.from({ length: 7 }, (_, i) => ({ payee: `P${i + 1}`, amount: -10 }));
    const d = deps({
      takeAutoEnterResult: async () => ({ entered, held: [{ payee: "Rent", reason: "No account" }, { payee: "Gym", reason: "x" }] }),
    });
    startAfterUnlock(d);
    await flush();
    const [ok, held] = d.toasts;
    expect(ok[0]).toBe(`Auto-entered 7 bills (${(-70).toLocaleString(undefined, { minimumFractionDigits: 2 })})`);
    expect(ok[1]).toMatch(/^P1 .* · P5 [^·]+ · \+2 more$/);
    expect(ok[2]).toBe("success");
    expect(held.slice(0, 3)).toEqual(["2 bills could not be entered automatically", "Rent: No account · +1 more", "error"]);
  });

  it("turns sync summaries into toasts or the banner, and a failed sync into the not-run banner", async () => {
    const two = deps({ autoSyncOnUnlock: async () => ({ synced: 2, newTransactions: 0, failed: [], warnings: [] }) });
    startAfterUnlock(two);
    await vi.advanceTimersByTimeAsync(400);
    expect(two.toasts).toEqual([["Bank sync: nothing new", "2 accounts synced", "info"]]);

    const fresh = deps({ autoSyncOnUnlock: async () => ({ synced: 1, newTransactions: 1, failed: [{ accountName: "X" }], warnings: [] }) });
    startAfterUnlock(fresh);
    await vi.advanceTimersByTimeAsync(400);
    expect(fresh.showSyncBanner).toHaveBeenCalledWith({ kind: "summary", failed: [{ accountName: "X" }], warnings: [] });
    expect(fresh.transactionsChanged).toHaveBeenCalled();
    expect(fresh.bankConnectionsChanged).toHaveBeenCalled();
    expect(fresh.toasts).toEqual([]);

    const broken = deps({ autoSyncOnUnlock: async () => Promise.reject("offline") });
    startAfterUnlock(broken);
    await vi.advanceTimersByTimeAsync(400);
    expect(broken.showSyncBanner).toHaveBeenCalledWith({ kind: "not-run", error: "offline" });
    expect(broken.logs).toContainEqual(["error", "auto_sync_on_unlock failed: offline"]);
  });

  it("keeps steps independent: failures are logged and the others still run", async () => {
    const d = deps({
      takeAutoEnterResult: async () => Promise.reject(new Error("boom")),
      autoBackupOnUnlock: async () => Promise.reject("disk full"),
      autoRefreshQuotesOnUnlock: async () => Promise.reject("no key"),
      isUpdateCheckDue: () => true,
      checkForUpdate: async () => Promise.reject("dns"),
    });
    startAfterUnlock(d);
    await vi.advanceTimersByTimeAsync(5000);
    expect(d.logs).toEqual([
      ["error", "take_auto_enter_result failed: boom"],
      ["warn", "auto_backup_on_unlock failed: disk full"],
      ["warn", "Update check failed: dns"],
      ["warn", "auto_refresh_quotes_on_unlock failed: no key"],
    ]);
    expect(d.toasts).toEqual([["Couldn't auto-refresh prices", "no key", "error"]]);
    expect(d.autoSyncOnUnlock).toHaveBeenCalled();
  });

  it("reports price refreshes, a paused refresh and failed symbols", async () => {
    const cases: Array<[unknown, unknown[]]> = [
      [{ updated: 3, failed: 0, rateLimited: false }, ["Prices refreshed: 3 updated", undefined, "info"]],
      [{ updated: 0, failed: 1, rateLimited: true }, ["Price refresh paused", expect.stringContaining("daily request limit"), "info"]],
      [{ updated: 0, failed: 1, rateLimited: false }, ["Price refresh: some symbols failed", "1 symbol couldn't be fetched.", "error"]],
      [
        { updated: 0, failed: 3, rateLimited: false, stalled: "Quote service not answering; stopped after 3 symbols" },
        ["Price refresh stopped", "Quote service not answering; stopped after 3 symbols", "error"],
      ],
      [
        { updated: 2, failed: 3, rateLimited: false, stalled: "Quote service not answering; stopped after 5 symbols" },
        ["Prices refreshed: 2 updated", "Quote service not answering; stopped after 5 symbols", "info"],
      ],
    ];
    for (const [summary, toast] of cases) {
      const d = deps({ autoRefreshQuotesOnUnlock: async () => summary as never });
      startAfterUnlock(d);
      await vi.advanceTimersByTimeAsync(5000);
      expect(d.toasts).toEqual([toast]);
    }
  });

  it("shows the outcome of the last update at once", () => {
    const d = deps({ takeUpdateOutcome: () => ({ kind: "updated", previous: "1.21.1", current: "1.21.2" }) });
    startAfterUnlock(d);
    expect(d.toasts).toEqual([["Updated to v1.21.2 (was v1.21.1)", undefined, "success"]]);
    const u = deps({ takeUpdateOutcome: () => ({ kind: "unfinished", version: "1.21.2" }) });
    startAfterUnlock(u);
    expect(u.toasts[0][0]).toBe("An update to Quillora didn't finish installing.");
    expect(u.toasts[0][3]).toBe(12000);
    expect(u.logs).toEqual([["warn", "Update install did not complete; still on v1.21.2"]]);
  });
});
