// The loan panel: a loan account's amortization terms, the schedule the backend computes from
// them and the balance, and the recorder that enters a monthly payment as an interest expense
// and a principal transfer. Shown as the account's Loan tab and as a dialog.
import { useQuery } from "@tanstack/react-query";
import { Loader2, Trash2 } from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState } from "react";
import { accountsQueryOptions } from "../../api/accounts";
import { categoriesQueryOptions } from "../../api/categories";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../../components/IconButton";
import { CategoryPicker, SavedAsHint } from "../../components/pickers";
import { AmountInput } from "../../components/ui/amount-input";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { errorMessage } from "../../lib/command-client";
import { formatDate, formatMoney, todayIso } from "../../lib/format";
import { readMoney } from "../../lib/money";
import { DATE_RANGE_TEXT, dateBounds, isDateInRange } from "../../lib/dates";
import { focusSoon } from "../../components/useFocusReturn";
import { showToast } from "../../lib/toast";
import type { Account, LoanSchedule, LoanTerms } from "../../types/commands";
import { loanScheduleOptions, useDeleteLoanTerms, useLoanTerms, useRecordLoanPayment, useSetLoanTerms } from "./api/loan";
import { cents, defaultFunding, fundingAccounts, plain, principalCents, startingInterest, termsValid } from "./loanLogic";

function Spinner({ text }: { text: string }) {
  return (
    <p className="inline-flex items-center gap-2 text-[13px] text-[var(--qv-text-secondary)]">
      <Loader2 size={14} className="animate-spin" aria-hidden /> {text}
    </p>
  );
}

const redBox = "rounded-[6px] border border-[var(--qv-status-danger)] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-danger)]";

export function LoanPanel({ account }: { account: Account }) {
  const id = account.id;
  const terms = useLoanTerms(id);
  const deleteTerms = useDeleteLoanTerms(id);
  const [editing, setEditing] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [recording, setRecording] = useState(false);
  // Where focus goes once the panel has drawn what an action leads to (the schedule may load first).
  const panel = useRef<HTMLDivElement>(null);
  const focusNext = useRef<"edit" | "record" | "form" | null>(null);
  useEffect(() => {
    const want = focusNext.current;
    const box = panel.current;
    if (!want || !box) return;
    const el =
      want === "form"
        ? box.querySelector<HTMLElement>('[data-testid="loan-terms-form"] input, [data-testid="loan-terms-form"] select')
        : box.querySelector<HTMLElement>(`[data-loan-focus="${want}"]`);
    if (!el) return;
    focusNext.current = null;
    el.focus();
  });
  const hasTerms = !!terms.data;
  const schedule = useQuery({ ...loanScheduleOptions(id), enabled: hasTerms && !editing });

  const remove = async () => {
    setRemoving(false);
    try {
      await deleteTerms.mutateAsync();
      setEditing(false);
      setRecording(false);
    } catch (e) {
      console.error("Failed to remove loan terms", e);
      showToast("Couldn't remove loan terms", errorMessage(e), "error");
    }
  };

  let body;
  if (terms.isPending) body = <Spinner text="Loading loan terms…" />;
  else if (terms.isError) body = <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't load loan terms. {errorMessage(terms.error)}</p>;
  else if (!terms.data || editing)
    body = (
      <LoanTermsForm
        accountId={id}
        terms={terms.data}
        onCancel={
          terms.data
            ? () => {
                focusNext.current = "edit";
                setEditing(false);
              }
            : undefined
        }
        onSaved={async () => {
          focusNext.current = "edit";
          setEditing(false);
        }}
      />
    );
  else if (schedule.isPending) body = <Spinner text="Computing schedule…" />;
  else if (schedule.isError)
    body = <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't compute the amortization schedule. {errorMessage(schedule.error)}</p>;
  else
    body = (
      <LoanScheduleView
        schedule={schedule.data}
        recording={recording}
        onToggleRecord={() => setRecording((r) => !r)}
        onEdit={() => {
          focusNext.current = "form";
          setRecording(false);
          setEditing(true);
        }}
        onRemove={() => setRemoving(true)}
        recorder={
          recording ? (
            <RecordLoanPaymentPanel
              account={account}
              terms={terms.data}
              schedule={schedule.data}
              onDone={() => {
                focusNext.current = "record";
                setRecording(false);
              }}
            />
          ) : null
        }
      />
    );

  return (
    <div ref={panel} data-testid="loan-panel" className="space-y-3">
      {body}
      <ConfirmDialog
        open={removing}
        title="Remove loan terms?"
        message="The account and its transactions are not affected."
        confirmLabel="Remove"
        tone="danger"
        irreversible
        onCancel={() => setRemoving(false)}
        onConfirm={() => void remove()}
      />
    </div>
  );
}

