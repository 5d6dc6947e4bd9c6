// The form state both grid-row editors share (the entry row for a new transaction, the inline
// editor for an existing one): the fields and their change handlers, the payee auto-fill, the
// check-number stepping keys, the refusal of a date outside the span, and the guard that lets
// one save run at a time. What a save sends and when it runs stays with each row.
import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { DATE_RANGE_TEXT } from "../../lib/dates";
import { runGuarded } from "../../lib/guard";
import { showToast } from "../../lib/toast";
import type { PayeeSuggestion } from "../../components/pickers";
import { withDeposit, withPayment, type TransactionForm } from "./form";
import { checkKeyDelta, stepCheck } from "./keys";
import { formWithSuggestion, reportFailure, useNextCheckNumber, type FillMemory } from "./shared";

interface RowFormOptions {
  accountId: number;
  initial: () => TransactionForm;
  /** Whether a payee suggestion may fill the category of this form. */
  categoryFillable: (f: TransactionForm) => boolean;
}

export function useRowForm({ accountId, initial, categoryFillable }: RowFormOptions) {
  const [form, setForm] = useState<TransactionForm>(initial);
  // The form as last rendered (or as just staged), for handlers that outlive a render.
  const formRef = useRef(form);
  formRef.current = form;
  const filled = useRef<FillMemory>({});
  const dateRef = useRef<HTMLInputElement>(null);
  // Held before the first await, so a second Enter or click in the same frame saves nothing.
  const busyRef = useRef(false);
  const fillableRef = useRef(categoryFillable);
  fillableRef.current = categoryFillable;

  const change = useMemo(
    () => ({
      date: (date: string) => setForm((f) => ({ ...f, date })),
      checkNumber: (checkNumber: string) => setForm((f) => ({ ...f, checkNumber })),
      payee: (payee: string) => setForm((f) => ({ ...f, payee })),
      memo: (memo: string) => setForm((f) => ({ ...f, memo })),
      payment: (text: string) => setForm((f) => withPayment(f, text)),
      deposit: (text: string) => setForm((f) => withDeposit(f, text)),
    }),
    [],
  );

  const onSuggestion = (s: PayeeSuggestion) => setForm((f) => formWithSuggestion(f, s, filled.current, fillableRef.current(f)));

  /** Forgets what suggestions filled in, as a form emptied for the next entry must. */
  const forgetFills = () => {
    filled.current = {};
  };

  const nextCheck = useNextCheckNumber(accountId, change.checkNumber);

  /** Steps the check number on its stepping keys (an empty one asks for the next); answers whether the key was one. */
  const stepCheckKey = (e: KeyboardEvent<HTMLInputElement>): boolean => {
    const d = checkKeyDelta(e);
    if (d === null) return false;
    const step = stepCheck(formRef.current.checkNumber, d);
    if (step.kind === "set") {
      e.preventDefault();
      setForm((f) => ({ ...f, checkNumber: step.text }));
      return true;
    }
    if (step.kind === "next") {
      e.preventDefault();
      void nextCheck();
      return true;
    }
    return false;
  };

  /** Says a date outside the span is why nothing was saved, and puts the focus on the date. */
  const refuseDate = () => {
    showToast("Transaction not saved", DATE_RANGE_TEXT, "error");
    dateRef.current?.focus();
  };

  /** Runs one save at a time: `work`, then `onSaved`; a failure is logged as `logText` and toasted as `toastTitle`. */
  const save = <T>(work: () => Promise<T>, onSaved: (value: T) => void, logText: string, toastTitle: string) =>
    runGuarded(busyRef, () => work().then(onSaved, (e) => reportFailure(logText, toastTitle, e)));

  return { form, setForm, formRef, change, onSuggestion, forgetFills, nextCheck, stepCheckKey, dateRef, refuseDate, busyRef, save };
}
