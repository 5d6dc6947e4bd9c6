// The register's CSV text.
import { csvMoney, csvRow, csvText } from "../../lib/csv";
import type { Transaction } from "./types";

// The split marker is the program's own fixed text, written as it stands; names are text cells.
function categoryColumn(t: Transaction): string {
  if (t.hasSplits) return "--SPLIT--";
  if (t.transferAccountName) return csvText(`[${t.transferAccountName}]`);
  return csvText(t.categoryName);
}

export function registerCsv(accountName: string, rows: readonly Transaction[]): string {
  let out = csvRow("Account", csvText(accountName));
  out += csvRow();
  out += csvRow("Date", "Check #", "Payee", "Memo", "Category", "Payment", "Deposit", "Balance", "Status");
  for (const t of rows) {
    out += csvRow(
      csvText(t.date),
      csvText(t.checkNumber),
      csvText(t.payee),
      csvText(t.memo),
      categoryColumn(t),
      t.amount < 0 ? csvMoney(Math.abs(t.amount)) : "",
      t.amount > 0 ? csvMoney(t.amount) : "",
      t.balanceAfter === null ? "" : csvMoney(t.balanceAfter),
      t.status === "cleared" ? "C" : "",
    );
  }
  return out;
}