function LoanTermsForm({ accountId, terms, onCancel, onSaved }: { accountId: number; terms: LoanTerms | null; onCancel?: () => void; onSaved: () => Promise<void> }) {
  const categories = useQuery(categoriesQueryOptions);
  const [rate, setRate] = useState(terms ? String(terms.annualRatePct) : "");
  const [payment, setPayment] = useState(terms ? terms.paymentAmount.toFixed(2) : "");
  const [day, setDay] = useState(String(terms?.paymentDayOfMonth ?? 1));
  const [categoryId, setCategoryId] = useState<number | null>(terms?.interestCategoryId ?? null);
  const [original, setOriginal] = useState(terms?.originalAmount !== null && terms?.originalAmount !== undefined ? terms.originalAmount.toFixed(2) : "");
  const [start, setStart] = useState(terms?.startDate ?? "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const startOk = start.trim() === "" || isDateInRange(start);
  const valid = termsValid({ rate, payment, day, original }) && startOk;

  const setTerms = useSetLoanTerms(accountId);
  const saveButton = useRef<HTMLButtonElement>(null);
  const save = async () => {
    if (!valid || saving) return;
    setSaving(true);
    setError(null);
    try {
      const originalAmount = original.trim() === "" ? null : readMoney(original);
      if (originalAmount === null && original.trim() !== "") throw new Error("Original amount is not an amount");
      await setTerms.mutateAsync({
        annualRatePct: Number(rate),
        paymentAmount: readMoney(payment) ?? 0,
        paymentDayOfMonth: Number(day),
        interestCategoryId: categoryId,
        originalAmount,
        startDate: start.trim() === "" ? null : start,
      });
      await onSaved();
    } catch (e) {
      console.error("Failed to save loan terms", e);
      showToast("Couldn't save loan terms", errorMessage(e), "error");
      setError(errorMessage(e));
      // The button was disabled while saving, which drops focus (or leaves it on the disabled
      // button until the page notices): back to it for another try.
      focusSoon(() => saveButton.current, true);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      data-testid="loan-terms-form"
      className="max-w-xl space-y-3"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <p className="text-[13px] text-[var(--qv-text-secondary)]">Attach amortization terms to this account. The schedule is computed from the account's current balance forward to payoff.</p>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Annual rate %">
          <input type="number" step="0.01" className={`${inputClass} w-full`} placeholder="e.g. 6.25" value={rate} onChange={(e) => setRate(e.target.value)} />
        </Field>
        <Field label="Monthly payment">
          <AmountInput className={`${inputClass} w-full text-right`} placeholder="e.g. 500.00" value={payment} onChange={setPayment} />
        </Field>
        <Field label="Payment day of month">
          <select className={`${inputClass} w-full`} value={day} onChange={(e) => setDay(e.target.value)}>
            {Array.from({ length: 28 }, (_, i) => String(i + 1)).map((d) => (
              <option key={d} value={d}>
                {d}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Interest category" optional>
          <CategoryPicker categories={categories.data ?? []} value={categoryId} onChange={setCategoryId} placeholder="—" portalFixed ariaLabel="Interest category" />
        </Field>
        <Field label="Original amount" optional>
          <AmountInput className={`${inputClass} w-full text-right`} value={original} onChange={setOriginal} />
        </Field>
        <Field label="Start date" optional>
          <input type="date" {...dateBounds} aria-invalid={startOk ? undefined : true} className={`${inputClass} w-full`} value={start} onChange={(e) => setStart(e.target.value)} />
          {startOk ? null : <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">{DATE_RANGE_TEXT}</p>}
          <SavedAsHint raw={terms?.startDate} />
        </Field>
      </div>
      {error ? (
        <div role="alert" className={redBox}>
          {error}
        </div>
      ) : null}
      <div className="flex gap-2">
        {onCancel ? (
          <Button onClick={onCancel} disabled={saving}>
            Cancel
          </Button>
        ) : null}
        <Button ref={saveButton} type="submit" variant="primary" disabled={!valid || saving}>
          {saving ? "Saving…" : terms ? "Save changes" : "Save"}
        </Button>
      </div>
    </form>
  );
}

interface ScheduleViewProps {
  schedule: LoanSchedule;
  recording: boolean;
  onToggleRecord: () => void;
  onEdit: () => void;
  onRemove: () => void;
  recorder: React.ReactNode;
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-3 py-2">
      <div className="text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">{label}</div>
      <div className="text-[15px] font-semibold tabular-nums">{value}</div>
    </div>
  );
}

const LINE_PX = 20;
const SCHEDULE_PX = 320;

/** The schedule's lines; a schedule runs to 1,200 of them, so only those in view are drawn. */
function ScheduleTable({ rows }: { rows: LoanSchedule["rows"] }) {
  const box = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({
    count: rows.length,
    getScrollElement: () => box.current,
    estimateSize: () => LINE_PX,
    overscan: 10,
    // Sized like the panel until measured, so the first frame with the schedule has its lines.
    initialRect: { width: 800, height: SCHEDULE_PX },
  });
  const items = v.getVirtualItems();
  const before = items.length ? items[0].start : 0;
  const after = items.length ? v.getTotalSize() - items[items.length - 1].end : 0;
  return (
    <div ref={box} className="max-h-[320px] overflow-auto rounded-[8px] border border-[var(--qv-border-subtle)]">
      <table data-testid="loan-schedule" className="w-full border-collapse text-[12px] tabular-nums">
        <thead className="sticky top-0 bg-[var(--qv-bg-sunken)] text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">
          <tr>
            <th className="px-2 py-1 text-right">#</th>
            <th className="px-2 py-1 text-left">Date</th>
            <th className="px-2 py-1 text-right">Payment</th>
            <th className="px-2 py-1 text-right">Principal</th>
            <th className="px-2 py-1 text-right">Interest</th>
            <th className="px-2 py-1 text-right">Balance</th>
          </tr>
        </thead>
        <tbody>
          {before > 0 ? (
            <tr aria-hidden style={{ height: before }}>
              <td colSpan={6} className="p-0" />
            </tr>
          ) : null}
          {items.map((item) => {
            const r = rows[item.index];
            const i = item.index;
            return (
              <tr
                key={r.n}
                className={i === 0 ? "bg-[var(--qv-accent-soft)] font-medium" : i % 2 ? "bg-[var(--qv-bg-sunken)]" : ""}
              >
                <td className="px-2 py-0.5 text-right">{r.n}</td>
                <td className="px-2 py-0.5">{formatDate(r.date)}</td>
                <td className="px-2 py-0.5 text-right">{formatMoney(r.payment)}</td>
                <td className="px-2 py-0.5 text-right">{formatMoney(r.principal)}</td>
                <td className="px-2 py-0.5 text-right">{formatMoney(r.interest)}</td>
                <td className="px-2 py-0.5 text-right">{formatMoney(r.balanceAfter)}</td>
              </tr>
            );
          })}
          {after > 0 ? (
            <tr aria-hidden style={{ height: after }}>
              <td colSpan={6} className="p-0" />
            </tr>
          ) : null}
        </tbody>
      </table>
    </div>
  );
}

function LoanScheduleView({ schedule: s, recording, onToggleRecord, onEdit, onRemove, recorder }: ScheduleViewProps) {
  return (
    <div className="space-y-3">
      <div data-testid="loan-tiles" className="grid grid-cols-[repeat(auto-fit,minmax(130px,1fr))] gap-2">
        <Tile label="Remaining balance" value={formatMoney(s.balance)} />
        <Tile label="Monthly payment" value={formatMoney(s.terms.paymentAmount)} />
        <Tile label="Payoff date" value={s.payoffDate ? formatDate(s.payoffDate) : "—"} />
        <Tile label="Interest remaining" value={formatMoney(s.totalInterest)} />
      </div>
      {s.neverAmortizes ? (
        <p role="status" className="rounded-[6px] border border-[var(--qv-status-warning)] bg-[var(--qv-status-warning-bg)] px-3 py-2 text-[13px]">
          The payment doesn't cover monthly interest, so this loan never pays off. Increase the payment in the terms.
        </p>
      ) : (
        <ScheduleTable rows={s.rows} />
      )}
      <div className="flex items-center gap-2">
        <Button variant="primary" disabled={s.neverAmortizes} onClick={onToggleRecord} data-loan-focus="record">
          {recording ? "Cancel payment" : "Record Payment…"}
        </Button>
        <Button onClick={onEdit} data-loan-focus="edit">
          Edit Terms
        </Button>
        <IconButton icon={Trash2} label="Remove loan terms" tone="danger" onClick={onRemove} />
      </div>
      {recorder}
    </div>
  );
}

function RecordLoanPaymentPanel({ account, terms, schedule, onDone }: { account: Account; terms: LoanTerms; schedule: LoanSchedule; onDone: () => void }) {
  const accounts = useQuery(accountsQueryOptions);
  const categories = useQuery(categoriesQueryOptions);
  const payment = useRecordLoanPayment(account, (e) => {
    console.error("Failed to persist updated interest category", e);
    showToast("Couldn't save that interest category as the default", "It still applies to this payment. Set it again in Edit Terms to make it stick.", "warning");
  });
  const funding = fundingAccounts(accounts.data ?? [], account.id);
  const [fundingId, setFundingId] = useState<number | null>(null);
  const chosenFunding = fundingId ?? defaultFunding(funding);
  const [date, setDate] = useState(todayIso);
  const [total, setTotal] = useState(plain(terms.paymentAmount));
  const [interest, setInterest] = useState(plain(startingInterest(schedule)));
  const [categoryId, setCategoryId] = useState<number | null>(terms.interestCategoryId);
  const [busy, setBusy] = useState(false);
  const [halfDone, setHalfDone] = useState<string | null>(null);
  const running = useRef(false);
  const recordButton = useRef<HTMLButtonElement>(null);

  const t = cents(total);
  const i = cents(interest);
  const p = principalCents(total, interest);
  const principalOk = p !== null && p > 0;
  const needsCategory = i !== null && i > 0 && categoryId === null;
  const canRecord = !busy && isDateInRange(date) && chosenFunding !== null && t !== null && t > 0 && i !== null && i >= 0 && principalOk && (i === 0 || categoryId !== null);

  const record = async () => {
    if (!canRecord || running.current || chosenFunding === null || i === null || p === null) return;
    running.current = true;
    setBusy(true);
    setHalfDone(null);
    const I = i / 100;
    const P = p / 100;
    const termsChange =
      categoryId !== terms.interestCategoryId
        ? {
            accountId: account.id,
            annualRatePct: terms.annualRatePct,
            paymentAmount: terms.paymentAmount,
            paymentDayOfMonth: terms.paymentDayOfMonth,
            interestCategoryId: categoryId,
            originalAmount: terms.originalAmount,
            startDate: terms.startDate,
          }
        : null;
    let recorded = false;
    try {
      const outcome = await payment.mutateAsync({ fundingId: chosenFunding, date, interest: I, principal: P, categoryId, termsChange });
      if (outcome.step === "interest-failed") {
        console.error("Failed to record interest expense", outcome.error);
        showToast("Couldn't record payment", errorMessage(outcome.error), "error");
        return;
      }
      if (outcome.step === "principal-failed") {
        if (outcome.interestRecorded) {
          console.error("Principal transfer failed after interest was recorded", outcome.error);
          setHalfDone(`Interest was recorded, but the principal transfer failed: ${errorMessage(outcome.error)}. Enter the transfer manually in the register, or retry.`);
        } else {
          showToast("Couldn't record payment", errorMessage(outcome.error), "error");
        }
        return;
      }
      showToast("Payment recorded", `principal ${formatMoney(P)}, interest ${formatMoney(I)}`);
      recorded = true;
      onDone();
    } finally {
      running.current = false;
      setBusy(false);
      // A payment not recorded leaves the recorder open: focus, dropped while the button was
      // disabled (or still on it, disabled), goes back to it.
      if (!recorded) focusSoon(() => recordButton.current, true);
    }
  };

  if (accounts.isSuccess && funding.length === 0) {
    return <p className="text-[13px] text-[var(--qv-text-secondary)]">No active checking or savings account to fund the payment from. Add one first.</p>;
  }

  return (
    <section aria-label="Record a payment" className="max-w-xl space-y-3 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-3">
      <h3 className="text-[14px] font-semibold">Record a payment</h3>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Funding account">
          <select className={`${inputClass} w-full`} value={chosenFunding ?? ""} onChange={(e) => setFundingId(Number(e.target.value))}>
            {funding.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Date">
          <input type="date" {...dateBounds} aria-invalid={isDateInRange(date) ? undefined : true} className={`${inputClass} w-full`} value={date} onChange={(e) => setDate(e.target.value)} />
          {isDateInRange(date) ? null : <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">{DATE_RANGE_TEXT}</p>}
        </Field>
        <Field label="Total payment">
          <AmountInput className={`${inputClass} w-full text-right`} value={total} onChange={setTotal} />
        </Field>
        <Field label="Interest portion">
          <AmountInput className={`${inputClass} w-full text-right`} value={interest} onChange={setInterest} />
        </Field>
        <Field label="Principal (derived)">
          <input readOnly className={`${inputClass} w-full text-right`} value={p === null ? "—" : formatMoney(p / 100)} />
        </Field>
        <Field label="Interest category">
          <CategoryPicker categories={categories.data ?? []} value={categoryId} onChange={setCategoryId} placeholder="Required" portalFixed ariaLabel="Interest category" />
        </Field>
      </div>
      {!principalOk ? <p className="text-[12px] text-[var(--qv-status-danger)]">Principal must be greater than zero (total exceeds interest).</p> : null}
      {needsCategory ? <p className="text-[12px] text-[var(--qv-status-danger)]">Choose a category for the interest expense.</p> : null}
      {halfDone ? (
        <div role="alert" className={redBox}>
          {halfDone}
        </div>
      ) : null}
      <Button ref={recordButton} variant="primary" disabled={!canRecord} onClick={() => void record()}>
        {busy ? "Recording…" : "Record payment"}
      </Button>
    </section>
  );
}

/** The panel in a dialog, opened from the account manager. */
export function LoanDialog({ account, onClose }: { account: Account; onClose: () => void }) {
  return (
    <Dialog
      title="Loan terms & schedule"
      subtitle={account.name}
      onClose={onClose}
      closeButton
      size="2xl"
      layer="editor"
      footer={<Button onClick={onClose}>Close</Button>}
    >
      <LoanPanel account={account} />
    </Dialog>
  );
}
