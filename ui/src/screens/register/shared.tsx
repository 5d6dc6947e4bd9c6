// Small pieces the register and its editors share: layout test, failure reporting, the
// stepping date and check inputs, the category-or-transfer picker, the payee auto-fill, the
// column template.
import { useRef, type Dispatch, type InputHTMLAttributes, type KeyboardEvent, type SetStateAction } from "react";
import { logFrontend } from "../../api/log";
import { errorMessage } from "../../lib/command-client";
import { DATE_RANGE_TEXT, dateBounds, isDateInRange } from "../../lib/dates";
import { runGuarded } from "../../lib/guard";
import { useFetchNextCheckNumber } from "./api/transactions";
import { showToast } from "../../lib/toast";
import { autoFillValue, CategoryPicker, type PayeeSuggestion } from "../../components/pickers";
import { transferIdToKey, transferKeyToId, TRANSFER_GROUP_LABEL, type ExtraOption, type TransactionForm } from "./form";
import { dateKeyDelta, stepDate } from "./keys";
import type { Category } from "./types";

export { NARROW_QUERY, useIsNarrow } from "../../lib/narrow";

/** Whether a modal dialog is open anywhere on the page (editor keys are ignored then). */
export function modalOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

export function logError(message: string, context?: string): void {
  logFrontend("error", message, context ?? null);
}

/** Logs "{logText}: {error}" and shows the error toast with the error's text. */
export function reportFailure(logText: string, toastTitle: string, e: unknown): void {
  const msg = errorMessage(e);
  logError(`${logText}: ${msg}`);
  showToast(toastTitle, msg, "error");
}

/** The register's failed actions: "{Action} failed: {error}" and the toast "{Action} failed". */
export function reportActionFailure(action: string, e: unknown): void {
  reportFailure(`${action} failed`, `${action} failed`, e);
}

export const inputClass =
  "w-full min-w-0 rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-[12px] text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)]";

export const amountInputClass = `${inputClass} text-right tabular-nums`;

/** A date field whose "+" and "-" keys step one day. */
export function DateInput({
  value,
  onChange,
  onKeyDown,
  inputRef,
  ...rest
}: Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onChange: (v: string) => void;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  return (
    <input
      ref={inputRef}
      type="date"
      {...dateBounds}
      aria-invalid={value !== "" && !isDateInRange(value) ? true : undefined}
      title={value !== "" && !isDateInRange(value) ? DATE_RANGE_TEXT : undefined}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
        const d = dateKeyDelta(e);
        if (d !== null) {
          e.preventDefault();
          const next = stepDate(value, d);
          if (next) onChange(next);
          return;
        }
        onKeyDown?.(e);
      }}
      className={`${inputClass} tabular-nums`}
      {...rest}
    />
  );
}

/** Runs one next-check-number request at a time per field. */
export function useNextCheckNumber(accountId: number, onNumber: (text: string) => void) {
  const running = useRef(false);
  const cb = useRef(onNumber);
  cb.current = onNumber;
  const next = useFetchNextCheckNumber(accountId);
  return () =>
    runGuarded(running, () =>
      next.mutateAsync().then(
        (n) => cb.current(String(n)),
        (e) => reportFailure("Next check number failed", "Couldn't get the next check number", e),
      ),
    );
}

/** What a payee suggestion last filled in, so a later suggestion replaces only its own fill. */
export interface FillMemory {
  memo?: string;
  categoryId?: number | null;
}

/**
 * The form after picking a payee suggestion: its memo, and its category when the editor allows
 * one (`categoryFillable`) and no transfer target is chosen; text the person typed stays.
 */
export function formWithSuggestion(f: TransactionForm, s: PayeeSuggestion, filled: FillMemory, categoryFillable: boolean): TransactionForm {
  const memo = autoFillValue(f.memo, "", filled.memo, s.lastMemo ?? "");
  if (memo !== f.memo) filled.memo = memo;
  let categoryId = f.categoryId;
  if (categoryFillable && f.transferToId === null) {
    categoryId = autoFillValue(f.categoryId, null, filled.categoryId, s.categoryId);
    if (categoryId !== f.categoryId) filled.categoryId = categoryId;
  }
  return { ...f, memo, categoryId };
}

