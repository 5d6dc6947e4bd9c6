// The entry row's half-typed new transaction of each account, kept in memory while the ledger
// stays open so that going to another screen and back loses nothing. Account ids belong to one
// ledger: locking it or switching to another drops every draft.
import type { TransactionForm } from "./form";

const drafts = new Map<number, TransactionForm>();

export const draftOf = (accountId: number): TransactionForm | undefined => drafts.get(accountId);

/** Keeps the form as the account's draft, or drops the draft when the form holds nothing. */
export function keepDraft(accountId: number, form: TransactionForm | null): void {
  if (form) drafts.set(accountId, form);
  else drafts.delete(accountId);
}

export function dropAllDrafts(): void {
  drafts.clear();
}
