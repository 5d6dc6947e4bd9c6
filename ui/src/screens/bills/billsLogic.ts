// The rules of the bills screen that need no page: windows, splits and counts of occurrences,
// batch texts, the calendar grid, and the cadence labels.
import { parseIso } from "../../lib/dates";
import { formatMoney, toIsoDate } from "../../lib/format";
import type { Account, RecurringBill, UpcomingOccurrence } from "../../types/commands";

/** The actions every occurrence list offers; the screen owns the dialogs they open. */
export interface OccurrenceActions {
  enter: (o: UpcomingOccurrence) => void;
  edit: (o: UpcomingOccurrence) => void;
  skip: (o: UpcomingOccurrence) => void;
  editAll: () => void;
}

export type WindowDays = 30 | 60 | 90;
export const WINDOWS: readonly WindowDays[] = [30, 60, 90];

const DAY_MS = 86_400_000;

export function addDays(iso: string, days: number): string {
  const d = parseIso(iso) ?? new Date();
  return toIsoDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days));
}

/** Whole calendar days from `from` to `to` (negative when `to` lies before). */
function daysBetween(from: string, to: string): number {
  const a = parseIso(from);
  const b = parseIso(to);
  if (!a || !b) return 0;
  const utc = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((utc(b) - utc(a)) / DAY_MS);
}

export const occurrenceKey = (o: Pick<UpcomingOccurrence, "recurringBillId" | "date">) => `${o.recurringBillId}-${o.date}`;

/** The accounts the header offers: active, not investment, plus the chosen one whatever it is. */
export function offeredAccounts(accounts: readonly Account[], chosenId: number | null): Account[] {
  return accounts.filter((a) => (a.isActive && a.accountType !== "investment") || a.id === chosenId);
}

/** The account chosen before the person picks: the first active checking or savings, else the first active. */
export function defaultAccountId(accounts: readonly Account[]): number | null {
  const bank = accounts.find((a) => a.isActive && (a.accountType === "checking" || a.accountType === "savings"));
  return (bank ?? accounts.find((a) => a.isActive))?.id ?? null;
}

/** Open occurrences split into those past due and those still ahead, each in the order received. */
export function splitOccurrences(list: readonly UpcomingOccurrence[], today: string) {
  const open = list.filter((o) => !o.isEntered && !o.isSkipped && !o.isDismissed);
  return { overdue: open.filter((o) => o.date < today), upcoming: open.filter((o) => o.date >= today) };
}

export const daysAgo = (date: string, today: string) => Math.max(0, daysBetween(date, today));

/** The number of active bills the scope note says are not listed for this account. */
export function billsElsewhere(bills: readonly Pick<RecurringBill, "accountId" | "isActive" | "transferToAccountId">[], accountId: number): number {
  return bills.filter((b) => b.isActive && b.accountId !== accountId && b.transferToAccountId !== accountId).length;
}

export function scopeNoteTail(elsewhere: number | null): string {
  if (elsewhere === null) return ". Couldn't check your other accounts for more.";
  if (elsewhere <= 0) return "";
  return elsewhere === 1
    ? ". 1 active bill on other accounts is not listed here."
    : `. ${elsewhere} active bills on other accounts are not listed here.`;
}

export function transferLabel(amount: number, target: string | null | undefined): string {
  return `${amount < 0 ? "Transfer →" : "Transfer ←"} ${target ?? "—"}`;
}

export function batchTitle(panel: "overdue" | "upcoming"): string {
  return panel === "overdue" ? "Enter selected overdue bills?" : "Enter selected upcoming bills?";
}

export function batchMessage(amounts: readonly number[]): string {
  const n = amounts.length;
  const total = amounts.reduce((s, a) => s + Math.round(a * 100), 0) / 100;
  return `Enter ${n} ${n === 1 ? "bill" : "bills"} into your registers, dated on their due dates?\n\nTotal: ${formatMoney(total)}\n\nAnything already entered or skipped is left alone.`;
}

export function batchToast(entered: number, skipped: number): { title: string; detail?: string; kind: "success" | "error" } {
  const title =
    entered === 0 ? "No bills were entered" : entered === 1 ? "Entered 1 bill into your registers" : `Entered ${entered} bills into your registers`;
  const detail = skipped > 0 ? (skipped === 1 ? "1 was already entered or skipped." : `${skipped} were already entered or skipped.`) : undefined;
  return { title, detail, kind: entered === 0 && skipped === 0 ? "error" : "success" };
}

/** The calendar grid of a month: Sunday on or before the 1st to Saturday on or after the last day. */
export function monthGrid(year: number, month: number): { start: string; end: string; days: string[] } {
  const first = new Date(year, month, 1);
  const last = new Date(year, month + 1, 0);
  const start = new Date(year, month, 1 - first.getDay());
  const end = new Date(year, month, last.getDate() + (6 - last.getDay()));
  const days: string[] = [];
  for (let d = new Date(start); d <= end; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) days.push(toIsoDate(d));
  return { start: toIsoDate(start), end: toIsoDate(end), days };
}

/** How many days the calendar's projection asks for, or null when the grid lies in the past. */
export function calendarProjectionDays(today: string, gridEnd: string): number | null {
  if (gridEnd < today) return null;
  return Math.min(400, Math.max(0, daysBetween(today, gridEnd)));
}

