// The one reader of typed money: it takes what the program writes (grouping separators, two
// decimals), a leading currency symbol and surrounding blanks, and refuses anything else
// instead of guessing, so a typed amount is saved as shown or not at all.
import { trimToCents } from "./format";

export const MONEY_INVALID_TEXT = "Enter an amount like 1,234.56";

function localeMarks(): { group: string; decimal: string } {
  const parts = new Intl.NumberFormat(undefined).formatToParts(1234567.5);
  return {
    group: parts.find((p) => p.type === "group")?.value ?? ",",
    decimal: parts.find((p) => p.type === "decimal")?.value ?? ".",
  };
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function amountPattern(group: string, decimal: string): RegExp {
  const g = escape(group);
  const d = escape(decimal);
  // Whole part without grouping or grouped by threes; up to two decimals; "1." and ".5" too.
  return new RegExp(`^(?:(\\d+|\\d{1,3}(?:${g}\\d{3})+)(?:${d}(\\d{0,2}))?|${d}(\\d{1,2}))$`);
}

const PLAIN = amountPattern(",", ".");

function readDigits(body: string, re: RegExp, group: string): number | null {
  const m = re.exec(body);
  if (!m) return null;
  const whole = m[1] !== undefined ? m[1].split(group).join("") : "0";
  const cents = (m[2] ?? m[3] ?? "").padEnd(2, "0");
  return Number(`${whole}.${cents}`);
}

/**
 * The amount a text holds, or null when it holds none that can be read. Blank text is 0. A
 * leading "-" (before or after the currency symbol) is taken only when `signed`.
 */
export function readMoney(text: string, options: { signed?: boolean } = {}): number | null {
  let t = text.trim();
  if (t === "") return 0;
  let negative = false;
  const takeSign = () => {
    if (options.signed && (t.startsWith("-") || t.startsWith("\u2212"))) {
      negative = true;
      t = t.slice(1).trimStart();
    }
  };
  takeSign();
  const symbol = /^\p{Sc}/u.exec(t);
  if (symbol) {
    t = t.slice(symbol[0].length).trimStart();
    if (!negative) takeSign();
  }
  if (t === "") return null;
  let n = readDigits(t, PLAIN, ",");
  if (n === null) {
    const { group, decimal } = localeMarks();
    // A locale that groups with a narrow or no-break space is also read with a plain one.
    const body = /^\s$/u.test(group) ? t.replace(/ /g, group) : t;
    if (group !== "," || decimal !== ".") n = readDigits(body, amountPattern(group, decimal), group);
  }
  if (n === null || !Number.isFinite(n)) return null;
  return negative && n !== 0 ? -n : n;
}

/** Whether the text is blank or an amount `readMoney` can read. */
export const isMoneyText = (text: string, options: { signed?: boolean } = {}): boolean => readMoney(text, options) !== null;

/**
 * The field text after a change: cut to cents, except that digits typed after a prefilled
 * zero ("0.00" then "2") replace the zero instead of being cut away.
 */
export function typedMoneyText(previous: string, next: string): string {
  const cut = trimToCents(next);
  // Text that does not read as an amount even once cut stays as typed, to be refused as it stands.
  if (cut !== next && readMoney(cut, { signed: true }) === null) return next;
  if (cut === next || !next.startsWith(previous) || readMoney(previous, { signed: true }) !== 0) return cut;
  const typed = next.slice(previous.length);
  const sign = previous.trim().startsWith("-") ? "-" : "";
  return /^\d+$/.test(typed) ? sign + typed : cut;
}
