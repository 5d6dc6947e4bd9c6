// Number and date text shared by every screen.
import { formatDateAs, getDateFormat } from "./dateFormat";

const money = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** Two decimals in the user's locale; residues below half a cent show as zero, never "-0.00". */
export function formatMoney(amount: number): string {
  return money.format(Math.abs(amount) < 0.005 ? 0 : amount);
}

export function formatAmountAbs(amount: number, options: { showSign?: boolean } = {}): string {
  const text = money.format(Math.abs(amount));
  return options.showSign && amount < 0 ? `-${text}` : text;
}

export function isNegativeAmount(amount: number): boolean {
  return amount < -0.005;
}

/** Drops digits past the second decimal (no rounding) at the first point followed by 3+ digits. */
export function trimToCents(text: string): string {
  return text.replace(/\.(\d{2})\d+/, ".$1");
}

export function formatDate(iso: string): string {
  return formatDateAs(iso, getDateFormat());
}

export function toIsoDate(d: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function todayIso(): string {
  return toIsoDate(new Date());
}

/** The word for `n` things: `one` for exactly one, `many` for any other count. */
export const plural = (n: number, one: string, many: string): string => (n === 1 ? one : many);