export type ChipState = "entered" | "overdue" | "income" | "bill";

export function chipState(o: Pick<UpcomingOccurrence, "isEntered" | "date" | "amount">, today: string): ChipState {
  if (o.isEntered) return "entered";
  if (o.date < today) return "overdue";
  if (o.amount > 0) return "income";
  return "bill";
}

// Manage Bills.

export const FREQUENCIES = [
  { value: "weekly", label: "Weekly", unit: ["week", "weeks"] },
  { value: "biweekly", label: "Bi-weekly", unit: ["biweekly cycle", "biweekly cycles"] },
  { value: "semimonthly", label: "Twice a month (1st & 15th)", unit: null },
  { value: "monthly", label: "Monthly", unit: ["month", "months"] },
  { value: "quarterly", label: "Quarterly", unit: ["quarter", "quarters"] },
  { value: "yearly", label: "Yearly", unit: ["year", "years"] },
] as const;

export const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export function intervalUnit(frequency: string, n: number): string | null {
  const f = FREQUENCIES.find((x) => x.value === frequency);
  if (!f || !f.unit) return null;
  return n === 1 ? f.unit[0] : f.unit[1];
}

export function ordinal(n: number): string {
  if (n >= 32) return "Last day";
  const teen = n % 100 >= 11 && n % 100 <= 13;
  const suffix = teen ? "th" : ({ 1: "st", 2: "nd", 3: "rd" } as Record<number, string>)[n % 10] ?? "th";
  return `${n}${suffix}`;
}

const weekly = (f: string) => f === "weekly" || f === "biweekly";

interface Cadence {
  frequency: string;
  intervalCount?: number;
  dayOfMonth: number | null;
  dayOfWeek: number | null;
}

/** The cadence label; `suggestion` drops the interval from labels without an anchor. */
export function cadenceLabel(c: Cadence, suggestion = false): string {
  const interval = suggestion ? 1 : c.intervalCount ?? 1;
  const weekday = c.dayOfWeek !== null && c.dayOfWeek !== undefined ? WEEKDAYS[c.dayOfWeek] : undefined;
  const day = c.dayOfMonth !== null && c.dayOfMonth !== undefined ? ordinal(c.dayOfMonth) : undefined;
  switch (c.frequency) {
    case "weekly":
      return weekday ? `Weekly on ${weekday}` : "Weekly";
    case "biweekly":
      return weekday ? `Every 2 weeks on ${weekday}` : interval > 1 ? `Every ${2 * interval} weeks` : "Bi-weekly";
    case "semimonthly":
      return "Twice a month (1st & 15th)";
    case "monthly":
      return day ? `Monthly on the ${day}` : interval > 1 ? `Every ${interval} months` : "Monthly";
    case "quarterly":
      return day ? `Quarterly on the ${day}` : "Quarterly";
    case "yearly":
      return day ? `Yearly on the ${day}` : "Yearly";
    default:
      return weekly(c.frequency) ? "Weekly" : c.frequency;
  }
}

export function autoEnterText(daysAhead: number): string {
  if (daysAhead <= 0) return "Auto-entered into ledger on due date";
  return daysAhead === 1 ? "Auto-entered into ledger 1 day before the due date" : `Auto-entered into ledger ${daysAhead} days before the due date`;
}

export type BillSortKey = "active" | "payee" | "account" | "category" | "frequency" | "nextDue" | "amount";

const collator = new Intl.Collator(undefined);

export function sortBills(
  bills: readonly RecurringBill[],
  key: BillSortKey,
  dir: "asc" | "desc",
  accountName: (id: number) => string,
): RecurringBill[] {
  const value = (b: RecurringBill): string | number => {
    switch (key) {
      case "active":
        return b.isActive ? 0 : 1;
      case "payee":
        return b.payee;
      case "account":
        return accountName(b.accountId);
      case "category":
        return b.categoryName ?? "";
      case "frequency":
        return b.frequency;
      case "nextDue":
        return b.nextDueDate;
      case "amount":
        return b.amount;
    }
  };
  const cmp = (a: RecurringBill, b: RecurringBill) => {
    const va = value(a);
    const vb = value(b);
    let c = 0;
    if (typeof va === "number" && typeof vb === "number") c = va - vb;
    else if (key === "payee" || key === "account" || key === "category") c = collator.compare(String(va), String(vb));
    else c = String(va) < String(vb) ? -1 : String(va) > String(vb) ? 1 : 0;
    return c !== 0 ? c : collator.compare(a.payee, b.payee);
  };
  const sorted = [...bills].sort(cmp);
  return dir === "asc" ? sorted : sorted.reverse();
}

/** The stored anchor as an extra option when it lies outside the offered range. */
export function strayDayOption(day: number | null): string | null {
  if (day === null) return null;
  if (day >= 33) return `Day ${day} (treated as last day)`;
  if (day < 1) return `Day ${day} (invalid)`;
  return null;
}

export function strayWeekdayOption(day: number | null): string | null {
  if (day === null || (day >= 0 && day <= 6)) return null;
  return `Weekday ${day} (invalid)`;
}
