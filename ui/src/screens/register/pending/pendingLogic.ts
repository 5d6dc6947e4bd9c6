// The pure rules of the downloaded-transactions pane: a row's kind, the counts over the pane,
// the count phrases and the texts built from them, and what a save of an edited row sends.
import { isDateInRange } from "../../../lib/dates";
import type { AutoMatchSummary, MatchCandidate, PendingImport } from "../../../types/commands";

export type PendingKind = "match" | "suggest" | "new";

export function pendingKind(p: Pick<PendingImport, "autoMatch" | "allCandidates">): PendingKind {
  if (p.autoMatch) return "match";
  return p.allCandidates.length > 0 ? "suggest" : "new";
}

export const KIND_BADGE: Record<PendingKind, string> = { match: "Match", suggest: "Suggest", new: "New" };

export interface PaneCounts {
  /** Rows of kind match. */
  m: number;
  /** Rows of kind suggest. */
  s: number;
  /** Rows of kind new. */
  n: number;
  /** Rows that are not of kind match. */
  o: number;
}

export function paneCounts(rows: readonly PendingImport[]): PaneCounts {
  let m = 0;
  let s = 0;
  let n = 0;
  for (const r of rows) {
    const k = pendingKind(r);
    if (k === "match") m++;
    else if (k === "suggest") s++;
    else n++;
  }
  return { m, s, n, o: s + n };
}

export const matches = (n: number) => (n === 1 ? `${n} match` : `${n} matches`);
export const rowsPhrase = (n: number) => (n === 1 ? `${n} row` : `${n} rows`);
/** What a running bulk action says while it works. */
export const bulkRunningText = (kind: "accept" | "new", n: number) => (kind === "accept" ? `Accepting ${matches(n)}…` : `Adding ${rowsPhrase(n)} as new…`);
export const left = (n: number) => (n === 0 ? "Nothing left in the pane." : `${rowsPhrase(n)} left for review.`);

export function acceptAllTooltip({ m, o }: PaneCounts): string {
  if (m === 0) return "No confirmed matches to accept. The rows below need review, or can be added as new.";
  if (o === 0) return `Accepts ${matches(m)}.`;
  return `Accepts ${matches(m)} and leaves the other ${rowsPhrase(o)} in the pane.`;
}

export const addAllTooltip = (n: number) =>
  `Adds the ${rowsPhrase(n)} with no match candidate to the register as new transactions. Nothing else is touched.`;

export function acceptAllMessage({ m, o }: PaneCounts): string {
  const head = `Accepts ${matches(m)}. Each one marks the transaction you already entered as cleared and takes the bank's amount, so an amount you typed can change. This cannot be undone.`;
  const tail = o > 0 ? `Nothing else is added. ${rowsPhrase(o)} stay in the pane for you to review or add.` : "Nothing else is added.";
  return `${head}\n\n${tail}`;
}

export const addAllTitle = (n: number) => `Add ${rowsPhrase(n)} as new?`;

export const addAllParagraphs = (n: number): string[] => [
  `Adds the ${rowsPhrase(n)} with no match candidate to your register as new transactions. This cannot be undone.`,
  "Payees keep the bank's raw description wherever you have no rename rule, and any row shown here without a category lands as Uncategorized. Renaming a payee on one row also renames its siblings here, so it is worth editing the few you recognize before adding the rest.",
  "No match candidate means nothing close enough turned up within five days of the bank's date. If you entered one of these yourself further out than that, use Match manually on it first, or you will end up with a duplicate.",
];

export interface ToastText {
  title: string;
  detail: string;
  kind: "success" | "info";
}

export function acceptAllToast(r: AutoMatchSummary): ToastText {
  if (r.matched > 0) return { title: "Matches accepted", detail: `Accepted ${matches(r.matched)}. ${left(r.leftForReview)}`, kind: "success" };
  return { title: "Nothing to accept", detail: `No confirmed matches were left to accept. ${left(r.leftForReview)}`, kind: "info" };
}

export function addAllToast(r: AutoMatchSummary): ToastText {
  if (r.addedNew > 0) {
    const added = r.addedNew === 1 ? `Added ${r.addedNew} transaction` : `Added ${r.addedNew} transactions`;
    return { title: "Added to the register", detail: `${added}. ${left(r.leftForReview)}`, kind: "success" };
  }
  if (r.leftForReview === 0) return { title: "Nothing to add", detail: "The pane was already empty, so nothing was added.", kind: "info" };
  return { title: "Nothing to add", detail: `Every row here has a match candidate, so nothing was added. ${left(r.leftForReview)}`, kind: "info" };
}

/** The score as a whole percentage: "87%". */
export const scorePercent = (score: number) => `${Math.round(score * 100)}%`;

export const possibleMatches = (n: number) => `${n} possible ${n === 1 ? "match" : "matches"}, review needed`;

/** The tooltip of a row's "Accept": which date the matched transaction keeps. */
export function acceptTooltip(row: Pick<PendingImport, "date">, match: Pick<MatchCandidate, "localDate">, format: (iso: string) => string): string {
  return match.localDate !== row.date ? `Keeps the matched transaction's date, ${format(match.localDate)}.` : "Marks the matched transaction cleared.";
}

/** The date rule shown under an edited row with candidates, or null without any. */
export function editDateNote(row: Pick<PendingImport, "autoMatch" | "allCandidates">, format: (iso: string) => string): string | null {
  if (row.autoMatch) {
    return `Accepting this match keeps the matched transaction's date, ${format(row.autoMatch.localDate)}. The date above is used if you add this as a new transaction instead.`;
  }
  if (row.allCandidates.length > 0) return "Accepting a match keeps the matched transaction's date. The date above is used if you add this as a new transaction instead.";
  return null;
}

export const deleteMessage = (row: Pick<PendingImport, "payee">, money: string) =>
  `"${row.payee}" (${money}) won't be added to the ledger. The bank row is discarded; you can re-download it from the bank if needed.`;

export interface EditDraft {
  date: string;
  payee: string;
  memo: string;
}

/** What a save of an edited row sends, in order: the date change, then the rename. */
export interface SavePlan {
  date: string | null;
  rename: { newPayee: string; newMemo: string | null } | null;
}

export function savePlan(row: Pick<PendingImport, "date" | "payee" | "memo">, draft: EditDraft): SavePlan {
  const payee = draft.payee.trim();
  const memoText = draft.memo.trim();
  const memo = memoText === "" ? null : memoText;
  const date = draft.date !== row.date ? draft.date : null;
  const rename = payee !== row.payee || memo !== (row.memo ?? null) ? { newPayee: payee, newMemo: memo } : null;
  return { date, rename };
}

/** A save needs a date and a payee that is not blank. */
export const canSave = (draft: EditDraft) => isDateInRange(draft.date) && draft.payee.trim() !== "";
