// The investment screens' pure rules: number formats, the holdings table's order and closed
// positions, the price-file reader, the refresh toast, and the record dialog's values.
import { formatMoney, toIsoDate, trimToCents } from "../../lib/format";
import { readMoney } from "../../lib/money";
import type { Holding, InvestmentTransaction } from "../../types/commands";

export const DISCLAIMER = "Estimates for planning only. Verify against your brokerage 1099-B before filing.";

const shareFmt = new Intl.NumberFormat(undefined, { minimumFractionDigits: 0, maximumFractionDigits: 6 });
const priceFmt = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 4 });

export const formatShares = (n: number) => shareFmt.format(Math.abs(n) < 1e-9 ? 0 : n);
export const formatPrice = (n: number | null | undefined) => (n === null || n === undefined ? "—" : priceFmt.format(n));

export function signedMoney(n: number): string {
  const v = Math.abs(n) < 0.005 ? 0 : n;
  return `${v > 0 ? "+" : ""}${formatMoney(v)}`;
}

export const gainClass = (n: number) =>
  n > 0.005 ? "text-[var(--qv-amount-positive)]" : n < -0.005 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-text-secondary)]";

export const isCash = (h: Pick<Holding, "source">) => h.source === "cash";
const isClosed = (h: Pick<Holding, "source" | "shares">) => !isCash(h) && Math.abs(h.shares) < 1e-9;

export const gainOf = (h: Pick<Holding, "marketValue" | "costBasis">) => (h.costBasis === null ? null : h.marketValue - h.costBasis);

export type SortColumn = "symbol" | "description" | "shares" | "price" | "marketValue" | "costBasis" | "gain";
export interface Sort {
  column: SortColumn;
  dir: "asc" | "desc";
}

/** A newly chosen column starts ascending for the texts and descending for the numbers; the same column flips. */
export function nextSort(current: Sort | null, column: SortColumn): Sort {
  if (current?.column === column) return { column, dir: current.dir === "asc" ? "desc" : "asc" };
  return { column, dir: column === "symbol" || column === "description" ? "asc" : "desc" };
}

function key(h: Holding, c: SortColumn): string | number | null {
  switch (c) {
    case "symbol":
      return h.symbol.toUpperCase();
    case "description":
      return h.description ? h.description.toUpperCase() : null;
    case "shares":
      return h.shares;
    case "price":
      return h.price;
    case "marketValue":
      return h.marketValue;
    case "costBasis":
      return h.costBasis;
    case "gain":
      return gainOf(h);
  }
}

/** Stable sort; null keys go last in both directions. */
export function sortHoldings(rows: readonly Holding[], sort: Sort | null): Holding[] {
  if (!sort) return [...rows];
  const sign = sort.dir === "asc" ? 1 : -1;
  return rows
    .map((h, i) => ({ h, i, k: key(h, sort.column) }))
    .sort((a, b) => {
      if (a.k === null || b.k === null) return a.k === b.k ? a.i - b.i : a.k === null ? 1 : -1;
      const c = a.k < b.k ? -1 : a.k > b.k ? 1 : 0;
      return c !== 0 ? c * sign : a.i - b.i;
    })
    .map((x) => x.h);
}

export interface HoldingGroups {
  open: Holding[];
  closed: Holding[];
  cash: Holding[];
}

export function groupHoldings(rows: readonly Holding[], sort: Sort | null): HoldingGroups {
  const cash = rows.filter(isCash);
  const sorted = sortHoldings(
    rows.filter((h) => !isCash(h)),
    sort,
  );
  return { open: sorted.filter((h) => !isClosed(h)), closed: sorted.filter(isClosed), cash };
}

export function holdingsTotal(rows: readonly Holding[]): { total: number; asOf: string | null } {
  let asOf: string | null = null;
  for (const h of rows) if (h.priceAsOf && (asOf === null || h.priceAsOf > asOf)) asOf = h.priceAsOf;
  return { total: rows.reduce((s, h) => s + h.marketValue, 0), asOf };
}

export function unpricedWarning(rows: readonly Holding[]): string | null {
  const n = rows.filter((h) => h.shares > 0 && h.marketValue === 0).length;
  if (n === 0) return null;
  return n === 1
    ? "1 holding has no price yet and counts as 0.00 in totals. Edit the holding or record a trade to set one."
    : `${n} holdings have no price yet and count as 0.00 in totals. Edit the holding or record a trade to set one.`;
}

export interface PriceLine {
  symbol: string;
  price: number;
  asOf?: string;
}

