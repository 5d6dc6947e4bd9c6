// The row under the column header that records a new transaction.
import { Check, Plus, Split } from "lucide-react";
import { memo, useEffect, useState, type KeyboardEvent } from "react";
import { useCreateTransaction } from "./api/transactions";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { AmountInput } from "../../components/ui/amount-input";
import { showToast } from "../../lib/toast";
import { PayeeInput } from "../../components/pickers";
import { canSaveAsNew, emptyForm, formAmount, formAmountsReadable, formDateReadable, formHasContent, toNewTransaction, transferTargetOptions, type TransactionForm } from "./form";
import { amountInputClass, CategoryOrTransferPicker, DateInput, inputClass, modalOpen, PINNED, PINNED_FIRST, PINNED_LAST } from "./shared";
import { CheckNumberField } from "./CheckNumberField";
import { SplitEditor, type DraftConfirm } from "./SplitEditor";
import { draftOf, keepDraft } from "./drafts";
import { useRowForm } from "./useRowForm";
import type { Account, Category } from "./types";

export interface EntryRowProps {
  accountId: number;
  isInvestment: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  template: string;
}

const ROW_CLASS = "grid items-center gap-x-1 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] px-1 py-1 text-[12px]";

export const EntryRow = memo(function EntryRow({ accountId, isInvestment, accounts, categories, template }: EntryRowProps) {
  const rf = useRowForm({ accountId, initial: () => draftOf(accountId) ?? emptyForm(), categoryFillable: (f) => !isInvestment && f.splits.length === 0 });
  const { form, setForm, formRef, change, dateRef } = rf;
  useEffect(() => keepDraft(accountId, formHasContent(form) ? form : null), [accountId, form]);
  const create = useCreateTransaction(accountId);
  const saving = create.isPending;
  const [checkMenu, setCheckMenu] = useState(false);
  const [splitOpen, setSplitOpen] = useState(false);
  const targets = transferTargetOptions(accounts, accountId);

  const clear = (keepDate: boolean) => {
    setForm((f) => emptyForm(keepDate ? f.date : undefined));
    rf.forgetFills();
    setCheckMenu(false);
  };

  const save = async (f: TransactionForm = formRef.current) => {
    if (!canSaveAsNew(f)) {
      // The other refusals show on their fields; a date outside the span says so here.
      if (f.payee.trim() !== "" && formAmountsReadable(f) && !formDateReadable(f)) rf.refuseDate();
      return;
    }
    await rf.save(
      () => create.mutateAsync(toNewTransaction(f, accountId)),
      () => {
        clear(true);
        // The next entry starts at the date's first part (the month in en-US).
        dateRef.current?.focus();
      },
      "Create transaction failed",
      "Failed to save transaction",
    );
  };

  // Escape anywhere empties a row that holds something, unless a dialog or the split editor is open.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || splitOpen || modalOpen()) return;
      if (formHasContent(formRef.current)) clear(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [splitOpen]);

  const fieldKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.defaultPrevented) return;
    if (e.key === "Enter") {
      if (modalOpen()) return;
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      if (modalOpen()) return;
      e.preventDefault();
      clear(false);
      e.currentTarget.blur();
    }
  };

  const openSplit = () => {
    if (!formAmountsReadable(form)) return;
    if (formAmount(form) === 0) {
      showToast("Enter a Payment or Deposit amount before splitting", undefined, "error");
      return;
    }
    setSplitOpen(true);
  };

  const onDraftConfirm = (c: DraftConfirm) => {
    const f = formRef.current;
    const next: TransactionForm =
      c.lines.length === 0
        ? { ...f, splits: [], categoryId: c.categoryId, transferToId: null, memo: c.singleMemo ?? f.memo }
        : { ...f, splits: c.lines };
    setForm(next);
    formRef.current = next;
    setSplitOpen(false);
    if (!c.record) return;
    if (next.payee.trim() === "") {
      showToast("Transaction staged, not recorded yet", "Add a payee, then press + to record it.", "info");
      return;
    }
    void save(next);
  };

  const payeePlaceholder = isInvestment ? "Description..." : "Payee...";
  let categoryCell: React.ReactNode;
  if (isInvestment) {
    categoryCell = <CategoryOrTransferPicker form={form} setForm={setForm} categories={categories} targets={targets} transferOnly />;
  } else if (form.splits.length > 0) {
    const n = form.splits.length;
    categoryCell = (
      <Tooltip content={`${n} splits, click to edit`}>
        <button type="button" onClick={() => setSplitOpen(true)} className="w-full truncate text-left text-[12px] font-medium text-[var(--qv-text-link)]">
          --SPLIT-- ({n})
        </button>
      </Tooltip>
    );
  } else {
    categoryCell = (
      <div className="flex min-w-0 items-center gap-1">
        <div className="min-w-0 flex-1">
          <CategoryOrTransferPicker form={form} setForm={setForm} categories={categories} targets={targets} />
        </div>
        <IconButton icon={Split} label="Split this transaction across multiple categories" size="sm" disabled={form.transferToId !== null} onClick={openSplit} />
      </div>
    );
  }

  return (
    <div data-testid="entry-row" className={ROW_CLASS} style={{ gridTemplateColumns: template }}>
      <Tooltip content="New transaction">
        <span className="inline-flex justify-center text-[var(--qv-text-tertiary)]" tabIndex={-1}>
          <Plus size={14} aria-label="New transaction" />
        </span>
      </Tooltip>
      <DateInput inputRef={dateRef} aria-label="Date" value={form.date} onChange={change.date} onKeyDown={fieldKeys} />
      {!isInvestment && (
        <CheckNumberField
          accountId={accountId}
          value={form.checkNumber}
          onChange={change.checkNumber}
          open={checkMenu}
          setOpen={setCheckMenu}
          onNext={() => void rf.nextCheck()}
          onKeyDown={(e) => {
            if (!rf.stepCheckKey(e)) fieldKeys(e);
          }}
        />
      )}
      <PayeeInput
        value={form.payee}
        onChange={change.payee}
        onSelectSuggestion={rf.onSuggestion}
        onKeyDown={fieldKeys}
        placeholder={payeePlaceholder}
        portalFixed
        ariaLabel={isInvestment ? "Description" : "Payee"}
      />
      <input
        type="text"
        aria-label="Memo"
        placeholder="Memo"
        value={form.memo}
        onChange={(e) => change.memo(e.target.value)}
        onKeyDown={fieldKeys}
        className={inputClass}
      />
      {categoryCell}
      <AmountInput
        aria-label="Payment"
        placeholder="0.00"
        value={form.payment}
        onChange={change.payment}
        onKeyDown={fieldKeys}
        floatingMessage
        wrapperClassName={`self-stretch ${PINNED_FIRST}`}
        className={amountInputClass}
      />
      <AmountInput
        aria-label="Deposit"
        placeholder="0.00"
        value={form.deposit}
        onChange={change.deposit}
        onKeyDown={fieldKeys}
        floatingMessage
        wrapperClassName={`self-stretch ${PINNED}`}
        className={amountInputClass}
      />
      {!isInvestment && <span className={`self-stretch ${PINNED}`} />}
      <span className={`self-stretch ${PINNED}`} />
      <div className={`flex items-center justify-end self-stretch ${PINNED_LAST}`}>
        <IconButton icon={Check} label="Save new transaction" tone="success" disabled={!canSaveAsNew(form) || saving} onClick={() => void save()} />
      </div>
      {splitOpen && (
        <SplitEditor
          target={{
            mode: "draft",
            accountId,
            amount: formAmount(form),
            payee: form.payee.trim() || "New transaction",
            initialCategoryId: form.categoryId,
            staged: form.splits,
          }}
          accounts={accounts}
          categories={categories}
          onClose={() => setSplitOpen(false)}
          onDraftConfirm={onDraftConfirm}
        />
      )}
    </div>
  );
});
