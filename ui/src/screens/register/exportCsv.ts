// The register's CSV text.
import { csvMoney, csvRow, csvText } from "../../lib/csv";
import type { Transaction } from "./types";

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

export function registerCsvRows(rows: readonly Transaction[]): string {
  // Joined once, the page's text is one flat string: appended row by row it would be a chain
  // of pieces that writing the file then has to walk.
  const lines: string[] = [];
  for (const t of rows) {
    lines.push(csvRow(
      csvText(t.date),
      csvText(t.checkNumber),
      csvText(t.payee),
      csvText(t.memo),
      categoryColumn(t),
      t.amount < 0 ? csvMoney(Math.abs(t.amount)) : "",
      t.amount > 0 ? csvMoney(t.amount) : "",
      t.balanceAfter === null ? "" : csvMoney(t.balanceAfter),
      t.status === "cleared" ? "C" : "",
    ));
  }
  return lines.join("");
}

export function registerCsv(accountName: string, rows: readonly Transaction[]): string {
  return registerCsvHead(accountName) + registerCsvRows(rows);
}

export const EXPORT_PAGE_ROWS = 5000;

/**
 * The register's CSV fetched page by page in register order: one answer for a long register
 * is tens of megabytes of JSON held at once, a page of rows is a small one. `fetchPage`
 * answers at most `limit` rows under the export's filter: the first ones when `afterId` is
 * null, else those that follow the row `afterId` (the last row of the page before). Each page
 * is asked for before the one in hand becomes text, so the backend reads while the page writes.
 */
export async function pagedRegisterCsv(
  accountName: string,
  fetchPage: (afterId: number | null, limit: number) => Promise<{ transactions: readonly Transaction[] }>,
): Promise<string> {
  let out = registerCsvHead(accountName);
  let next = fetchPage(null, EXPORT_PAGE_ROWS);
  for (;;) {
    const rows = (await next).transactions;
    const more = rows.length >= EXPORT_PAGE_ROWS;
    if (more) next = fetchPage(rows[rows.length - 1].id, EXPORT_PAGE_ROWS);
    out += registerCsvRows(rows);
    if (!more) return out;
  }
}
