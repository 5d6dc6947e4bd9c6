// The rules of linking SimpleFIN accounts: which ledger account a claimed account starts on,
// the type a new account is guessed to have, the texts of each table row, the warnings when a
// target's type does not fit, and when the mapping may be saved.
import type { Account, BankConnection, ClaimedAccount, CreateNewAccount, SimpleFinMapping } from "../../types/commands";
import { accountTypeLabel } from "../../api/account-types";

/** The select value of "+ Create new account". */
export const CREATE_NEW = "__create__";

/** Where one claimed account goes: nowhere, an existing account, or a planned new one. */
export interface RowChoice {
  target: "skip" | "create" | number;
  /** Kept while another target is chosen, so switching back restores it. */
  planned: CreateNewAccount | null;
}

export type LocalAccount = Pick<Account, "id" | "name" | "accountType" | "institution">;

function words(text: string): Set<string> {
  return new Set(
    text
      .toLowerCase()
      .split(/[^a-z0-9_]+/)
      .filter((w) => w.length >= 3),
  );
}

/** The local account sharing the most words with the claimed one (the earlier on a tie), or null. */
export function bestMatch(claimed: Pick<ClaimedAccount, "orgName" | "accountName">, locals: readonly LocalAccount[]): LocalAccount | null {
  const wanted = words(`${claimed.orgName ?? ""} ${claimed.accountName}`);
  let best: LocalAccount | null = null;
  let bestScore = 0;
  for (const local of locals) {
    const have = words(`${local.name} ${local.institution ?? ""}`);
    let score = 0;
    for (const w of wanted) if (have.has(w)) score += 1;
    if (score > bestScore) {
      best = local;
      bestScore = score;
    }
  }
  return best;
}

/** A decimal text as a number, or null when it is not one. */
function parseDecimal(text: string): number | null {
  const t = text.trim();
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  return Number(t);
}

export function guessAccountType(claimed: Pick<ClaimedAccount, "orgName" | "accountName" | "balance" | "holdingCount">): string {
  if (claimed.holdingCount > 0) return "investment";
  // "Credit union" names a kind of bank, not a card.
  const text = `${claimed.orgName ?? ""} ${claimed.accountName}`.replace(/\bcredit\s*union\b/gi, " ").toLowerCase();
  if (text.includes("credit") || text.includes("card")) return "credit_card";
  if (text.includes("sav")) return "savings";
  if (text.includes("loan") || text.includes("mortgage")) return "loan";
  const balance = parseDecimal(claimed.balance);
  if (balance !== null && balance < 0) return "credit_card";
  return "checking";
}

const plannedAccount = (claimed: ClaimedAccount): CreateNewAccount => ({ name: claimed.accountName, accountType: guessAccountType(claimed) });

/** The choices the mapping table starts with, one per claimed account in the order received. */
export function initialChoices(claimed: readonly ClaimedAccount[], locals: readonly LocalAccount[]): RowChoice[] {
  if (locals.length === 0) return claimed.map((c) => ({ target: "create", planned: plannedAccount(c) }));
  const taken = new Set<number>();
  return claimed.map((c) => {
    const match = bestMatch(c, locals);
    if (match === null || taken.has(match.id)) return { target: "skip", planned: null };
    taken.add(match.id);
    return { target: match.id, planned: null };
  });
}

/** The row's choice after the person picks a select value. */
export function choose(row: RowChoice, value: string, claimed: ClaimedAccount): RowChoice {
  if (value === CREATE_NEW) return { target: "create", planned: row.planned ?? plannedAccount(claimed) };
  if (value === "") return { ...row, target: "skip" };
  return { ...row, target: Number(value) };
}

export const selectValue = (row: RowChoice) => (row.target === "skip" ? "" : row.target === "create" ? CREATE_NEW : String(row.target));

export function formatClaimBalance(balance: string, currency: string): string {
  const n = parseDecimal(balance);
  if (n === null) return balance;
  const digits = Math.abs(n).toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return `${n < 0 ? "-" : ""}${currency === "USD" ? "$" : ""}${digits}`;
}

/** The line under a claimed account's name. */
export function claimedAccountLine(c: ClaimedAccount): string {
  const txns = `${c.transactionCount} ${c.transactionCount === 1 ? "txn" : "txns"}`;
  const kind = c.holdingCount > 0 ? `Investment · ${c.holdingCount} ${c.holdingCount === 1 ? "position" : "positions"}` : "Cash account";
  return `${c.orgName ?? "(unknown bank)"} · ${txns} · ${kind}`;
}

/** A warning when the target's type does not fit what the bank reports, else null. */
export function typeWarning(claimed: ClaimedAccount, row: RowChoice, locals: readonly LocalAccount[]): string | null {
  let target: { name: string; accountType: string } | undefined;
  if (row.target === "create") target = row.planned ?? undefined;
  else if (row.target !== "skip") target = locals.find((a) => a.id === row.target);
  if (!target) return null;
  const name = `"${target.name}"`;
  if (claimed.holdingCount > 0 && target.accountType !== "investment")
    return `Reports investment positions, but ${name} is a ${accountTypeLabel(target.accountType)} account. Positions will not sync.`;
  if (claimed.holdingCount === 0 && target.accountType === "investment")
    return row.target === "create"
      ? `Looks like a cash account, but ${name} would be an investment account. Its balance will show as uninvested cash. For normal transaction tracking, pick Checking or Savings now.`
      : `Looks like a cash account, but ${name} is an investment account. Its balance will show as uninvested cash. If you want normal transaction tracking, use a checking or savings account (you can change the type in Accounts before any history exists).`;
  return null;
}

/** Why the mapping cannot be saved yet, or null when it can. */
export function saveBlocker(rows: readonly RowChoice[]): string | null {
  if (!rows.some((r) => r.target !== "skip")) return "No accounts mapped. You'll have to map or create at least one to actually sync anything.";
  if (rows.some((r) => r.target === "create" && (r.planned?.name.trim() ?? "") === "")) return "Name each new account before saving.";
  return null;
}

/** One mapping per claimed account; a skipped one carries no account. */
export function mappingsPayload(claimed: readonly ClaimedAccount[], rows: readonly RowChoice[]): SimpleFinMapping[] {
  return claimed.map((c, i) => {
    const row = rows[i];
    if (row.target === "create" && row.planned) return { remoteId: c.remoteId, localAccountId: null, createNew: { name: row.planned.name.trim(), accountType: row.planned.accountType } };
    return { remoteId: c.remoteId, localAccountId: typeof row.target === "number" ? row.target : null };
  });
}

export const usesSeveralCurrencies = (claimed: readonly ClaimedAccount[]) => new Set(claimed.map((c) => c.currency)).size > 1;

export const simplefinConnections = (connections: readonly BankConnection[]) => connections.filter((c) => c.provider === "simplefin");

export function relinkCountLine(n: number): string {
  return `Re-linking will rotate ${n} ${n === 1 ? "connection" : "connections"}. Account mappings stay the same; previously-imported transactions are kept.`;
}

const ERROR_STATUSES = new Set(["error", "ofx_error", "parse_error", "simplefin_error", "missing_account"]);

/** The status word of a connection in the SimpleFIN details. */
export function statusWord(status: string | null): string {
  if (status === "ok") return "OK";
  if (status === "warning") return "Warning";
  if (status !== null && ERROR_STATUSES.has(status)) return "Error";
  return "—";
}
