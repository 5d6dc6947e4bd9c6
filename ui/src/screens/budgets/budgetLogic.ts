// The rules of the budget grid and the savings goals that need no page: the month range, the
// month headings, the CSV rows and a goal's progress and status.
import { csvMoney, csvRow, csvText } from "../../lib/csv";
import { formatMoney } from "../../lib/format";
import type { BudgetGrid, BudgetRow } from "../../types/commands";

const MAX_MONTHS = 120;

export function isValidMonth(text: string): boolean {
  const m = /^(\d{4})-(\d{2})$/.exec(text);
  if (!m) return false;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  return y >= 1980 && y <= 2100 && mo >= 1 && mo <= 12;
}

function addMonths(month: string, n: number): string {
  const [y, m] = month.split("-").map(Number);
  const idx = y * 12 + (m - 1) + n;
  return `${String(Math.floor(idx / 12)).padStart(4, "0")}-${String((idx % 12) + 1).padStart(2, "0")}`;
}

const monthIndex = (month: string) => {
  const [y, m] = month.split("-").map(Number);
  return y * 12 + m - 1;
};

export function currentMonth(now = new Date()): string {
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}`;
}

export function defaultRange(now = new Date()): { from: string; to: string } {
  const from = currentMonth(now);
  return { from, to: addMonths(from, 5) };
}

/** The range the inputs give, or null when either is invalid; more than 120 months are cut. */
export function rangeOf(from: string, to: string): { from: string; to: string } | null {
  if (!isValidMonth(from) || !isValidMonth(to)) return null;
  if (monthIndex(to) - monthIndex(from) + 1 > MAX_MONTHS) return { from, to: addMonths(from, MAX_MONTHS - 1) };
  return { from, to };
}

const SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "2025-01" reads "Jan 25". */
export function monthHeading(period: string): string {
  const [y, m] = period.split("-");
  return `${SHORT[Number(m) - 1] ?? m} ${y.slice(-2)}`;
}

export const at = (list: readonly number[] | undefined, k: number) => list?.[k] ?? 0;

export function clearAllToast(n: number): string {
  if (n === 0) return "No budget targets to remove";
  return n === 1 ? "Removed 1 budget target" : `Removed ${n} budget targets`;
}

/** Which rows show: children hide under a collapsed parent. */
export function visibleRows(rows: readonly BudgetRow[], collapsed: ReadonlySet<number>): BudgetRow[] {
  return rows.filter((r) => r.isParent || r.parentId === null || !collapsed.has(r.parentId));
}

export function budgetCsv(grid: BudgetGrid): string {
  const header = csvRow("Category", "Section", ...grid.periods.flatMap((p) => [`${p} Budget`, `${p} Actual`, `${p} Remaining`]));
  const line = (r: BudgetRow, section: string) =>
    csvRow(csvText(r.categoryName), section, ...grid.periods.flatMap((_, k) => [csvMoney(at(r.budgeted, k)), csvMoney(at(r.actual, k)), csvMoney(at(r.remaining, k))]));
  const total = (label: string, budgeted: readonly number[], actual: readonly number[]) =>
    csvRow(label, "", ...grid.periods.flatMap((_, k) => [csvMoney(at(budgeted, k)), csvMoney(at(actual, k)), csvMoney(at(budgeted, k) - at(actual, k))]));
  return [
    header,
    ...grid.incomeRows.map((r) => line(r, "Income")),
    total("Total Income", grid.incomeTotalsBudgeted, grid.incomeTotalsActual),
    "\r\n",
    ...grid.expenseRows.map((r) => line(r, "Expense")),
    total("Total Expense", grid.expenseTotalsBudgeted, grid.expenseTotalsActual),
  ].join("");
}

/** A goal's bar width (0..1) and percentage (0..100) from whole cents. */
export function goalProgress(balance: number, target: number): { fraction: number; percent: number } {
  const T = Math.round(target * 100);
  const B = Math.round(balance * 100);
  if (T <= 0) return { fraction: 0, percent: 0 };
  return { fraction: Math.min(1, Math.max(0, B / T)), percent: Math.min(100, Math.max(0, Math.round((B * 100) / T))) };
}

export type GoalStatus =
  | { kind: "achieved" }
  | { kind: "no-date" }
  | { kind: "passed" }
  | { kind: "saving"; perMonth: number; date: string };

const localMidnight = (iso: string) => {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(y, m - 1, d).getTime();
};

export function goalStatus(balance: number, target: number, targetDate: string | null, today: Date = new Date()): GoalStatus {
  if (balance >= target) return { kind: "achieved" };
  if (!targetDate) return { kind: "no-date" };
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime();
  const days = (localMidnight(targetDate) - start) / 86_400_000;
  if (!(days >= 0)) return { kind: "passed" };
  const months = Math.max(days / 30.44, 0.5);
  return { kind: "saving", perMonth: (target - balance) / months, date: targetDate };
}

export function savingText(s: Extract<GoalStatus, { kind: "saving" }>, formatDate: (iso: string) => string): string {
  return `Save ${formatMoney(s.perMonth)}/month to reach this by ${formatDate(s.date)}`;
}

/** Runs the calls side by side; once all have settled the grid refreshes, and the first failure is returned. */
export async function settleAll(calls: ReadonlyArray<() => Promise<unknown>>, refresh: () => void): Promise<unknown | null> {
  const results = await Promise.allSettled(calls.map((c) => c()));
  refresh();
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  return failed ? failed.reason ?? new Error("failed") : null;
}
