// The one form model of the entry row, the inline editor and the full-screen editor, and
// the rules that turn it into create, update, convert or split hand-off requests.
import { todayIso, trimToCents } from "../../lib/format";
import { isDateInRange } from "../../lib/dates";
import { readMoney } from "../../lib/money";
import type { Account, NewSplit, NewTransaction, Transaction, UpdateTransaction } from "./types";

export interface TransactionForm {
  date: string;
  payee: string;
  memo: string;
  checkNumber: string;
  categoryId: number | null;
  payment: string;
  deposit: string;
  transferToId: number | null;
  splits: NewSplit[];
}

export function emptyForm(date: string = todayIso()): TransactionForm {
  return { date, payee: "", memo: "", checkNumber: "", categoryId: null, payment: "", deposit: "", transferToId: null, splits: [] };
}

/** Whether both amount fields are blank or hold an amount that can be read. */
export function formAmountsReadable(f: Pick<TransactionForm, "payment" | "deposit">): boolean {
  return readMoney(f.payment) !== null && readMoney(f.deposit) !== null;
}

/** +deposit when the deposit is above zero, else −payment; an unreadable side counts as 0 (see formAmountsReadable). */
export function formAmount(f: Pick<TransactionForm, "payment" | "deposit">): number {
  const deposit = readMoney(f.deposit) ?? 0;
  if (deposit > 0) return deposit;
  const payment = readMoney(f.payment) ?? 0;
  return payment === 0 ? 0 : -payment;
}

export function formAmountsOf(amount: number): { payment: string; deposit: string } {
  if (amount < 0) return { payment: Math.abs(amount).toFixed(2), deposit: "" };
  if (amount > 0) return { payment: "", deposit: amount.toFixed(2) };
  return { payment: "", deposit: "" };
}

/** Typing into one amount side empties the other; both are cut to cents. */
export function withPayment<F extends TransactionForm>(f: F, text: string): F {
  const payment = trimToCents(text);
  return { ...f, payment, deposit: payment !== "" ? "" : f.deposit };
}

export function withDeposit<F extends TransactionForm>(f: F, text: string): F {
  const deposit = trimToCents(text);
  return { ...f, deposit, payment: deposit !== "" ? "" : f.payment };
}

export function formFromTransaction(t: Transaction): TransactionForm {
  return {
    date: t.date,
    payee: t.payee,
    memo: t.memo ?? "",
    checkNumber: t.checkNumber ?? "",
    categoryId: t.categoryId,
    ...formAmountsOf(t.amount),
    transferToId: null,
    splits: [],
  };
}

const trimOrNull = (s: string): string | null => {
  const t = s.trim();
  return t === "" ? null : t;
};

/** Whether the form's date can be sent (a calendar date from 1900 to 2100). */
export const formDateReadable = (f: Pick<TransactionForm, "date">): boolean => isDateInRange(f.date);

export const canSaveAsNew = (f: TransactionForm): boolean => f.payee.trim() !== "" && formAmountsReadable(f) && formDateReadable(f);

export function toNewTransaction(f: TransactionForm, accountId: number): NewTransaction {
  const staged = f.splits.length > 0;
  return {
    accountId,
    date: f.date,
    payee: f.payee.trim(),
    memo: trimOrNull(f.memo),
    checkNumber: trimOrNull(f.checkNumber),
    categoryId: f.transferToId !== null || staged ? null : f.categoryId,
    amount: formAmount(f),
    transferToAccountId: f.transferToId,
    splits: staged ? f.splits : null,
  };
}

/** Whether the create touches accounts other than its own. */
export function touchesOtherAccounts(input: NewTransaction): boolean {
  return input.transferToAccountId !== null || (input.splits ?? []).some((s) => s.transferToAccountId !== null);
}

export const isTransfer = (t: Pick<Transaction, "transferTransactionId" | "transferAccountName">): boolean =>
  t.transferTransactionId !== null || t.transferAccountName !== null;

const AMOUNT_EPS = 0.0001;