/** symbol,price[,date] lines; anything else (a header, a bad price) is skipped. */
export function readPriceFile(text: string): PriceLine[] {
  const out: PriceLine[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const cells = line.split(",").map((c) => c.trim());
    if (cells.length < 2) continue;
    const price = parseFloat(cells[1]);
    if (!cells[0] || Number.isNaN(price)) continue;
    const row: PriceLine = { symbol: cells[0], price };
    if (cells[2] !== undefined && /^\d{4}-\d{2}-\d{2}$/.test(cells[2])) row.asOf = cells[2];
    out.push(row);
  }
  return out;
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function priceImportText(s: { updated: number; skippedNotHeld: number }): string {
  let t = `Updated ${counted(s.updated, "price", "prices")}`;
  if (s.skippedNotHeld > 0) t += `, ${counted(s.skippedNotHeld, "symbol not held", "symbols not held")}`;
  return t;
}

export interface RefreshSummary {
  updated: number;
  notFound: number;
  failed: number;
  rateLimited: boolean;
  stalled?: string | null;
  skippedFresh: number;
}

export function refreshToast(s: RefreshSummary): { text: string; kind: "success" | "info" } {
  const parts = [`Updated ${counted(s.updated, "price", "prices")}`];
  if (s.notFound > 0) parts.push(`${s.notFound} not found (for mutual funds, switch the quote source to EODHD in Settings > Investing)`);
  if (s.failed > 0) parts.push(`${s.failed} failed`);
  if (s.skippedFresh > 0 && s.updated === 0) parts.push(`${s.skippedFresh} already fresh`);
  let text = parts.join(", ");
  if (s.rateLimited)
    text += ". Your quote provider's daily request limit was reached. Prices update oldest-first, so run Refresh again tomorrow to continue.";
  if (s.stalled) text += `. ${s.stalled}`;
  return { text, kind: s.updated > 0 ? "success" : "info" };
}

const SHARE_MOVING = new Set(["buy", "sell", "reinvest", "split"]);

export function deleteHoldingMessage(symbol: string, state: { pending: boolean; failed: boolean; txns: readonly Pick<InvestmentTransaction, "txnType">[] }): string {
  if (state.pending) return `Checking what else "${symbol}" has recorded...`;
  if (state.failed)
    return `Couldn't check whether "${symbol}" has recorded transactions. If it does, deleting the holding deletes them too, including cost basis and gain history. This cannot be undone.`;
  const n = state.txns.filter((t) => SHARE_MOVING.has(t.txnType)).length;
  if (n === 0) return `"${symbol}" will be removed from this account's holdings list.`;
  return `This holding has ${counted(n, "recorded transaction", "recorded transactions")}. Deleting it deletes them too, including cost basis and gain history. This cannot be undone.`;
}

export const TYPE_OPTIONS = [
  { id: "buy", label: "Buy" },
  { id: "sell", label: "Sell" },
  { id: "div", label: "Dividend (cash)" },
  { id: "reinvest", label: "Reinvest dividend" },
  { id: "split", label: "Split" },
] as const;

export const BADGE: Record<string, string> = { buy: "Buy", sell: "Sell", div: "Dividend", reinvest: "Reinvest", split: "Split" };
export const typeWord = (t: string) => (t === "div" ? "dividend" : t);

export interface BankPrefill {
  date: string;
  amount: number;
  memo: string;
  linkedTransactionId: number;
}

export interface RecordForm {
  txnType: string;
  symbol: string;
  date: string;
  shares: string;
  price: string;
  fee: string;
  amount: string;
  memo: string;
}

export function initialRecordForm(symbol: string, existing: InvestmentTransaction | null, prefill: BankPrefill | null, today = new Date()): RecordForm {
  const pre = existing ? null : prefill;
  const txnType = existing?.txnType ?? (pre ? (pre.amount >= 0 ? "div" : "buy") : "buy");
  return {
    txnType,
    symbol: existing?.symbol ?? symbol,
    date: existing?.date ?? pre?.date ?? toIsoDate(today),
    shares: existing ? String(existing.shares) : "",
    price: existing ? String(existing.price) : "",
    fee: existing && existing.fee !== 0 ? trimToCents(String(existing.fee)) : "",
    amount: existing && existing.amount !== 0 ? trimToCents(String(existing.amount)) : pre && txnType === "div" ? Math.abs(pre.amount).toFixed(2) : "",
    memo: existing?.memo ?? pre?.memo ?? "",
  };
}

const num = (s: string) => {
  const v = parseFloat(s);
  return Number.isNaN(v) ? 0 : v;
};

export function canRecord(f: RecordForm): boolean {
  if (!f.symbol.trim() || !f.date) return false;
  return f.txnType === "div" || num(f.shares) > 0;
}

export function recordValues(f: RecordForm) {
  const trades = f.txnType === "buy" || f.txnType === "sell" || f.txnType === "reinvest";
  return {
    date: f.date,
    txnType: f.txnType,
    symbol: f.symbol.trim(),
    shares: f.txnType === "div" ? 0 : num(f.shares),
    price: trades ? num(f.price) : 0,
    fee: trades ? (readMoney(f.fee) ?? 0) : 0,
    amount: f.txnType === "div" ? (readMoney(f.amount) ?? 0) : 0,
    memo: f.memo.trim() || null,
  };
}

/** The holdings row of a symbol as the backend keeps it (trimmed, upper-cased). */
export const normalizedSymbol = (s: string) => s.trim().toUpperCase();

/**
 * The position a share-moving transaction would rebuild from its recorded trades, dropping the
 * shares entered by hand: a user-owned holding of the symbol with shares whose history (when
 * known) holds no share-moving row. Bank-owned rows keep the bank's shares, so they never count.
 */
export function handEnteredPosition(
  holdings: readonly Holding[] | undefined,
  symbol: string,
  txnType: string,
  history: readonly Pick<InvestmentTransaction, "txnType">[] | undefined,
): Holding | null {
  if (!SHARE_MOVING.has(txnType) || !holdings || !history) return null;
  const wanted = normalizedSymbol(symbol);
  const h = holdings.find((x) => x.symbol === wanted);
  if (!h || isCash(h) || h.remoteHoldingId !== null || !(h.shares > 1e-9)) return null;
  return history.some((t) => SHARE_MOVING.has(t.txnType)) ? null : h;
}

export function rebuildWarning(h: Pick<Holding, "symbol" | "shares">): string {
  const shares = `${formatShares(h.shares)} ${h.shares === 1 ? "share" : "shares"}`;
  return `${h.symbol} holds ${shares} entered by hand. Recording this rebuilds the position from its recorded trades, so ${h.shares === 1 ? "that" : "those"} ${shares} will be replaced by what the trades add up to.`;
}
