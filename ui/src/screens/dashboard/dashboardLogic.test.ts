import { describe, expect, it } from "vitest";
import { primaryChecking } from "../../api/dashboard";
import { makeOccurrence } from "../../test-support/records";
import type { BudgetGrid, BudgetRow, CategorySpendRow, UpcomingOccurrence } from "../../types/commands";
import {
  billSections,
  billsThisWeek,
  billsTitle,
  budgetBars,
  cashFlowMonths,
  dashboardWindows,
  daysOverdue,
  heroSparkline,
  netWorthFigures,
  spendingBars,
} from "./dashboardLogic";
import { barPath } from "./CashFlowChart";

describe("date windows", () => {
  it("derives every window from the local date", () => {
    expect(dashboardWindows(new Date(2025, 2, 10, 23, 30))).toEqual({
      today: "2025-03-10",
      upcomingFrom: "2025-02-08",
      upcomingTo: "2025-03-17",
      spendingFrom: "2025-02-08",
      cashFlowFrom: "2024-10-01",
      budgetMonth: "2025-03",
      heroFrom: "2024-09-01",
    });
  });
});

describe("net worth", () => {
  it("counts positive asset balances and every negative balance as a liability", () => {
    const a = (accountType: string, balanceThroughToday: number) => ({ accountType, balanceThroughToday });
    expect(netWorthFigures([a("checking", 1000), a("checking", -50), a("savings", 200), a("credit_card", -300), a("credit_card", 40), a("investment", 500), a("loan", -1000)])).toEqual({
      assets: 1700,
      liabilities: 1350,
      netWorth: 350,
    });
  });
  it("takes the first checking account, hidden or not", () => {
    expect(primaryChecking([{ id: 4, accountType: "savings" }, { id: 7, accountType: "checking" }, { id: 2, accountType: "checking" }])).toBe(7);
    expect(primaryChecking([{ id: 4, accountType: "savings" }])).toBeNull();
  });
});

const occ = (date: string, amount: number, extra: Partial<UpcomingOccurrence> = {}): UpcomingOccurrence => makeOccurrence({ payee: "Bill", date, amount, ...extra });

describe("bill sections", () => {
  const today = "2025-03-10";
  it("splits overdue, due today and upcoming; auto-entry today counts as upcoming", () => {
    const s = billSections(
      [
        occ("2025-03-01", -20),
        occ("2025-03-02", -5, { isSkipped: true }),
        occ("2025-03-10", -30),
        occ("2025-03-10", -40, { autoEnter: true }),
        occ("2025-03-12", -50),
        occ("2025-03-13", 900),
        occ("2025-03-14", -1, { isEntered: true }),
      ],
      today,
    );
    expect(s.overdue.map((o) => o.amount)).toEqual([-20]);
    expect(s.dueToday.map((o) => o.amount)).toEqual([-30]);
    expect(s.upcoming.map((o) => o.amount)).toEqual([-40, -50, 900]);
    expect(billsThisWeek(s)).toBe(-90);
    expect(billsTitle(s)).toBe("Bills (1 overdue · next 7 days)");
    expect(billsTitle({ ...s, overdue: [] })).toBe("Bills (1 due today · next 7 days)");
    expect(billsTitle({ overdue: [], dueToday: [], upcoming: [] })).toBe("Upcoming (next 7 days)");
  });
  it("counts days overdue between local midnights", () => {
    expect(daysOverdue("2025-03-09", today)).toBe(1);
    expect(daysOverdue("2025-03-09", "2025-03-10")).toBe(1);
    expect(daysOverdue("2025-03-08", "2025-03-09")).toBe(1); // across the spring-forward night
    expect(daysOverdue("2025-03-11", today)).toBe(0);
  });
});

const spend = (n: number): CategorySpendRow[] =>
  Array.from({ length: n }, (_, i) => ({ categoryId: i + 1, categoryName: `C${i + 1}`, categoryGroup: null, amount: 100 - i, txnCount: 2 }));