export function hasChanges(f: TransactionForm, t: Transaction): boolean {
  return (
    f.date !== t.date ||
    f.payee.trim() !== t.payee ||
    trimOrNull(f.memo) !== (t.memo ?? null) ||
    trimOrNull(f.checkNumber) !== (t.checkNumber ?? null) ||
    f.categoryId !== t.categoryId ||
    Math.abs(formAmount(f) - t.amount) > AMOUNT_EPS ||
    f.transferToId !== null
  );
}

export interface PendingEdit {
  date: string;
  memo: string | null;
  checkNumber: string | null;
  payee?: string;
  amount?: number;
}

export function pendingEditOf(f: TransactionForm, t: Transaction): PendingEdit {
  const edit: PendingEdit = { date: f.date, memo: trimOrNull(f.memo), checkNumber: trimOrNull(f.checkNumber) };
  const payee = f.payee.trim();
  if (payee !== "") edit.payee = payee;
  const amount = formAmount(f);
  if (Math.abs(amount - t.amount) > AMOUNT_EPS) edit.amount = amount;
  return edit;
}

export type EditAction =
  | { kind: "cancel" }
  | { kind: "invalid" }
  | { kind: "update"; input: UpdateTransaction }
  | { kind: "splits"; pending: PendingEdit }
  | { kind: "convert"; targetAccountId: number; preliminary: UpdateTransaction | null };

/** Decides what saving an edited row does. */
export function classifyEdit(f: TransactionForm, t: Transaction): EditAction {
  if (!formAmountsReadable(f) || (f.date !== t.date && !formDateReadable(f))) return { kind: "invalid" };
  if (!hasChanges(f, t)) return { kind: "cancel" };
  const target = isTransfer(t) ? null : f.transferToId;
  const payee = f.payee.trim();
  if (payee === "" && target === null) return { kind: "cancel" };
  if (t.hasSplits) {
    const pending = pendingEditOf(f, t);
    if (pending.amount !== undefined) return { kind: "splits", pending };
    return { kind: "update", input: { id: t.id, ...pending } };
  }
  const input: UpdateTransaction = {
    id: t.id,
    date: f.date,
    payee,
    memo: trimOrNull(f.memo),
    checkNumber: trimOrNull(f.checkNumber),
    categoryId: f.categoryId,
    amount: formAmount(f),
  };
  if (target !== null) {
    // Only what besides the target changed is written first; the category goes with the
    // conversion and an empty payee means "keep the stored one".
    const rest: TransactionForm = { ...f, transferToId: null, categoryId: t.categoryId, payee: payee === "" ? t.payee : f.payee };
    let preliminary: UpdateTransaction | null = null;
    if (hasChanges(rest, t)) {
      const { categoryId: _dropped, ...withoutCategory } = input;
      void _dropped;
      preliminary = withoutCategory;
      if (payee === "") delete preliminary.payee;
    }
    return { kind: "convert", targetAccountId: target, preliminary };
  }
  return { kind: "update", input };
}

export interface ExtraOption {
  key: string;
  label: string;
}

export const TRANSFER_GROUP_LABEL = "Transfer to account";
const XFER_PREFIX = "xfer:";

/** One "[name]" option per active account other than the form's own. */
export function transferTargetOptions(accounts: readonly Account[] | undefined, ownAccountId: number): ExtraOption[] {
  return (accounts ?? [])
    .filter((a) => a.isActive && a.id !== ownAccountId)
    .map((a) => ({ key: `${XFER_PREFIX}${a.id}`, label: `[${a.name}]` }));
}

export function transferKeyToId(key: string): number | null {
  if (!key.startsWith(XFER_PREFIX)) return null;
  const n = Number(key.slice(XFER_PREFIX.length));
  return Number.isInteger(n) ? n : null;
}

export function transferIdToKey(id: number | null): string | null {
  return id === null ? null : `${XFER_PREFIX}${id}`;
}

/** Whether the row holds anything the person typed (the entry row's Escape-anywhere test). */
export function formHasContent(f: TransactionForm): boolean {
  return (
    f.payee !== "" ||
    f.payment !== "" ||
    f.deposit !== "" ||
    f.memo !== "" ||
    f.checkNumber !== "" ||
    f.categoryId !== null ||
    f.transferToId !== null ||
    f.splits.length > 0
  );
}
