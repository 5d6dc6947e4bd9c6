// The dialogs that act on one occurrence: entering it into the ledger and editing that one
// instance. Both report failures inside themselves and stay open.
import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { accountsQueryOptions } from "../api/accounts";
import { ErrorBox } from "./ErrorBox";
import { Button } from "./ui/button";
import { AmountInput } from "./ui/amount-input";
import { Dialog } from "./ui/dialog";
import { Field, inputClass } from "./ui/field";
import { readMoney } from "../lib/money";
import { DATE_RANGE_TEXT, dateBounds, isDateInRange, parseIso } from "../lib/dates";
import type { UpcomingOccurrence } from "../types/commands";

function shortDate(iso: string): string {
  const d = parseIso(iso);
  return d ? d.toLocaleDateString(undefined, { month: "short", day: "numeric" }) : iso;
}

export interface EnterValues {
  amount: number;
  payee: string;
  memo: string | null;
  txnDate: string;
}

export interface EnterOccurrenceDialogProps {
  occurrence: UpcomingOccurrence;
  busy: boolean;
  error: string | null;
  onSubmit: (values: EnterValues) => void;
  onCancel: () => void;
}

/** Enters one occurrence as a real transaction; the amount may be adjusted first. */
export function EnterOccurrenceDialog({ occurrence: o, busy, error, onSubmit, onCancel }: EnterOccurrenceDialogProps) {
  const deposit = o.amount > 0;
  const [date, setDate] = useState(o.date);
  const [amount, setAmount] = useState(Math.abs(o.amount).toFixed(2));
  const [payee, setPayee] = useState(o.payee);
  const [memo, setMemo] = useState(o.memo ?? "");
  const amountRef = useRef<HTMLInputElement>(null);
  const accounts = useQuery(accountsQueryOptions);
  const accountName = accounts.isPending
    ? "Loading..."
    : accounts.isError
      ? "Couldn't load the account name"
      : accounts.data.find((a) => a.id === o.accountId)?.name ?? "Unknown account";
  const parsed = readMoney(amount);
  // A cleared date enters on the occurrence's own date.
  const dateOk = date === "" || isDateInRange(date);

  const submit = () => {
    if (busy || parsed === null || amount.trim() === "" || !dateOk) return;
    const abs = Math.abs(parsed);
    onSubmit({
      amount: deposit ? abs : -abs,
      payee: payee.trim() || o.payee,
      memo: memo.trim() || null,
      txnDate: date || o.date,
    });
  };

  return (
    <Dialog
      title={`Enter "${o.payee}"`}
      subtitle="Adds this bill to the ledger as a real transaction. Adjust the amount here for variable bills like utilities."
      onClose={onCancel}
      busy={busy}
      initialFocus={amountRef}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel} disabled={busy}>
            Cancel
          </Button>
          <Button variant="primary" onClick={submit} disabled={busy || amount.trim() === "" || parsed === null || !dateOk}>
            {busy ? "Entering..." : "Enter into ledger"}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field label="Date">
          <input type="date" {...dateBounds} aria-invalid={dateOk ? undefined : true} className={`${inputClass} w-full`} value={date} onChange={(e) => setDate(e.target.value)} />
          {dateOk ? null : <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">{DATE_RANGE_TEXT}</p>}
        </Field>
        <Field label={deposit ? "Amount (deposit)" : "Amount (payment)"}>
          <AmountInput ref={amountRef} className={`${inputClass} w-full text-right`} value={amount} onChange={setAmount} />
        </Field>
        <Field label="Payee">
          <input className={`${inputClass} w-full`} value={payee} required onChange={(e) => setPayee(e.target.value)} />
        </Field>
        <Field label="Memo (optional)">
          <input className={`${inputClass} w-full`} value={memo} placeholder={o.memo ?? ""} onChange={(e) => setMemo(e.target.value)} />
        </Field>
        <div className="text-[12px] text-[var(--qv-text-secondary)]">
          {deposit ? "Into account: " : "Paid from account: "}
          <span className="text-[var(--qv-text-primary)]">{accountName}</span>
        </div>
        {o.categoryName ? (
          <div className="text-[12px] text-[var(--qv-text-secondary)]">
            Category: <span className="text-[var(--qv-text-primary)]">{o.categoryName}</span>
          </div>
        ) : null}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
      <ErrorBox text={error} variant="danger" />
    </Dialog>
  );
}

export interface EditValues {
  amount: number | null;
  payee: string | null;
  memo: string | null;
}

export interface EditOccurrenceDialogProps {
  occurrence: UpcomingOccurrence;
  busy: boolean;
  error: string | null;
  onSubmit: (values: EditValues) => void;
  onCancel: () => void;
}

/** A one-off change to one occurrence; the bill's later occurrences keep their values. */
export function EditOccurrenceDialog({ occurrence: o, busy, error, onSubmit, onCancel }: EditOccurrenceDialogProps) {
  const [amount, setAmount] = useState(o.amount.toFixed(2));
  const [payee, setPayee] = useState(o.payee);
  const [memo, setMemo] = useState(o.memo ?? "");
  const amountRef = useRef<HTMLInputElement>(null);
  // A blank amount goes back to the bill's own; text that reads as no amount saves nothing.
  const blank = amount.trim() === "";
  const parsed = blank ? null : readMoney(amount, { signed: true });
  const unreadable = !blank && parsed === null;

  const submit = () => {
    if (busy || unreadable) return;
    onSubmit({ amount: parsed, payee: payee.trim() || null, memo: memo.trim() || null });
  };

  return (
    <Dialog
      title="Edit this instance"
      subtitle={`Adjusts only the ${shortDate(o.date)} occurrence of "${o.payee}". Future occurrences keep the original amount and payee. Use this for variable bills like utilities.`}
      onClose={onCancel}
      busy={busy}
      initialFocus={amountRef}
      footer={
        <>
          <Button variant="secondary" onClick={onCancel} disabled={busy}>
            Cancel
          </Button>
          <Button variant="primary" onClick={submit} disabled={busy || unreadable}>
            {busy ? "Saving..." : "Save changes"}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field label="Amount">
          <AmountInput ref={amountRef} signed className={`${inputClass} w-full text-right`} value={amount} onChange={setAmount} />
        </Field>
        <Field label="Payee (blank = use template default)">
          <input className={`${inputClass} w-full`} value={payee} onChange={(e) => setPayee(e.target.value)} />
        </Field>
        <Field label="Memo (optional)">
          <input className={`${inputClass} w-full`} value={memo} onChange={(e) => setMemo(e.target.value)} />
        </Field>
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
      <ErrorBox text={error} variant="danger" />
    </Dialog>
  );
}