const NO_CATEGORIES: Category[] = [];

/**
 * The editors' category cell: the category tree with the other accounts as transfer targets
 * (`transferOnly`, for investment accounts: the targets alone). Choosing one clears the other.
 */
export function CategoryOrTransferPicker({
  form,
  setForm,
  categories,
  targets,
  transferOnly = false,
  autoFocus,
}: {
  form: TransactionForm;
  setForm: Dispatch<SetStateAction<TransactionForm>>;
  categories: readonly Category[];
  targets: ExtraOption[];
  transferOnly?: boolean;
  autoFocus?: boolean;
}) {
  return (
    <CategoryPicker
      categories={transferOnly ? NO_CATEGORIES : categories}
      value={transferOnly ? null : form.categoryId}
      onChange={(id) => setForm((f) => ({ ...f, categoryId: transferOnly ? null : id, transferToId: null }))}
      extraOptions={targets}
      extraValue={transferIdToKey(form.transferToId)}
      onExtraSelect={(key) => setForm((f) => ({ ...f, transferToId: transferKeyToId(key), categoryId: null }))}
      extraGroupLabel={TRANSFER_GROUP_LABEL}
      autoFocus={autoFocus}
      portalFixed
      ariaLabel={transferOnly ? "Transfer" : "Category"}
      className="w-full"
    />
  );
}

// Column widths of the grid; the header, the entry row and every row use the same template.
// A panel narrower than the full grid takes the tight widths: the text columns narrow first and
// cut their text, the row actions fold into one menu button. Past that the money columns
// (payment, deposit, balance, status and the actions) stay pinned at the right edge while the
// rest scrolls under them.
interface Column {
  /** The track: a fixed width in px, or the least width of a text column that takes a share. */
  px: number;
  share?: number;
  pinned?: boolean;
}

const GAP = 4;
const PAD = 8;

function columns(isInvestment: boolean, tight: boolean): Column[] {
  const t = (full: number, narrow: number) => (tight ? narrow : full);
  return [
    { px: t(28, 24) }, // select
    { px: t(124, 104) }, // date
    ...(isInvestment ? [] : [{ px: t(64, 56) }]), // check
    { px: t(140, 96), share: 2 }, // payee
    { px: t(100, 56), share: 1.5 }, // memo
    { px: t(140, 80), share: 1.5 }, // category
    { px: t(96, 80), pinned: true }, // payment
    { px: t(96, 80), pinned: true }, // deposit
    ...(isInvestment ? [] : [{ px: t(104, 88), pinned: true }]), // balance
    { px: t(36, 28), pinned: true }, // status
    { px: t(92, 28), pinned: true }, // actions
  ];
}

export interface GridLayout {
  template: string;
  /** The least width of a row: below it the grid scrolls sideways. */
  minWidth: number;
  /** The width the pinned columns cover at the right edge, the gap before them included. */
  pinnedWidth: number;
  tight: boolean;
}

export function gridLayout(isInvestment: boolean, tight: boolean): GridLayout {
  const cols = columns(isInvestment, tight);
  const template = cols.map((c) => (c.share ? `minmax(${c.px}px, ${c.share}fr)` : `${c.px}px`)).join(" ");
  const sum = (list: Column[]) => list.reduce((n, c) => n + c.px + GAP, 0);
  const pinned = cols.filter((c) => c.pinned);
  // The first pinned cell reaches 2 px past the gap before it (see .qr-pinned-first).
  return { template, minWidth: sum(cols) - GAP + PAD, pinnedWidth: sum(pinned) + PAD / 2 + 2, tight };
}

/** Whether a panel this wide takes the tight widths. */
export function isTightPanel(width: number, isInvestment: boolean): boolean {
  return width < gridLayout(isInvestment, false).minWidth;
}

/** The classes of pinned cells: they follow the list's pin shift and cover the gaps between them. */
export const PINNED = "qr-pinned";
export const PINNED_FIRST = "qr-pinned qr-pinned-first";
export const PINNED_LAST = "qr-pinned qr-pinned-last";
