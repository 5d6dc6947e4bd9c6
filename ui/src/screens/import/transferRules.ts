// The page's checks of a transfer file before anything reaches the backend, the counts it
// shows, and its progress estimate.

const TRANSFER_FORMAT = "quillora-transfer";
const TRANSFER_VERSION = 1;

export type TransferCheck =
  | { ok: true; countsLine: string; rowTotal: number }
  | { ok: false; title: string; detail: string };

const listLength = (doc: Record<string, unknown>, key: string) => (Array.isArray(doc[key]) ? (doc[key] as unknown[]).length : 0);

/** Checks a parsed transfer document: its format, then its version, then builds the counts. */
export function checkTransferDocument(doc: unknown): TransferCheck {
  const d = doc !== null && typeof doc === "object" && !Array.isArray(doc) ? (doc as Record<string, unknown>) : {};
  if (d.format !== TRANSFER_FORMAT) return { ok: false, title: "Not a transfer file", detail: "That file is not a Quillora transfer file." };
  const v = d.version;
  if (typeof v !== "number" || !Number.isInteger(v) || v < 1) {
    return { ok: false, title: "Not a transfer file", detail: "That file does not carry a Quillora version number." };
  }
  if (v > TRANSFER_VERSION) {
    return { ok: false, title: "That file is too new", detail: "This transfer file was made by a newer version of Quillora. Update, then import it again." };
  }
  const txns = listLength(d, "transactions") + listLength(d, "investmentTransactions");
  const holdings = listLength(d, "holdings");
  const countsLine =
    `${listLength(d, "accounts")} accounts, ${txns.toLocaleString()} transactions, ${listLength(d, "categories")} categories, ` +
    `${listLength(d, "budgets")} budgets, ${listLength(d, "recurringBills")} recurring bills, ${listLength(d, "payeeRules")} payee rules, ${holdings} holdings`;
  return { ok: true, countsLine, rowTotal: txns + holdings };
}

/** Rises quickly at first and stays at most 97 until the backend answers. */
export function transferPercent(seconds: number, rowTotal: number): number {
  const c = Math.max(3, rowTotal / 250);
  return Math.min(97, Math.round(97 * (1 - Math.exp(-Math.max(0, seconds) / (0.6 * c)))));
}

/** Today's local date as YYYY-MM-DD, for proposed file names. */
export function localDateStamp(d: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
