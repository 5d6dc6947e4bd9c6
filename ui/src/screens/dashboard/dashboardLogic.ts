// The dashboard's pure rules: its date windows, the net-worth figures, the bill sections, the
// spending fold, the budget bars, the cash-flow months and the net-worth sparkline.
import { curveMonotoneX, line as lineShape } from "d3-shape";
import { roundRange } from "../../lib/chartText";
import { toIsoDate } from "../../lib/format";
import type { Account, BudgetGrid, CategorySpendRow, IncomeExpensePeriod, UpcomingOccurrence } from "../../types/commands";

export interface DashboardWindows {
  today: string;
  upcomingFrom: string;
  upcomingTo: string;
  spendingFrom: string;
  cashFlowFrom: string;
  budgetMonth: string;
  heroFrom: string;
}

export function dashboardWindows(now: Date): DashboardWindows {
  const y = now.getFullYear();
  const m = now.getMonth();
  const d = now.getDate();
  return {
    today: toIsoDate(now),
    upcomingFrom: toIsoDate(new Date(y, m, d - 30)),
    upcomingTo: toIsoDate(new Date(y, m, d + 7)),
    spendingFrom: toIsoDate(new Date(y, m, d - 30)),
    cashFlowFrom: toIsoDate(new Date(y, m - 5, 1)),
    budgetMonth: toIsoDate(now).slice(0, 7),
    heroFrom: toIsoDate(new Date(y, m - 6, 1)),
  };
}

export interface NetWorthFigures {
  assets: number;
  liabilities: number;
  netWorth: number;
}

export function netWorthFigures(accounts: readonly Pick<Account, "accountType" | "balanceThroughToday">[]): NetWorthFigures {
  let assets = 0;
  let liabilities = 0;
  for (const a of accounts) {
    const b = a.balanceThroughToday || 0;
    if (["checking", "savings", "investment"].includes(a.accountType)) assets += Math.max(0, b);
    if (b < 0) liabilities += -b;
  }
  return { assets, liabilities, netWorth: assets - liabilities };
}

export interface BillSections {
  overdue: UpcomingOccurrence[];
  dueToday: UpcomingOccurrence[];
  upcoming: UpcomingOccurrence[];
}

export function billSections(list: readonly UpcomingOccurrence[], today: string): BillSections {
  const open = list.filter((o) => !o.isEntered && !o.isSkipped && !o.isDismissed);
  return {
    overdue: open.filter((o) => o.date < today),
    dueToday: open.filter((o) => o.date === today && !o.autoEnter),
    upcoming: open.filter((o) => o.date > today || (o.date === today && o.autoEnter)),
  };
}

/** The panel's title from its sections. */
export function billsTitle(s: BillSections): string {
  if (s.overdue.length > 0) return `Bills (${s.overdue.length} overdue · next 7 days)`;
  if (s.dueToday.length > 0) return `Bills (${s.dueToday.length} due today · next 7 days)`;
  return "Upcoming (next 7 days)";
}

/** "Bills This Week": the outgoing amounts still ahead. */
export function billsThisWeek(s: BillSections): number {
  return s.upcoming.reduce((sum, o) => sum + (o.amount < 0 ? o.amount : 0), 0);
}

const localMidnight = (iso: string) => new Date(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10))).getTime();

export function daysOverdue(date: string, today: string): number {
  return Math.max(0, Math.round((localMidnight(today) - localMidnight(date)) / 86_400_000));
}

export interface SpendingBar {
  categoryId: number | null;
  name: string;
  amount: number;
  txnCount: number;
  /** The folded rows' number for the "Other" row; null for a real category. */
  folded: number | null;
}

/** Up to ten rows; beyond ten, the first nine and one "Other (n)" row summing the rest. */
export function spendingBars(rows: readonly CategorySpendRow[]): SpendingBar[] {
  const bar = (r: CategorySpendRow): SpendingBar => ({ categoryId: r.categoryId, name: r.categoryName, amount: r.amount, txnCount: r.txnCount, folded: null });
  if (rows.length <= 10) return rows.map(bar);
  const rest = rows.slice(9);
  return [
    ...rows.slice(0, 9).map(bar),
    {
      categoryId: null,
      name: `Other (${rest.length})`,
      amount: rest.reduce((s, r) => s + r.amount, 0),
      txnCount: rest.reduce((s, r) => s + r.txnCount, 0),
      folded: rest.length,
    },
  ];
}

export const pctOf = (part: number, whole: number) => (whole === 0 ? 0 : (part / whole) * 100);

export interface BudgetBar {
  categoryId: number;
  name: string;
  actual: number;
  budgeted: number;
  pct: number;
  tone: "over" | "near" | "ok";
  width: number;
}

export function budgetBars(grid: BudgetGrid | null): BudgetBar[] {
  if (!grid) return [];
  return grid.expenseRows
    .filter((r) => !r.isParent && (r.budgeted[0] ?? 0) > 0)
    .map((r) => {
      const pct = (r.actual[0] ?? 0) / r.budgeted[0];
      return {
        categoryId: r.categoryId,
        name: r.categoryName,
        actual: r.actual[0] ?? 0,
        budgeted: r.budgeted[0],
        pct,
        tone: pct > 1 ? ("over" as const) : pct >= 0.8 ? ("near" as const) : ("ok" as const),
        width: Math.min(pct * 100, 100),
      };
    })
    .sort((a, b) => b.pct - a.pct)
    .slice(0, 8);
}

export interface CashFlowMonths {
  months: IncomeExpensePeriod[];
  totalIn: number;
  totalOut: number;
  net: number;
  /** The net axis: symmetric, at least ±1.15. */
  netDomain: [number, number];
}

export function cashFlowMonths(list: readonly IncomeExpensePeriod[]): CashFlowMonths {
  const months = list.slice(-6);
  const totalIn = months.reduce((s, m) => s + m.income, 0);
  const totalOut = months.reduce((s, m) => s + m.expense, 0);
  const edge = Math.max(1, ...months.map((m) => Math.abs(m.net))) * 1.15;
  return { months, totalIn, totalOut, net: totalIn - totalOut, netDomain: [-edge, edge] };
}

/** The hero's net-worth sparkline: its size, and the room it keeps inside for the line's width. */
export const SPARK_W = 140;
export const SPARK_H = 36;
const SPARK_PAD = 5;

/**
 * The sparkline's path over the months' net worth, on a scale from zero (or the lowest month
 * below it) to a round top, so a steady climb reads as one; "" for none.
 */
export function heroSparkline(values: readonly number[]): string {
  if (values.length === 0) return "";
  const [bottom, top] = roundRange(Math.min(0, ...values), Math.max(0, ...values)).range;
  const span = top - bottom || 1;
  const step = (SPARK_W - 2 * SPARK_PAD) / Math.max(1, values.length - 1);
  return (
    lineShape<number>()
      .x((_, i) => (values.length > 1 ? SPARK_PAD + i * step : SPARK_W / 2))
      .y((v) => SPARK_H - SPARK_PAD - ((v - bottom) / span) * (SPARK_H - 2 * SPARK_PAD))
      .curve(curveMonotoneX)(values) ?? ""
  );
}

/** The eased value of a count-up at progress p (0..1). */
export const easeOutCubic = (p: number) => 1 - Math.pow(1 - p, 3);
