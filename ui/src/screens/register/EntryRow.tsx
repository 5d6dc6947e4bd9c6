// The row under the column header that records a new transaction.
import { useQuery } from "@tanstack/react-query";
import { Check, ChevronDown, Plus, Split } from "lucide-react";
import { memo, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { runGuarded } from "../../lib/guard";
import { useCreateTransaction } from "./api/transactions";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { AmountInput } from "../../components/ui/amount-input";
import { showToast } from "../../lib/toast";
import { DATE_RANGE_TEXT } from "../../lib/dates";
import { useClickOutside } from "../../components/useClickOutside";
import { PayeeInput, type PayeeSuggestion } from "../../components/pickers";
import {
  canSaveAsNew,
  emptyForm,
  formAmount,
  formAmountsReadable,
  formDateReadable,
  formHasContent,
  toNewTransaction,
  transferTargetOptions,
  withDeposit,
  withPayment,
  type TransactionForm,
} from "./form";
import { checkKeyDelta, stepCheck } from "./keys";
import { checkRefTypesOptions } from "./api/account-figures";
import { amountInputClass, CategoryOrTransferPicker, DateInput, formWithSuggestion, inputClass, modalOpen, PINNED, PINNED_FIRST, PINNED_LAST, reportFailure, useNextCheckNumber, type FillMemory } from "./shared";
import { SplitEditor, type DraftConfirm } from "./SplitEditor";
import { draftOf, keepDraft } from "./drafts";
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
  const [form, setForm] = useState<TransactionForm>(() => draftOf(accountId) ?? emptyForm());
  useEffect(() => keepDraft(accountId, formHasContent(form) ? form : null), [accountId, form]);
  const create = useCreateTransaction(accountId);
  const saving = create.isPending;
  const savingRef = useRef(false);
  const [checkMenu, setCheckMenu] = useState(false);
  const [splitOpen, setSplitOpen] = useState(false);
  const filled = useRef<FillMemory>({});
  const checkWrap = useRef<HTMLDivElement>(null);
  const dateRef = useRef<HTMLInputElement>(null);
  const formRef = useRef(form);
  formRef.current = form;

  const refTypes = useQuery({ ...checkRefTypesOptions(accountId), enabled: !isInvestment });
  const targets = transferTargetOptions(accounts, accountId);
  useClickOutside([checkWrap], checkMenu, () => setCheckMenu(false));

  const clear = (keepDate: boolean) => {
    setForm((f) => emptyForm(keepDate ? f.date : undefined));
    filled.current = {};
    setCheckMenu(false);
  };

  const save = async (f: TransactionForm = formRef.current) => {
    if (!canSaveAsNew(f)) {
      // The other refusals show on their fields; a date outside the span says so here.
      if (f.payee.trim() !== "" && formAmountsReadable(f) && !formDateReadable(f)) {
        showToast("Transaction not saved", DATE_RANGE_TEXT, "error");
        dateRef.current?.focus();
      }
      return;
    }
    await runGuarded(savingRef, () =>
      create.mutateAsync(toNewTransaction(f, accountId)).then(
        () => {
          clear(true);
          // The next entry starts at the date's first part (the month in en-US).
          dateRef.current?.focus();
        },
        (e) => reportFailure("Create transaction failed", "Failed to save transaction", e),
      ),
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

  const nextCheck = useNextCheckNumber(accountId, (text) => setForm((f) => ({ ...f, checkNumber: text })));
  const checkField = useRef<HTMLInputElement>(null);
  // Focus handed back from the menu leaves it closed.
  const returning = useRef(false);
  const backToField = () => {
    returning.current = true;
    checkField.current?.focus();
    returning.current = false;
  };
  const menuItems = () => Array.from(checkWrap.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
  // Alt+ArrowDown opens the menu (when Escape closed it) and moves into it once it is drawn.
  const [enterMenu, setEnterMenu] = useState(false);
  useEffect(() => {
    if (!enterMenu || !checkMenu) return;
    setEnterMenu(false);
    menuItems()[0]?.focus();
  }, [enterMenu, checkMenu]);

  const closeMenuKey = (e: KeyboardEvent<HTMLElement>) => {
    // The menu is on top: Escape closes it alone, and no row or editor handler sees the key.
    e.preventDefault();
    e.stopPropagation();
    e.nativeEvent.stopImmediatePropagation();
    setCheckMenu(false);
  };

  const menuKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    const items = menuItems();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (i: number) => {
      e.preventDefault();
      items[(i + items.length) % items.length]?.focus();
    };
    if (e.key === "ArrowDown") move(at + 1);
    else if (e.key === "ArrowUp") move(at - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(items.length - 1);
    else if (e.key === "Escape") {
      closeMenuKey(e);
      backToField();
    } else if (e.key === "Tab") setCheckMenu(false);
  };

  const checkKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" && e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      setCheckMenu(true);
      setEnterMenu(true);
      return;
    }
    if (e.key === "Escape" && checkMenu) {
      closeMenuKey(e);
      return;
    }
    if (e.key === "Tab") setCheckMenu(false);
    const d = checkKeyDelta(e);
    if (d !== null) {
      const step = stepCheck(form.checkNumber, d);
      if (step.kind === "set") {
        e.preventDefault();
        setForm((f) => ({ ...f, checkNumber: step.text }));
        return;
      }
      if (step.kind === "next") {
        e.preventDefault();
        void nextCheck();
        return;
      }
    }
    fieldKeys(e);
  };

  const onSuggestion = (s: PayeeSuggestion) => {
    setForm((f) => formWithSuggestion(f, s, filled.current, !isInvestment && f.splits.length === 0));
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
      <DateInput inputRef={dateRef} aria-label="Date" value={form.date} onChange={(date) => setForm((f) => ({ ...f, date }))} onKeyDown={fieldKeys} />
      {!isInvestment && (
        <div ref={checkWrap} className="relative flex min-w-0 items-center">
          <input
            ref={checkField}
            type="text"
            aria-label="Check #"
            aria-haspopup="menu"
            aria-expanded={checkMenu}
            value={form.checkNumber}
            onChange={(e) => setForm((f) => ({ ...f, checkNumber: e.target.value }))}
            onFocus={() => {
              if (!returning.current) setCheckMenu(true);
            }}
            onKeyDown={checkKeys}
            className={inputClass}
          />
          <button type="button" aria-label="Check number choices" tabIndex={-1} onClick={() => setCheckMenu((o) => !o)} className="absolute right-0 px-0.5 text-[10px]">
            <ChevronDown size={10} aria-hidden />
          </button>
          {checkMenu && (
            <div role="menu" aria-label="Check number choices" onKeyDown={menuKeys} className="absolute left-0 top-full z-[50] mt-1 min-w-[140px] rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] py-1 shadow-lg">
              <MenuItem
                label="Next Check Num"
                onPick={() => {
                  setCheckMenu(false);
                  backToField();
                  void nextCheck();
                }}
              />
              {(refTypes.data ?? []).map((r) => (
                <MenuItem
                  key={r.id}
                  label={r.label}
                  onPick={() => {
                    setCheckMenu(false);
                    backToField();
                    setForm((f) => ({ ...f, checkNumber: r.label }));
                  }}
                />
              ))}
              <MenuItem
                label="Close"
                onPick={() => {
                  setCheckMenu(false);
                  backToField();
                }}
              />
            </div>
          )}
        </div>
      )}
      <PayeeInput
        value={form.payee}
        onChange={(payee) => setForm((f) => ({ ...f, payee }))}
        onSelectSuggestion={onSuggestion}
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
        onChange={(e) => setForm((f) => ({ ...f, memo: e.target.value }))}
        onKeyDown={fieldKeys}
        className={inputClass}
      />
      {categoryCell}
      <AmountInput
        aria-label="Payment"
        placeholder="0.00"
        value={form.payment}
        onChange={(text) => setForm((f) => withPayment(f, text))}
        onKeyDown={fieldKeys}
        floatingMessage
        wrapperClassName={`self-stretch ${PINNED_FIRST}`}
        className={amountInputClass}
      />
      <AmountInput
        aria-label="Deposit"
        placeholder="0.00"
        value={form.deposit}
        onChange={(text) => setForm((f) => withDeposit(f, text))}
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

function MenuItem({ label, onPick }: { label: string; onPick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPick}
      className="block w-full px-3 py-1 text-left text-[12px] text-[var(--qv-text-primary)] outline-none hover:bg-[var(--qv-row-hover)] focus:bg-[var(--qv-row-hover)]"
    >
      {label}
    </button>
  );
}
