// The form that creates or edits one recurring bill, income or scheduled transfer.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { X } from "lucide-react";
import { IconButton } from "../../components/IconButton";
import { InfoTip } from "../../components/InfoTip";
import { autoFillValue, CategoryPicker, PayeeInput, SavedAsHint, type PayeeSuggestion } from "../../components/pickers";
import { AmountInput } from "../../components/ui/amount-input";
import { Button } from "../../components/ui/button";
import { DialogFrame } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { focusableElements } from "../../components/useFocusTrap";
import { errorMessage } from "../../lib/command-client";
import { todayIso } from "../../lib/format";
import { readMoney } from "../../lib/money";
import type { Account, Category, RecurringBill } from "../../types/commands";
import { useSaveRecurringBill } from "./api/recurring-bills";
import { FREQUENCIES, intervalUnit, ordinal, strayDayOption, strayWeekdayOption, WEEKDAYS } from "./billsLogic";

export type BillType = "expense" | "income" | "transfer";

export interface BillFormValues {
  accountId: number;
  payee: string;
  type: BillType;
  amount: string;
  transferTo: number | null;
  categoryId: number | null;
  memo: string;
  frequency: string;
  interval: string;
  dayOfMonth: number | null;
  dayOfWeek: number | null;
  startDate: string;
  endDate: string;
  autoEnter: boolean;
  daysAhead: string;
}

const monthly = (f: string) => f === "monthly" || f === "quarterly" || f === "yearly";
const weekly = (f: string) => f === "weekly" || f === "biweekly";

export function initialValues(bill: RecurringBill | null, accounts: readonly Account[]): BillFormValues {
  const eligible = formAccounts(accounts);
  if (!bill) {
    return {
      accountId: eligible[0]?.id ?? 0,
      payee: "",
      type: "expense",
      amount: "",
      transferTo: null,
      categoryId: null,
      memo: "",
      frequency: "monthly",
      interval: "1",
      dayOfMonth: null,
      dayOfWeek: null,
      startDate: todayIso(),
      endDate: "",
      autoEnter: false,
      daysAhead: "0",
    };
  }
  return {
    accountId: bill.accountId,
    payee: bill.payee,
    type: bill.isTransfer ? "transfer" : bill.amount > 0 ? "income" : "expense",
    amount: Math.abs(bill.amount).toFixed(2),
    transferTo: bill.transferToAccountId,
    categoryId: bill.categoryId,
    memo: bill.memo ?? "",
    frequency: bill.frequency,
    interval: String(bill.intervalCount),
    dayOfMonth: bill.dayOfMonth,
    dayOfWeek: bill.dayOfWeek,
    startDate: bill.startDate,
    endDate: bill.endDate ?? "",
    autoEnter: bill.autoEnter,
    daysAhead: String(bill.autoEnterDaysAhead),
  };
}

const formAccounts = (accounts: readonly Account[]) =>
  accounts.filter((a) => a.isActive && a.accountType !== "investment").sort((a, b) => a.name.localeCompare(b.name));

/** The fields both the create and the update record carry. */
export function billFields(v: BillFormValues) {
  const abs = Math.abs(readMoney(v.amount) ?? 0);
  const interval = parseInt(v.interval, 10);
  const ahead = parseInt(v.daysAhead, 10);
  return {
    payee: v.payee.trim(),
    amount: v.type === "expense" ? -abs : abs,
    categoryId: v.type === "transfer" ? null : v.categoryId,
    memo: v.memo.trim() || null,
    frequency: v.frequency,
    intervalCount: Number.isFinite(interval) && interval !== 0 ? interval : 1,
    startDate: v.startDate,
    endDate: v.endDate || null,
    dayOfMonth: monthly(v.frequency) ? v.dayOfMonth : null,
    dayOfWeek: weekly(v.frequency) ? v.dayOfWeek : null,
    autoEnter: v.autoEnter,
    autoEnterDaysAhead: Number.isFinite(ahead) ? ahead : 0,
    isTransfer: v.type === "transfer",
    transferToAccountId: v.type === "transfer" ? v.transferTo : null,
  };
}

export function canSave(v: BillFormValues, saving: boolean): boolean {
  return v.payee.trim() !== "" && v.amount.trim() !== "" && readMoney(v.amount) !== null && v.startDate !== "" && (v.type !== "transfer" || v.transferTo !== null) && !saving;
}

interface Filled {
  amount?: string;
  categoryId?: number | null;
  memo?: string;
  type?: BillType;
}

