import { describe, expect, it } from "vitest";
import type { PayeeSuggestion } from "../../components/pickers";
import type { Account, RecurringBill, UpcomingOccurrence } from "../../types/commands";
import { tickText, yRange } from "../../components/projection";
import { applySuggestion, billFields, initialValues } from "./BillForm";
import {
  batchMessage,
  batchToast,
  billsElsewhere,
  cadenceLabel,
  calendarProjectionDays,
  chipState,
  daysAgo,
  defaultAccountId,
  monthGrid,
  ordinal,
  scopeNoteTail,
  sortBills,
  splitOccurrences,
  strayDayOption,
  strayWeekdayOption,
} from "./billsLogic";

const account = (id: number, accountType: string, isActive = true): Account =>
  ({ id, name: `A${id}`, accountType, isActive }) as Account;

const occ = (date: string, extra: Partial<UpcomingOccurrence> = {}): UpcomingOccurrence =>
  ({ recurringBillId: 1, accountId: 1, date, payee: "P", amount: -10, isEntered: false, isSkipped: false, isDismissed: false, ...extra }) as UpcomingOccurrence;

const bill = (payee: string, extra: Partial<RecurringBill> = {}): RecurringBill =>
  ({ id: payee.length, accountId: 1, payee, amount: -1, frequency: "monthly", intervalCount: 1, isActive: true, categoryName: null, nextDueDate: "2026-01-01", transferToAccountId: null, ...extra }) as RecurringBill;

describe("bills screen rules", () => {
  it("chooses the first active bank account, else the first active one", () => {
    expect(defaultAccountId([account(1, "credit_card"), account(2, "savings"), account(3, "checking")])).toBe(2);
    expect(defaultAccountId([account(1, "checking", false), account(2, "loan")])).toBe(2);
    expect(defaultAccountId([account(1, "checking", false)])).toBeNull();
  });

  it("splits open occurrences at today and counts whole days behind", () => {
    const list = [occ("2026-03-09"), occ("2026-03-10", { isEntered: true }), occ("2026-03-10"), occ("2026-03-11", { isSkipped: true }), occ("2026-03-12", { isDismissed: true })];
    const { overdue, upcoming } = splitOccurrences(list, "2026-03-10");
    expect(overdue.map((o) => o.date)).toEqual(["2026-03-09"]);
    expect(upcoming.map((o) => o.date)).toEqual(["2026-03-10"]);
    expect(daysAgo("2026-03-09", "2026-03-10")).toBe(1);
    expect(daysAgo("2026-02-28", "2026-03-01")).toBe(1);
    expect(daysAgo("2026-03-11", "2026-03-10")).toBe(0);
  });

  it("counts active bills elsewhere, leaving out transfers into the chosen account", () => {
    const bills = [
      { accountId: 1, isActive: true, transferToAccountId: null },
      { accountId: 2, isActive: true, transferToAccountId: null },
      { accountId: 2, isActive: true, transferToAccountId: 1 },
      { accountId: 3, isActive: false, transferToAccountId: null },
      { accountId: 3, isActive: true, transferToAccountId: null },
    ];
    expect(billsElsewhere(bills, 1)).toBe(2);
    expect(scopeNoteTail(1)).toBe(". 1 active bill on other accounts is not listed here.");
    expect(scopeNoteTail(2)).toBe(". 2 active bills on other accounts are not listed here.");
    expect(scopeNoteTail(0)).toBe("");
    expect(scopeNoteTail(null)).toBe(". Couldn't check your other accounts for more.");
  });

  it("writes the batch question and its outcome", () => {
    expect(batchMessage([-50, -25.5])).toBe(
      "Enter 2 bills into your registers, dated on their due dates?\n\nTotal: -75.50\n\nAnything already entered or skipped is left alone.",
    );
    expect(batchMessage([12])).toMatch(/^Enter 1 bill into/);
    expect(batchToast(0, 2)).toEqual({ title: "No bills were entered", detail: "2 were already entered or skipped.", kind: "success" });
    expect(batchToast(0, 0)).toEqual({ title: "No bills were entered", detail: undefined, kind: "error" });
    expect(batchToast(1, 1)).toEqual({ title: "Entered 1 bill into your registers", detail: "1 was already entered or skipped.", kind: "success" });
    expect(batchToast(3, 0).title).toBe("Entered 3 bills into your registers");
  });

  it("pads the chart's range and keeps zero in it", () => {
    expect(yRange([100, 300, 500])).toEqual([0, 510]);
    expect(yRange([-200, 300])).toEqual([-210, 310]);
    expect(yRange([])).toEqual([0, 1]);
    expect(yRange([0, 0])).toEqual([0, 1]);
    expect(yRange([-50])).toEqual([-51, 1]);
  });

  it("writes ticks as whole numbers, thousands and millions", () => {
    const cases: Array<[number, string]> = [
      [0, "0"],
      [999, "999"],
      [-250, "-250"],
      [1500, "1.5k"],
      [2000, "2k"],
      [12_345, "12k"],
      [-2_500_000, "-2.5M"],
      [12_000_000, "12M"],
    ];
    for (const [v, text] of cases) expect(tickText(v)).toBe(text);
  });

  it("lays a month out from Sunday to Saturday and asks no projection for a past grid", () => {
    const g = monthGrid(2026, 1); // February 2026 starts on a Sunday and ends on a Saturday
    expect([g.start, g.end, g.days.length]).toEqual(["2026-02-01", "2026-02-28", 28]);
    const m = monthGrid(2026, 2);
    expect([m.start, m.end, m.days.length]).toEqual(["2026-03-01", "2026-04-04", 35]);
    expect(calendarProjectionDays("2026-03-10", "2026-02-28")).toBeNull();
    expect(calendarProjectionDays("2026-03-10", "2026-04-04")).toBe(25);
    expect(calendarProjectionDays("2026-03-10", "2028-01-01")).toBe(400);
  });

  it("ranks a chip entered, then overdue, then income", () => {
    expect(chipState(occ("2026-01-01", { isEntered: true, amount: 5 }), "2026-02-01")).toBe("entered");
    expect(chipState(occ("2026-01-01", { amount: 5 }), "2026-02-01")).toBe("overdue");
    expect(chipState(occ("2026-03-01", { amount: 5 }), "2026-02-01")).toBe("income");
    expect(chipState(occ("2026-03-01"), "2026-02-01")).toBe("bill");
  });
});

