// One grid row turned into inputs. Enter, "Save" or a press outside the row commits;
// Escape or "Cancel" closes without saving.
import { Check, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { runConvert, useUpdateTransaction } from "./api/transactions";
import { formatMoney } from "../../lib/format";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { AmountInput } from "../../components/ui/amount-input";
import { PayeeInput, SavedAsHint, StatusBadge } from "../../components/pickers";
import { classifyEdit, formAmountsReadable, formFromTransaction, hasChanges, isTransfer, pendingEditOf, transferTargetOptions, type PendingEdit } from "./form";
import { amountInputClass, CategoryOrTransferPicker, DateInput, inputClass, modalOpen, PINNED, PINNED_FIRST, PINNED_LAST, reportFailure } from "./shared";
import { useRowForm } from "./useRowForm";
import type { Account, Category, Transaction } from "./types";

export type EditField = "date" | "check" | "payee" | "memo" | "category" | "payment" | "deposit";

export interface InlineRowEditorProps {
  row: Transaction;
  isInvestment: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  template: string;
  focusField: EditField;
  onClose: () => void;
  /** After the edit is saved, its row and the views it changes refreshed. */
  onUpdated: () => void;
  /** A conversion ran: the converted row, or null when it failed after the preliminary update. */
  onConverted: (row: Transaction | null) => void;
  onHandOff: (pending: PendingEdit | null) => void;
}

// Presses inside these layers belong to the editor (picker lists, dialogs, toasts).
const INSIDE_LAYERS = '[data-testid="category-picker-list"], [data-testid="payee-suggestions"], [role="dialog"], #toast-container';

export function InlineRowEditor({
  row,
  isInvestment,
  accounts,
  categories,
  template,
  focusField,
  onClose,
  onUpdated,
  onConverted,
  onHandOff,
}: InlineRowEditorProps) {
  const transfer = isTransfer(row);
  const rf = useRowForm({ accountId: row.accountId, initial: () => formFromTransaction(row), categoryFillable: () => !isInvestment && !transfer && !row.hasSplits });
  const { form, setForm, formRef, change, busyRef } = rf;
  const update = useUpdateTransaction(row.accountId);
  const [converting, setConverting] = useState(false);
  const busy = converting || update.isPending;
  const rowRef = useRef<HTMLDivElement>(null);
  const refs = {
    date: rf.dateRef,
    check: useRef<HTMLInputElement>(null),
    memo: useRef<HTMLInputElement>(null),
    payment: useRef<HTMLInputElement>(null),
    deposit: useRef<HTMLInputElement>(null),
  };

  useEffect(() => {
    if (focusField === "payee" || focusField === "category") return;
    const el = refs[focusField].current;
    if (!el) return;
    el.focus();
    try {
      el.select();
    } catch {
      // Date inputs have no text selection.
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const commit = async () => {
    if (busyRef.current) return;
    const f = formRef.current;
    const action = classifyEdit(f, row);
    switch (action.kind) {
      case "invalid":
        if (!formAmountsReadable(f)) (f.payment !== "" ? refs.payment : refs.deposit).current?.focus();
        else rf.refuseDate();
        return;
      case "cancel":
        onClose();
        return;
      case "splits":
        onHandOff(action.pending);
        return;
      case "update":
        await rf.save(() => update.mutateAsync(action.input), onUpdated, "Edit save failed", "Couldn't save changes");
        return;
      case "convert": {
        busyRef.current = true;
        setConverting(true);
        const r = await runConvert(row, action.targetAccountId, action.preliminary);
        busyRef.current = false;
        setConverting(false);
        if (r.row) {
          onConverted(r.row);
        } else {
          reportFailure("Convert to transfer failed", "Couldn't convert to a transfer", r.error);
          if (r.preliminaryDone) onConverted(null);
        }
      }
    }
  };
  const commitRef = useRef(commit);
  commitRef.current = commit;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (!t || !rowRef.current || rowRef.current.contains(t)) return;
      if (t.closest?.(INSIDE_LAYERS)) return;
      void commitRef.current();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || modalOpen() || busyRef.current) return;
      closeRef.current();
    };
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  const onRowKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" || e.defaultPrevented || modalOpen()) return;
    e.preventDefault();
    void commit();
  };

  let categoryCell: React.ReactNode;
  if (isInvestment) {
    categoryCell = <span className="truncate px-1">{row.transferAccountName ? `[${row.transferAccountName}]` : "—"}</span>;
  } else if (row.hasSplits) {
    categoryCell = (
      <Tooltip content="Edit splits">
        <button
          type="button"
          onClick={() => onHandOff(hasChanges(formRef.current, row) ? pendingEditOf(formRef.current, row) : null)}
          className="w-full truncate text-left font-medium text-[var(--qv-text-link)]"
        >
          --SPLIT--
        </button>
      </Tooltip>
    );
  } else if (transfer) {
    categoryCell = <span className="truncate px-1">[{row.transferAccountName ?? "Transfer"}]</span>;
  } else {
    categoryCell = (
      <CategoryOrTransferPicker
        form={form}
        setForm={setForm}
        categories={categories}
        targets={transferTargetOptions(accounts, row.accountId)}
        autoFocus={focusField === "category"}
      />
    );
  }

  return (
    <div
      ref={rowRef}
      data-testid="inline-editor"
      onKeyDown={onRowKey}
      className="grid items-start gap-x-1 bg-[var(--qv-row-selected)] px-1 py-1 text-[12px] ring-1 ring-[var(--qv-border-focus)]"
      style={{ gridTemplateColumns: template }}
    >
      <span />
      <div className="min-w-0">
        <DateInput inputRef={refs.date} aria-label="Date" value={form.date} onChange={change.date} />
        <SavedAsHint raw={row.date} />
      </div>
      {!isInvestment && (
        <input
          ref={refs.check}
          type="text"
          aria-label="Check #"
          value={form.checkNumber}
          onChange={(e) => change.checkNumber(e.target.value)}
          onKeyDown={rf.stepCheckKey}
          className={inputClass}
        />
      )}
      <PayeeInput
        value={form.payee}
        onChange={change.payee}
        onSelectSuggestion={rf.onSuggestion}
        autoFocus={focusField === "payee"}
        selectOnAutoFocus
        portalFixed
        ariaLabel={isInvestment ? "Description" : "Payee"}
      />
      <input
        ref={refs.memo}
        type="text"
        aria-label="Memo"
        value={form.memo}
        onChange={(e) => change.memo(e.target.value)}
        className={inputClass}
      />
      <div className="min-w-0">{categoryCell}</div>
      <AmountInput
        ref={refs.payment}
        aria-label="Payment"
        value={form.payment}
        onChange={change.payment}
        floatingMessage
        wrapperClassName={`self-stretch ${PINNED_FIRST}`}
        className={amountInputClass}
      />
      <AmountInput
        ref={refs.deposit}
        aria-label="Deposit"
        value={form.deposit}
        onChange={change.deposit}
        floatingMessage
        wrapperClassName={`self-stretch ${PINNED}`}
        className={amountInputClass}
      />
      {!isInvestment && <span className={`self-stretch px-1 text-right tabular-nums ${PINNED}`}>{row.balanceAfter !== null ? formatMoney(row.balanceAfter) : ""}</span>}
      <span className={`flex justify-center self-stretch pt-0.5 ${PINNED}`}>
        <StatusBadge status={row.status} size="sm" />
      </span>
      <div className={`flex flex-wrap content-start justify-end gap-0.5 self-stretch ${PINNED_LAST}`}>
        <IconButton icon={Check} label="Save" tone="success" disabled={busy} onClick={() => void commit()} />
        <IconButton icon={X} label="Cancel" onClick={onClose} />
      </div>
    </div>
  );
}
