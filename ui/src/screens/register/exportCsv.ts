// The register's CSV text.
import { jsonTextPart, type JsonTextParts } from "../../lib/command-client";
import { fetchRegisterPage } from "./api/transactions";
import { csvMoney, csvRow, csvText } from "../../lib/csv";
import type { Transaction, TransactionFilter } from "./types";

// The split marker is the program's own fixed text, written as it stands; names are text cells.
function categoryColumn(t: Transaction): string {
  if (t.hasSplits) return "--SPLIT--";
  if (t.transferAccountName) return csvText(`[${t.transferAccountName}]`);
  return csvText(t.categoryName);
}

export function registerCsvHead(accountName: string): string {
  let out = csvRow("Account", csvText(accountName));
  out += csvRow();
  out += csvRow("Date", "Check #", "Payee", "Memo", "Category", "Payment", "Deposit", "Balance", "Status");
  return out;
}

// A field as `csvRow` writes it, for rows built by concatenation: one row of nine fields
// through csvRow's rest arguments, map and join costs several times this, on every row.
const NEEDS_QUOTES = /[",\r\n]/;
const cell = (s: string): string => (NEEDS_QUOTES.test(s) ? `"${s.replace(/"/g, '""')}"` : s);

/** The rows' lines; rows dated `skipDate` are left out (they belong to the next stretch). */
export function registerCsvRows(rows: readonly Transaction[], skipDate: string | null = null): string {
  // Joined once, the page's text is one flat string: appended row by row it would be a chain
  // of pieces that writing the file then has to walk.
  const lines: string[] = [];
  for (const t of rows) {
    const date = t.date;
    if (date === skipDate) continue;
    const a = t.amount;
    lines.push(
      cell(csvText(date)) + "," +
      cell(csvText(t.checkNumber)) + "," +
      cell(csvText(t.payee)) + "," +
      cell(csvText(t.memo)) + "," +
      cell(categoryColumn(t)) + "," +
      (a < 0 ? csvMoney(-a) : "") + "," +
      (a > 0 ? csvMoney(a) : "") + "," +
      (t.balanceAfter === null ? "" : csvMoney(t.balanceAfter)) + "," +
      (t.status === "cleared" ? "C" : "") + "\r\n",
    );
  }
  return lines.join("");
}

export function registerCsv(accountName: string, rows: readonly Transaction[]): string {
  return registerCsvHead(accountName) + registerCsvRows(rows);
}

export const EXPORT_PAGE_ROWS = 5000;
/** Stretches of the register read at once; the backend reads on three connections. */
export const EXPORT_STRETCHES = 4;

/**
 * Answers at most `limit` rows of `filter` in register order: the first ones when `afterId`
 * is null, else those that follow the row `afterId`.
 */
export type ExportPageFetch = (
  filter: TransactionFilter,
  afterId: number | null,
  limit: number,
) => Promise<{ transactions: readonly Transaction[] }>;


// The sort keys the backend orders by something other than the date; any other is the date.
const NON_DATE_SORTS: ReadonlySet<string> = new Set(["status", "memo", "check", "category", "amount", "payee"]);
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
const DAY_MS = 86_400_000;

// One stretch read page after page, each page the rows after the last one of the page before;
// the next page is asked for before the one in hand becomes text, so the backend reads while
// the page writes.
export async function stretchCsv(filter: TransactionFilter, skipDate: string | null, fetchPage: ExportPageFetch): Promise<string> {
  let out = "";
  let next = fetchPage(filter, null, EXPORT_PAGE_ROWS);
  for (;;) {
    const rows = (await next).transactions;
    const more = rows.length >= EXPORT_PAGE_ROWS;
    if (more) next = fetchPage(filter, rows[rows.length - 1].id, EXPORT_PAGE_ROWS);
    out += registerCsvRows(rows, skipDate);
    if (!more) return out;
  }
}

// Dates that cut the span from `first` to `last` (the register's first and last dates, in
// its order) into at most `count` stretches of about equal length, in register order, each
// strictly between the two; none when either is not a plain date.
function stretchBounds(first: string, last: string, count: number): string[] {
  if (!ISO_DATE.test(first) || !ISO_DATE.test(last)) return [];
  const from = Date.parse(first);
  const to = Date.parse(last);
  if (Number.isNaN(from) || Number.isNaN(to)) return [];
  const bounds: string[] = [];
  for (let i = 1; i < count; i++) {
    const day = from + Math.round((to - from) / count / DAY_MS * i) * DAY_MS;
    const date = new Date(day).toISOString().slice(0, 10);
    const inside = from < to ? date > first && date < last : date < first && date > last;
    if (inside && date !== bounds[bounds.length - 1]) bounds.push(date);
  }
  return bounds;
}

/**
 * The register's rows for its CSV, fetched page by page: one answer for a long register is tens
 * of megabytes of JSON held at once, a page of rows is a small one. Sorted by date, the register
 * is read as a few stretches of dates at once, each in pages, and the stretches' texts joined
 * in order are the whole register's. Each cut date is the end bound of one stretch and the
 * start bound of the next (the filter's dates are inclusive); the rows on it are read by both
 * and written by the next only, so every row falls in exactly one stretch, however the dates
 * are written. Sorted by another key, the register is one stretch. `readStretch` reads each
 * stretch and answers its text in whatever form the caller joins; the answers are in order.
 */
export async function registerStretches<T>(
  filter: TransactionFilter,
  fetchPage: ExportPageFetch,
  readStretch: (filter: TransactionFilter, skipDate: string | null) => Promise<T>,
): Promise<T[]> {
  if (NON_DATE_SORTS.has(filter.sortBy)) return [await readStretch(filter, null)];
  const desc = filter.sortDir === "desc";
  const [firstRows, lastRows] = await Promise.all([
    fetchPage(filter, null, 1),
    fetchPage({ ...filter, sortDir: desc ? "asc" : "desc" }, null, 1),
  ]);
  const first = firstRows.transactions[0];
  const last = lastRows.transactions[0];
  if (!first || !last) return [await readStretch(filter, null)];
  const bounds = stretchBounds(first.date, last.date, EXPORT_STRETCHES);
  // Descending, a stretch runs from its upper date down; ascending, from its lower date up.
  const [startKey, endKey] = desc ? (["dateTo", "dateFrom"] as const) : (["dateFrom", "dateTo"] as const);
  const stretches = Array.from({ length: bounds.length + 1 }, (_, k) => {
    const part: TransactionFilter = { ...filter };
    if (k > 0) part[startKey] = bounds[k - 1];
    if (k < bounds.length) part[endKey] = bounds[k];
    return readStretch(part, k < bounds.length ? bounds[k] : null);
  });
  return Promise.all(stretches);
}

/** One stretch's CSV lines as a part of their JSON string literal (see `JsonTextParts`). */
export type ExportStretchJson = (filter: TransactionFilter, skipDate: string | null) => Promise<string | Blob>;

/** One stretch of the register read from the backend page by page, as a part of its JSON string literal. */
export const stretchCsvJson = async (filter: TransactionFilter, skipDate: string | null): Promise<string> =>
  jsonTextPart(await stretchCsv(filter, skipDate, fetchRegisterPage));

/**
 * The register's CSV as the parts of its JSON string literal, for writing: the stretches' parts
 * come from `readStretch` (say, workers that escape and encode their own text), so the whole
 * text is never built in the page.
 */
export async function pagedRegisterCsvJson(
  accountName: string,
  filter: TransactionFilter,
  fetchPage: ExportPageFetch,
  readStretch: ExportStretchJson,
): Promise<JsonTextParts> {
  return { jsonParts: [jsonTextPart(registerCsvHead(accountName)), ...(await registerStretches(filter, fetchPage, readStretch))] };
}
