import { describe, expect, it } from "vitest";
import { activeFilterCount, datePresetRange, defaultFilter, futureDividerIndex, nextSort, rowFlags } from "./registerLogic";
import type { Transaction } from "./types";

describe("register rules", () => {
  it("Payment starts ascending, Deposit then flips; a new plain key starts ascending, date descending", () => {
    let s = nextSort({ sortBy: "date", sortDir: "desc" }, "amount", "asc");
    expect(s).toEqual({ sortBy: "amount", sortDir: "asc" });
    s = nextSort(s, "amount", "desc");
    expect(s).toEqual({ sortBy: "amount", sortDir: "desc" });
    expect(nextSort(s, "payee")).toEqual({ sortBy: "payee", sortDir: "asc" });
    expect(nextSort({ sortBy: "payee", sortDir: "asc" }, "date")).toEqual({ sortBy: "date", sortDir: "desc" });
  });

  it("places the future divider only on date sorts and never above the first descending row", () => {
    const rows = [{ date: "2026-05-02" }, { date: "2026-05-01" }, { date: "2026-04-30" }];
    const today = "2026-05-01";
    expect(futureDividerIndex(rows, { sortBy: "date", sortDir: "desc" }, today)).toBe(1);
    expect(futureDividerIndex(rows.slice(1), { sortBy: "date", sortDir: "desc" }, today)).toBe(-1);
    expect(futureDividerIndex([...rows].reverse(), { sortBy: "date", sortDir: "asc" }, today)).toBe(2);
    expect(futureDividerIndex([{ date: "2027-01-01" }], { sortBy: "date", sortDir: "asc" }, today)).toBe(0);
    expect(futureDividerIndex(rows, { sortBy: "payee", sortDir: "asc" }, today)).toBe(-1);
  });

  it("date presets use local dates", () => {
    const now = new Date(2026, 2, 15, 10);
    expect(datePresetRange("last_month", now)).toEqual({ dateFrom: "2026-02-01", dateTo: "2026-02-28" });
    expect(datePresetRange("custom", now)).toEqual({ dateFrom: null, dateTo: "2026-03-15" });
    expect(datePresetRange("last_year", now)).toEqual({ dateFrom: "2025-01-01", dateTo: "2025-12-31" });
    expect(datePresetRange("30d", now).dateFrom).toBe("2026-02-13");
  });

  it("counts each kind of active filter once", () => {
    expect(activeFilterCount(defaultFilter(1))).toBe(0);
    expect(
      activeFilterCount({ ...defaultFilter(1, "x"), dateFrom: "2026-01-01", dateTo: "2026-02-01", minAmount: 0, maxAmount: 5, categoryIds: [] }),
    ).toBe(3);
  });
});

describe("record as trade", () => {
  const row = (extra: Partial<Transaction>) => ({ id: 1, hasSplits: false, bankTransactionId: "b1", transferTransactionId: null, ...extra }) as Transaction;
  it.each([
    ["a bank row of an investment account", true, row({}), false, true],
    ["a hand-entered row", true, row({ bankTransactionId: null }), false, false],
    ["a transfer", true, row({ transferTransactionId: 7 }), false, false],
    ["a row already recorded", true, row({}), true, false],
    ["a bank row of a checking account", false, row({}), false, false],
  ])("%s", (_name, investment, r, linked, can) => {
    expect(rowFlags(r, investment, linked).canRecordAsTrade).toBe(can);
  });
});
