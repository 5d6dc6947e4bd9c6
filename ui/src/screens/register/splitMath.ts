// Split lines of the split editor. A line's amount is relative to the transaction's
// direction: on a deposit "200" is money in and "-200" money out; on a payment the other way
// round. Lines are sent as relative amount × the transaction's sign, so a mixed-sign split
// opens balanced and saves unchanged.
import { readMoney } from "../../lib/money";
import type { NewSplit, TransactionSplit } from "./types";

export interface SplitLine {
  key: number;
  categoryId: number | null;
  amount: string;
  memo: string;
  transferToId: number | null;
  orphanName: string | null;
}

let nextKey = 1;
export const newLineKey = (): number => nextKey++;

const signOf = (amount: number): 1 | -1 => (amount < 0 ? -1 : 1);

/** A line's amount as read (a leading "-" allowed); unreadable text counts as 0 (see linesReadable). */
export function lineAmount(text: string): number {
  return readMoney(text, { signed: true }) ?? 0;
}

/** Whether every line's amount is blank or readable; the editor saves nothing otherwise. */
export const linesReadable = (lines: readonly Pick<SplitLine, "amount">[]): boolean =>
  lines.every((l) => readMoney(l.amount, { signed: true }) !== null);

export function splitsTotal(lines: readonly Pick<SplitLine, "amount">[]): number {
  return lines.reduce((sum, l) => sum + lineAmount(l.amount), 0);
}

/** |A| minus the signed (relative) sum of the lines. */
export function remaining(transactionAmount: number, lines: readonly Pick<SplitLine, "amount">[]): number {
  return Math.abs(transactionAmount) - splitsTotal(lines);
}

export const isBalanced = (rem: number): boolean => Math.abs(rem) < 0.005;

/** "Add split": the remaining amount, never below zero. */
export function addSplitAmount(transactionAmount: number, lines: readonly Pick<SplitLine, "amount">[]): string {
  return Math.max(0, remaining(transactionAmount, lines)).toFixed(2);
}

const rel = (signed: number, s: 1 | -1): string => {
  const v = signed * s;
  return (Math.abs(v) < 0.005 ? 0 : v).toFixed(2);
};

/** Lines of a draft: from the staged splits, or one line holding the whole amount. */
export function draftLines(amount: number, staged: readonly NewSplit[], initialCategoryId: number | null): SplitLine[] {
  const s = signOf(amount);
  if (staged.length > 0) {
    return staged.map((sp) => ({
      key: newLineKey(),
      categoryId: sp.categoryId,
      amount: rel(sp.amount, s),
      memo: sp.memo ?? "",
      transferToId: sp.transferToAccountId,
      orphanName: sp.transferToAccountId === null ? sp.transferAccountName : null,
    }));
  }
  return [{ key: newLineKey(), categoryId: initialCategoryId, amount: Math.abs(amount).toFixed(2), memo: "", transferToId: null, orphanName: null }];
}

export interface SavedLinesResult {
  lines: SplitLine[];
  /** Linked legs whose mirror account is unknown (logged by the caller). */
  unlinkedLegs: Array<{ splitId: number; mirrorId: number }>;
}

/** Lines of a saved transaction: one per stored split, or one line with its category and |amount|. */
export function savedLines(
  amount: number,
  storedAmount: number,
  categoryId: number | null,
  splits: readonly TransactionSplit[] | undefined,
): SavedLinesResult {
  const s = signOf(amount);
  const unlinkedLegs: SavedLinesResult["unlinkedLegs"] = [];
  if (splits && splits.length > 0) {
    const lines = splits.map((sp) => {
      const linked = sp.transferTransactionId !== null;
      if (linked && sp.transferAccountId === null) unlinkedLegs.push({ splitId: sp.id, mirrorId: sp.transferTransactionId! });
      const target = linked ? sp.transferAccountId : null;
      return {
        key: newLineKey(),
        categoryId: sp.categoryId,
        amount: rel(sp.amount, s),
        memo: sp.memo ?? "",
        transferToId: target,
        orphanName: target === null && sp.transferAccountName ? sp.transferAccountName : null,
      };
    });
    return { lines, unlinkedLegs };
  }
  return {
    lines: [{ key: newLineKey(), categoryId, amount: Math.abs(storedAmount).toFixed(2), memo: "", transferToId: null, orphanName: null }],
    unlinkedLegs,
  };
}

/** The lines as sent: every line with a readable, non-blank amount, at relative amount × sign. */
export function linesToSend(lines: readonly SplitLine[], transactionAmount: number): NewSplit[] {
  const s = signOf(transactionAmount);
  const out: NewSplit[] = [];
  for (const l of lines) {
    const n = l.amount.trim() === "" ? null : readMoney(l.amount, { signed: true });
    if (n === null) continue;
    const memo = l.memo.trim();
    out.push({
      categoryId: l.categoryId,
      amount: Math.round(n * s * 100) / 100,
      memo: memo === "" ? null : memo,
      transferToAccountId: l.transferToId,
      transferAccountName: l.transferToId === null ? l.orphanName : null,
    });
  }
  return out;
}

/** A lone line that is a transfer or an orphan leg must be a plain transfer instead. */
export function singleTransferBlocked(lines: readonly SplitLine[]): boolean {
  return lines.length === 1 && (lines[0].transferToId !== null || lines[0].orphanName !== null);
}

/** The fields compared by the unsaved-changes test. */
export function baselineOf(lines: readonly SplitLine[]): string {
  return JSON.stringify(lines.map((l) => [l.categoryId, l.amount, l.memo, l.transferToId, l.orphanName]));
}
