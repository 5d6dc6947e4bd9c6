// The rules of the loan panel that need no page: whether the terms form may be saved, the
// funding accounts of a payment, and the split of a payment into interest and principal.
import { readMoney } from "../../lib/money";
import type { Account, LoanSchedule } from "../../types/commands";

export interface TermsText {
  rate: string;
  payment: string;
  day: string;
  /** The optional original amount: blank is no amount, text that does not read refuses the form. */
  original?: string;
}

export function termsValid(t: TermsText): boolean {
  const rate = t.rate.trim() === "" ? NaN : Number(t.rate);
  const payment = t.payment.trim() === "" ? null : readMoney(t.payment);
  const day = Number(t.day);
  const originalOk = t.original === undefined || t.original.trim() === "" || readMoney(t.original) !== null;
  return originalOk && Number.isFinite(rate) && rate >= 0 && rate <= 100 && payment !== null && payment > 0 && Number.isInteger(day) && day >= 1 && day <= 28;
}

/** Active checking and savings accounts other than the loan, in list order. */
export function fundingAccounts(accounts: readonly Account[], loanId: number): Account[] {
  return accounts.filter((a) => a.isActive && a.id !== loanId && (a.accountType === "checking" || a.accountType === "savings"));
}

export function defaultFunding(funding: readonly Account[]): number | null {
  return (funding.find((a) => a.accountType === "checking") ?? funding[0])?.id ?? null;
}

/**
 * The interest the recorder starts from: the schedule's own first line, so a month never shows
 * two interests (the schedule rounds the same figure its own way). 0 without lines.
 */
export function startingInterest(schedule: Pick<LoanSchedule, "rows">): number {
  return schedule.rows[0]?.interest ?? 0;
}

/** A typed amount as whole cents, or null when the text holds none (blank holds none here). */
export function cents(text: string): number | null {
  if (text.trim() === "") return null;
  const n = readMoney(text);
  return n === null ? null : Math.round(n * 100);
}

/** Principal = total − interest, both read as whole cents; null when either cannot be read. */
export function principalCents(total: string, interest: string): number | null {
  const t = cents(total);
  const i = cents(interest);
  return t === null || i === null ? null : t - i;
}

/** The amount written as a plain number for an input ("500", "3.99"). */
export const plain = (n: number) => String(Math.round(n * 100) / 100);
