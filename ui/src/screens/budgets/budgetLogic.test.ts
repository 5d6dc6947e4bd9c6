import { describe, expect, it, vi } from "vitest";
import type { BudgetGrid, BudgetRow } from "../../types/commands";
import { budgetCsv, clearAllToast, defaultRange, goalProgress, goalStatus, isValidMonth, monthHeading, rangeOf, visibleRows } from "./budgetLogic";
import { settleAll } from "./budgetLogic";

const row = (categoryId: number, categoryName: string, extra: Partial<BudgetRow> = {}): BudgetRow => ({
  categoryId,
  categoryName,
  parentId: null,
  isParent: false,
  allChildrenBudgeted: false,
  hasAnyChildBudget: false,
  budgeted: [],
  actual: [],
  remaining: [],
  ownBudgeted: [],
  ...extra,
});

describe("budget grid rules", () => {
  it("defaults to six months and cuts a range past 120 months", () => {
    expect(defaultRange(new Date(2026, 10, 3))).toEqual({ from: "2026-11", to: "2027-04" });
    expect(rangeOf("2024-01", "2035-12")).toEqual({ from: "2024-01", to: "2033-12" });
    expect(rangeOf("2024-05", "2024-02")).toEqual({ from: "2024-05", to: "2024-02" });
    expect(rangeOf("1975-01", "2024-02")).toBeNull();
    expect(rangeOf("2024-13", "2024-02")).toBeNull();
    expect([isValidMonth("2100-12"), isValidMonth("2101-01"), isValidMonth("1980-01"), isValidMonth("2024-1")]).toEqual([true, false, true, false]);
  });

  it("writes month headings as short month and two-digit year", () => {
    expect(monthHeading("2025-01")).toBe("Jan 25");
    expect(monthHeading("2030-12")).toBe("Dec 30");
  });

  it("hides children of collapsed parents only", () => {
    const rows = [row(1, "Auto", { isParent: true }), row(2, "Fuel", { parentId: 1 }), row(3, "Food")];
    expect(visibleRows(rows, new Set([1])).map((r) => r.categoryId)).toEqual([1, 3]);
    expect(visibleRows(rows, new Set()).map((r) => r.categoryId)).toEqual([1, 2, 3]);
  });

  it("exports a parent's own budget within its row and the totals", () => {
    const grid: BudgetGrid = {
      periods: ["2026-01"],
      incomeRows: [],
      expenseRows: [
        row(1, "Food", { isParent: true, allChildrenBudgeted: true, hasAnyChildBudget: true, budgeted: [120], ownBudgeted: [90], actual: [100], remaining: [20] }),
        row(2, "Groceries", { parentId: 1, budgeted: [30], actual: [25], remaining: [5] }),
      ],
      incomeTotalsBudgeted: [0],
      incomeTotalsActual: [0],
      expenseTotalsBudgeted: [120],
      expenseTotalsActual: [100],
    };
    expect(budgetCsv(grid).split("\r\n").slice(3, 6)).toEqual(["Food,Expense,120.00,100.00,20.00", "Groceries,Expense,30.00,25.00,5.00", "Total Expense,,120.00,100.00,20.00"]);
  });

  it("exports income before expenses with totals, missing entries as 0", () => {
    const grid: BudgetGrid = {
      periods: ["2026-01", "2026-02"],
      incomeRows: [row(9, "Salary", { budgeted: [100, 100], actual: [120], remaining: [-20, 100] })],
      expenseRows: [row(4, "=Rent", { budgeted: [50], actual: [60, 5], remaining: [-10] })],
      incomeTotalsBudgeted: [100, 100],
      incomeTotalsActual: [120, 0],
      expenseTotalsBudgeted: [50, 0],
      expenseTotalsActual: [60, 5],
    };
    expect(budgetCsv(grid).split("\r\n")).toEqual([
      "Category,Section,2026-01 Budget,2026-01 Actual,2026-01 Remaining,2026-02 Budget,2026-02 Actual,2026-02 Remaining",
      "Salary,Income,100.00,120.00,-20.00,100.00,0.00,100.00",
      "Total Income,,100.00,120.00,-20.00,100.00,0.00,100.00",
      "",
      "'=Rent,Expense,50.00,60.00,-10.00,0.00,5.00,0.00",
      "Total Expense,,50.00,60.00,-10.00,0.00,5.00,-5.00",
      "",
    ]);
  });

  it("refreshes once after every call settled, failed or not, and hands back the first failure", async () => {
    const refresh = vi.fn();
    const order: string[] = [];
    const failure = await settleAll(
      [
        () => Promise.resolve(order.push("a")),
        () => Promise.reject(new Error("Category 7 not found")),
        () => new Promise((r) => setTimeout(() => r(order.push("slow")), 5)),
        () => Promise.reject(new Error("second")),
      ],
      () => {
        order.push("refresh");
        refresh();
      },
    );
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(order).toEqual(["a", "slow", "refresh"]);
    expect((failure as Error).message).toBe("Category 7 not found");
    expect(await settleAll([() => Promise.resolve(1)], () => undefined)).toBeNull();
  });

  it("counts removed targets in the clear-all toast", () => {
    expect([0, 1, 4].map(clearAllToast)).toEqual(["No budget targets to remove", "Removed 1 budget target", "Removed 4 budget targets"]);
  });
});

describe("savings goal rules", () => {
  it("measures progress in whole cents and clamps it", () => {
    expect(goalProgress(50, 200)).toEqual({ fraction: 0.25, percent: 25 });
    expect(goalProgress(5, 0.004)).toEqual({ fraction: 0, percent: 0 });
    expect(goalProgress(300, 200)).toEqual({ fraction: 1, percent: 100 });
    expect(goalProgress(-10, 200)).toEqual({ fraction: 0, percent: 0 });
    expect(goalProgress(0.666, 2).percent).toBe(34);
  });

  it("reads the status from balance, target and date", () => {
    const today = new Date(2026, 5, 15, 14, 30);
    expect(goalStatus(300, 200, "2020-01-01", today)).toEqual({ kind: "achieved" });
    expect(goalStatus(100, 200, null, today)).toEqual({ kind: "no-date" });
    expect(goalStatus(100, 200, "2026-06-14", today)).toEqual({ kind: "passed" });
    // Due today: months = 0.5, so twice the missing amount per month.
    expect(goalStatus(100, 200, "2026-06-15", today)).toEqual({ kind: "saving", perMonth: 200, date: "2026-06-15" });
    // 100 days ahead are 100 / 30.44 months.
    const s = goalStatus(0, 3044, "2026-09-23", today);
    expect(s.kind === "saving" ? s.perMonth : 0).toBeCloseTo((3044 * 30.44) / 100, 6);
  });
});