describe("bill manager rules", () => {
  it("writes ordinals and cadence labels", () => {
    expect([1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 31, 32].map(ordinal)).toEqual([
      "1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "22nd", "23rd", "31st", "Last day",
    ]);
    const c = (frequency: string, intervalCount: number, dayOfMonth: number | null, dayOfWeek: number | null) => ({ frequency, intervalCount, dayOfMonth, dayOfWeek });
    expect(cadenceLabel(c("monthly", 1, 32, null))).toBe("Monthly on the Last day");
    expect(cadenceLabel(c("monthly", 3, null, null))).toBe("Every 3 months");
    expect(cadenceLabel(c("monthly", 3, 5, null))).toBe("Monthly on the 5th");
    expect(cadenceLabel(c("biweekly", 2, null, null))).toBe("Every 4 weeks");
    expect(cadenceLabel(c("biweekly", 2, null, null), true)).toBe("Bi-weekly");
    expect(cadenceLabel(c("biweekly", 1, null, 5))).toBe("Every 2 weeks on Friday");
    expect(cadenceLabel(c("weekly", 1, null, 0))).toBe("Weekly on Sunday");
    expect(cadenceLabel(c("semimonthly", 1, 1, null))).toBe("Twice a month (1st & 15th)");
    expect(cadenceLabel(c("yearly", 1, 15, null))).toBe("Yearly on the 15th");
  });

  it("sorts by active descending as inactive first, each group by payee reversed", () => {
    const bills = [bill("b"), bill("aa", { isActive: false }), bill("c"), bill("ddd", { isActive: false })];
    expect(sortBills(bills, "active", "desc", () => "").map((b) => b.payee)).toEqual(["ddd", "aa", "c", "b"]);
    expect(sortBills(bills, "active", "asc", () => "").map((b) => b.payee)).toEqual(["b", "c", "aa", "ddd"]);
    expect(sortBills([bill("x", { amount: 5 }), bill("yy", { amount: -5 })], "amount", "asc", () => "").map((b) => b.payee)).toEqual(["yy", "x"]);
  });

  it("offers stray anchors as their own options", () => {
    expect(strayDayOption(40)).toBe("Day 40 (treated as last day)");
    expect(strayDayOption(0)).toBe("Day 0 (invalid)");
    expect(strayDayOption(32)).toBeNull();
    expect(strayWeekdayOption(9)).toBe("Weekday 9 (invalid)");
    expect(strayWeekdayOption(6)).toBeNull();
  });

  it("sends a transfer positive without category and an expense negated", () => {
    const v = { ...initialValues(null, [account(1, "checking")]), payee: " Rent ", amount: "1,200.50", categoryId: 7, dayOfMonth: 5, dayOfWeek: 2 };
    expect(billFields(v)).toMatchObject({ payee: "Rent", amount: -1200.5, categoryId: 7, dayOfMonth: 5, dayOfWeek: null, intervalCount: 1 });
    const t = billFields({ ...v, type: "transfer", transferTo: 2 });
    expect(t).toMatchObject({ amount: 1200.5, categoryId: null, isTransfer: true, transferToAccountId: 2 });
    expect(billFields({ ...v, interval: "0", daysAhead: "x" })).toMatchObject({ intervalCount: 1, autoEnterDaysAhead: 0 });
    expect(billFields({ ...v, frequency: "weekly" })).toMatchObject({ dayOfMonth: null, dayOfWeek: 2 });
  });

  it("fills from a picked payee until the person types their own amount", () => {
    const empty = initialValues(null, [account(1, "checking")]);
    const pay = (lastAmount: number, categoryId: number | null = null): PayeeSuggestion => ({ payee: "X", categoryId, categoryName: null, lastAmount, lastMemo: null });
    const first = applySuggestion(empty, pay(1250, 3), {}, false);
    expect(first.values).toMatchObject({ amount: "1250.00", type: "income", categoryId: 3 });
    const second = applySuggestion(first.values, pay(-40), first.filled, false);
    expect(second.values).toMatchObject({ amount: "40.00", type: "expense", categoryId: null });
    const typed = applySuggestion({ ...second.values, amount: "12.00" }, pay(99), second.filled, false);
    expect(typed.values.amount).toBe("12.00");
  });
});