describe("spending fold", () => {
  it("keeps ten rows and folds eleven into nine and Other", () => {
    expect(spendingBars(spend(10))).toHaveLength(10);
    const bars = spendingBars(spend(11));
    expect(bars).toHaveLength(10);
    expect(bars[9]).toEqual({ categoryId: null, name: "Other (2)", amount: 91 + 90, txnCount: 4, folded: 2 });
  });
});

const brow = (id: number, budgeted: number, actual: number, isParent = false): BudgetRow => ({
  categoryId: id,
  categoryName: `B${id}`,
  parentId: null,
  isParent,
  allChildrenBudgeted: false,
  hasAnyChildBudget: false,
  budgeted: [budgeted],
  actual: [actual],
  remaining: [budgeted - actual],
  ownBudgeted: [0],
});

describe("budget bars", () => {
  it("lists budgeted leaf rows by share spent, highest first, with their tones", () => {
    const grid = { periods: ["2025-03"], expenseRows: [brow(1, 100, 50), brow(2, 100, 200), brow(3, 0, 40), brow(4, 100, 80), brow(5, 500, 900, true)] } as BudgetGrid;
    const bars = budgetBars(grid);
    expect(bars.map((b) => [b.categoryId, b.tone, b.width])).toEqual([
      [2, "over", 100],
      [4, "near", 80],
      [1, "ok", 50],
    ]);
    expect(budgetBars(null)).toEqual([]);
    expect(budgetBars({ ...grid, expenseRows: Array.from({ length: 12 }, (_, i) => brow(i + 1, 10, i)) }).length).toBe(8);
  });
});

describe("cash-flow months", () => {
  it("uses the last six months and a symmetric net axis of at least ±1.15", () => {
    const m = (period: string, income: number, expense: number) => ({ period, income, expense, net: income - expense });
    const c = cashFlowMonths([m("2024-09", 1, 1), m("2024-10", 100, 50), m("2024-11", 0, 200), m("2024-12", 10, 0), m("2025-01", 0, 0), m("2025-02", 5, 5), m("2025-03", 0, 0)]);
    expect(c.months.map((x) => x.period)).toEqual(["2024-10", "2024-11", "2024-12", "2025-01", "2025-02", "2025-03"]);
    expect([c.totalIn, c.totalOut, c.net]).toEqual([115, 255, -140]);
    expect(c.netDomain[1]).toBeCloseTo(230);
    expect(cashFlowMonths([m("2025-01", 0, 0)]).netDomain).toEqual([-1.15, 1.15]);
  });
});

describe("the dashboard's drawn shapes", () => {
  it("rounds a bar's corners at its end, above or below the zero line", () => {
    expect(barPath(10, 20, 100, 40, 3)).toBe("M10,100V43Q10,40 13,40H27Q30,40 30,43V100Z");
    expect(barPath(10, 20, 100, 160, 3)).toBe("M10,100V157Q10,160 13,160H27Q30,160 30,157V100Z");
    // A bar lower than its radius rounds no more than its height; one of no height is not drawn.
    expect(barPath(0, 20, 100, 99, 3)).toBe("M0,100V100Q0,99 1,99H19Q20,99 20,100V100Z");
    expect(barPath(0, 20, 100, 100.2, 3)).toBeNull();
  });

  it("draws the net-worth sparkline from zero to a round top", () => {
    expect(heroSparkline([])).toBe("");
    const ends = (d: string) => {
      const nums = d.match(/-?\d+(\.\d+)?/g)!.map(Number);
      return [nums.slice(0, 2), nums.slice(-2)];
    };
    // 0 to 100: the first month on the bottom edge, the last on the top, 5 px inside the box.
    expect(ends(heroSparkline([0, 50, 100]))).toEqual([
      [5, 31],
      [135, 5],
    ]);
    // A ledger that never went below zero still starts its scale there.
    expect(ends(heroSparkline([80, 100]))[0]).toEqual([5, 10.2]);
    // One month sits in the middle, on a scale of 0 to 8.
    expect(ends(heroSparkline([7]))).toEqual([
      [70, 8.25],
      [70, 8.25],
    ]);
  });
});