/** The fields a picked payee fills, leaving alone what the person changed since the last pick. */
export function applySuggestion(v: BillFormValues, s: PayeeSuggestion, last: Filled, typeTouched: boolean): { values: BillFormValues; filled: Filled } {
  const suggestedAmount = s.lastAmount === 0 ? "" : Math.abs(s.lastAmount).toFixed(2);
  const amount = autoFillValue(v.amount, "", last.amount, suggestedAmount);
  const categoryId = autoFillValue(v.categoryId, null, last.categoryId, s.categoryId);
  const memo = autoFillValue(v.memo, "", last.memo, s.lastMemo ?? "");
  let type = v.type;
  let filledType = last.type;
  if (amount !== "" && amount === suggestedAmount && !typeTouched) {
    type = s.lastAmount > 0 ? "income" : "expense";
    filledType = type;
  }
  return { values: { ...v, amount, categoryId, memo, type }, filled: { amount: suggestedAmount, categoryId: s.categoryId, memo: s.lastMemo ?? "", type: filledType } };
}

export interface BillFormProps {
  bill: RecurringBill | null;
  accounts: readonly Account[];
  categories: readonly Category[];
  onClose: () => void;
  onSaved: () => void;
}

export function BillForm({ bill, accounts, categories, onClose, onSaved }: BillFormProps) {
  const [v, setV] = useState(() => initialValues(bill, accounts));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [drag, setDrag] = useState({ x: 0, y: 0 });
  const lastFilled = useRef<Filled>({});
  const typeTouched = useRef(false);
  const close = () => {
    if (!saving) onClose();
  };
  // The form opens on its first field (the account, or the payee of a bill being edited).
  const fields = useRef<HTMLFormElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (fields.current) focusableElements(fields.current)[0]?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  const set = <K extends keyof BillFormValues>(k: K, value: BillFormValues[K]) => setV((s) => ({ ...s, [k]: value }));
  const eligible = formAccounts(accounts);
  const targets = accounts.filter((a) => a.id !== v.accountId && (a.isActive || a.id === v.transferTo));
  const unit = intervalUnit(v.frequency, parseInt(v.interval, 10) || 1);
  const strayDay = strayDayOption(v.dayOfMonth);
  const strayWeekday = strayWeekdayOption(v.dayOfWeek);

  const saveBill = useSaveRecurringBill();
  const save = async () => {
    if (!canSave(v, saving)) return;
    setSaving(true);
    setError(null);
    try {
      const fields = billFields(v);
      await saveBill.mutateAsync(bill ? { update: { id: bill.id, ...fields } } : { create: { accountId: v.accountId, ...fields } });
      onSaved();
    } catch (e) {
      setError(errorMessage(e));
      setSaving(false);
    }
  };

  const startDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const start = { x: e.clientX - drag.x, y: e.clientY - drag.y };
    const move = (m: PointerEvent) => setDrag({ x: m.clientX - start.x, y: m.clientY - start.y });
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const title = bill ? "Edit Recurring Bill" : "New Recurring Bill";
  return (
    <DialogFrame label={title} onClose={close} dismissable={!saving} skipInitialFocus size="xl" style={{ transform: `translate(${drag.x}px, ${drag.y}px)` }}>
      <div title="Drag to move" onPointerDown={startDrag} className="flex cursor-move items-center justify-between border-b border-[var(--qv-border-subtle)] px-5 py-3">
        <h2 className="text-[16px] font-semibold">{title}</h2>
        <IconButton icon={X} label="Close" onClick={close} disabled={saving} />
      </div>
      <form
        ref={fields}
        className="min-h-0 space-y-3 overflow-y-auto px-5 py-3"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {!bill ? (
          <Field label="Account">
            <select className={`${inputClass} w-full`} value={v.accountId} onChange={(e) => set("accountId", Number(e.target.value))}>
              {eligible.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          </Field>
        ) : null}
        <Field label="Payee">
          <PayeeInput
            value={v.payee}
            onChange={(t) => set("payee", t)}
            placeholder="e.g., Electric bill"
            ariaLabel="Payee"
            onSelectSuggestion={(s) => {
              setV((cur) => {
                const r = applySuggestion({ ...cur, payee: s.payee }, s, lastFilled.current, typeTouched.current);
                lastFilled.current = r.filled;
                return r.values;
              });
              typeTouched.current = false;
            }}
          />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Type">
            <select
              className={`${inputClass} w-full`}
              value={v.type}
              onChange={(e) => {
                typeTouched.current = true;
                set("type", e.target.value as BillType);
              }}
            >
              <option value="expense">Expense / Payment</option>
              <option value="income">Income / Deposit</option>
              <option value="transfer">Transfer</option>
            </select>
          </Field>
          <Field label="Amount">
            <AmountInput className={`${inputClass} w-full text-right`} value={v.amount} placeholder="0.00" onChange={(t) => set("amount", t)} />
          </Field>
        </div>
        {v.type === "transfer" ? (
          <Field label="Transfer to">
            <select className={`${inputClass} w-full`} value={v.transferTo ?? ""} onChange={(e) => set("transferTo", e.target.value === "" ? null : Number(e.target.value))}>
              <option value="">Select account…</option>
              {targets.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.name}
                </option>
              ))}
            </select>
          </Field>
        ) : (
          <Field label="Category">
            <CategoryPicker categories={categories} value={v.categoryId} onChange={(id) => set("categoryId", id)} ariaLabel="Category" portalFixed />
          </Field>
        )}
        <Field label="Memo">
          <input className={`${inputClass} w-full`} value={v.memo} placeholder="Optional" onChange={(e) => set("memo", e.target.value)} />
        </Field>
        <div className="flex flex-wrap items-end gap-2">
          <Field label="Frequency">
            <select className={inputClass} value={v.frequency} onChange={(e) => set("frequency", e.target.value)}>
              {FREQUENCIES.map((f) => (
                <option key={f.value} value={f.value}>
                  {f.label}
                </option>
              ))}
            </select>
          </Field>
          {v.frequency !== "semimonthly" ? (
            <label className="flex items-center gap-1 pb-1.5 text-[13px]">
              every
              <input type="number" min={1} max={100} aria-label="Repeat every" className={`${inputClass} w-16`} value={v.interval} onChange={(e) => set("interval", e.target.value)} />
              {unit}
            </label>
          ) : null}
          {weekly(v.frequency) ? (
            <label className="flex items-center gap-1 pb-1.5 text-[13px]">
              on
              <select
                aria-label="Weekday"
                className={inputClass}
                value={v.dayOfWeek ?? ""}
                onChange={(e) => set("dayOfWeek", e.target.value === "" ? null : Number(e.target.value))}
              >
                <option value="">Same weekday as start date</option>
                {strayWeekday ? <option value={v.dayOfWeek ?? ""}>{strayWeekday}</option> : null}
                {WEEKDAYS.map((w, i) => (
                  <option key={w} value={i}>
                    {w}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
          {monthly(v.frequency) ? (
            <label className="flex items-center gap-1 pb-1.5 text-[13px]">
              on the
              <select
                aria-label="Day of month"
                className={inputClass}
                value={v.dayOfMonth ?? ""}
                onChange={(e) => set("dayOfMonth", e.target.value === "" ? null : Number(e.target.value))}
              >
                <option value="">Same day as start date</option>
                {strayDay ? <option value={v.dayOfMonth ?? ""}>{strayDay}</option> : null}
                {Array.from({ length: 32 }, (_, i) => i + 1).map((d) => (
                  <option key={d} value={d}>
                    {ordinal(d)}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
        </div>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Start Date">
            <input type="date" min="1900-01-01" max="2100-12-31" className={`${inputClass} w-full`} value={v.startDate} onChange={(e) => set("startDate", e.target.value)} />
            <SavedAsHint raw={bill?.startDate} />
          </Field>
          <Field label="End Date (optional)">
            <input type="date" min="1900-01-01" max="2100-12-31" className={`${inputClass} w-full`} value={v.endDate} onChange={(e) => set("endDate", e.target.value)} />
            <SavedAsHint raw={bill?.endDate} />
          </Field>
        </div>
        <div>
          <label className="inline-flex items-center gap-2 text-[13px]">
            <input type="checkbox" checked={v.autoEnter} onChange={(e) => set("autoEnter", e.target.checked)} />
            Automatically enter into ledger
          </label>
          <InfoTip label="About automatic entry" content="Runs each time the app opens. Leave off for bills whose amount changes, like utilities, and enter those by hand." />
          <p className="text-[12px] text-[var(--qv-text-secondary)]">Adds each occurrence to your register when it comes due. Best for fixed bills.</p>
        </div>
        <div className="flex flex-wrap items-center gap-2 text-[13px]">
          <label className="inline-flex items-center gap-2">
            Enter this many days early
            <input
              type="number"
              min={0}
              max={90}
              className={`${inputClass} w-16`}
              disabled={!v.autoEnter}
              value={v.daysAhead}
              onChange={(e) => set("daysAhead", e.target.value)}
            />
            days
          </label>
          <span className="text-[12px] text-[var(--qv-text-secondary)]">0 = on the due date.</span>
          <InfoTip
            label="About entering early"
            content="Example: 3 posts the transaction three days before it is due, so you see it in your register sooner. It still shows its real due date. Projections already include upcoming bills either way."
          />
        </div>
        {error ? (
          <div role="alert" className="rounded-[6px] border border-[var(--qv-status-danger)] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-danger)]">
            {error}
          </div>
        ) : null}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
      <div className="flex justify-end gap-2 border-t border-[var(--qv-border-subtle)] px-5 py-3">
        <Button onClick={close} disabled={saving}>
          Cancel
        </Button>
        <Button variant="primary" disabled={!canSave(v, saving)} onClick={() => void save()}>
          {bill ? "Save" : "Create"}
        </Button>
      </div>
    </DialogFrame>
  );
}
