// The full-screen editor of narrow windows: creates a transaction or edits one.
import { useRef, useState } from "react";
import { runConvert, useCreateTransaction, useUpdateTransaction } from "./api/transactions";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { AmountInput } from "../../components/ui/amount-input";
import { Field } from "../../components/ui/field";
import { runGuarded } from "../../lib/guard";
import { PayeeInput, SavedAsHint, StatusBadge, statusLabel, type PayeeSuggestion } from "../../components/pickers";
import {
  classifyEdit,
  emptyForm,
  formAmountsReadable,
  formDateReadable,
  formFromTransaction,
  hasChanges,
  isTransfer,
  pendingEditOf,
  toNewTransaction,
  transferTargetOptions,
  withDeposit,
  withPayment,
  type PendingEdit,
  type TransactionForm,
} from "./form";
import { CategoryOrTransferPicker, DateInput, formWithSuggestion, inputClass, reportFailure, type FillMemory } from "./shared";
import type { Account, Category, Transaction } from "./types";

export interface TransactionSheetProps {
  mode: "create" | "edit";
  row: Transaction | null;
  accountId: number;
  isInvestment: boolean;
  accounts: readonly Account[];
  categories: readonly Category[];
  onClose: () => void;
  /** After the new row is saved and the views it changes refreshed. */
  onCreated: () => void;
  /** After the edit is saved, its row and the views it changes refreshed. */
  onUpdated: () => void;
  onConvertDone: (row: Transaction | null) => void;
  onHandOff: (pending: PendingEdit | null) => void;
  onToggleStatus: () => void;
  onDelete: () => void;
  onEditSplits: () => void;
}

export function TransactionSheet(props: TransactionSheetProps) {
  const { mode, row, accountId, isInvestment, accounts, categories, onClose } = props;
  const [form, setForm] = useState<TransactionForm>(() => (row && mode === "edit" ? formFromTransaction(row) : emptyForm()));
  const create = useCreateTransaction(accountId);
  const update = useUpdateTransaction(accountId);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const filled = useRef<FillMemory>({});
  const transfer = row ? isTransfer(row) : false;
  const targets = transferTargetOptions(accounts, accountId);

  const canSave =
    !saving &&
    formAmountsReadable(form) &&
    (formDateReadable(form) || (mode !== "create" && row !== null && form.date === row.date)) &&
    (mode === "create"
      ? form.payee.trim() !== ""
      : row !== null && hasChanges(form, row) && (form.payee.trim() !== "" || (form.transferToId !== null && !transfer)));

  const run = (work: () => Promise<void>) =>
    runGuarded(savingRef, async () => {
      setSaving(true);
      try {
        await work();
      } finally {
        setSaving(false);
      }
    });

  const save = () =>
    run(async () => {
      if (mode === "create") {
        const input = toNewTransaction({ ...form, splits: [] }, accountId);
        await create.mutateAsync(input).then(props.onCreated, (e) => reportFailure("Create failed", "Create failed", e));
        return;
      }
      if (!row) return;
      const action = classifyEdit(form, row);
      switch (action.kind) {
        case "invalid":
          return;
        case "cancel":
          onClose();
          return;
        case "splits":
          props.onHandOff(action.pending);
          return;
        case "update":
          await update.mutateAsync(action.input).then(props.onUpdated, (e) => reportFailure("Update failed", "Update failed", e));
          return;
        case "convert": {
          const r = await runConvert(row, action.targetAccountId, action.preliminary);
          if (r.row) props.onConvertDone(r.row);
          else {
            reportFailure("Convert to transfer failed", "Couldn't convert to a transfer", r.error);
            props.onConvertDone(null);
          }
        }
      }
    });

  const onSuggestion = (s: PayeeSuggestion) =>
    setForm((f) => formWithSuggestion(f, s, filled.current, !isInvestment && !transfer && !row?.hasSplits));

  let category: React.ReactNode;
  if (isInvestment) {
    category =
      mode === "create" ? (
        <CategoryOrTransferPicker form={form} setForm={setForm} categories={categories} targets={targets} transferOnly />
      ) : (
        <span>{row?.transferAccountName ? `[${row.transferAccountName}]` : "—"}</span>
      );
  } else if (row && mode === "edit" && transfer) {
    category = <span>[{row.transferAccountName ?? "Transfer"}]</span>;
  } else if (row && mode === "edit" && row.hasSplits) {
    category = (
      <Tooltip content="Edit splits">
        <button type="button" onClick={() => props.onHandOff(hasChanges(form, row) ? pendingEditOf(form, row) : null)} className="text-left font-medium text-[var(--qv-text-link)]">
          --SPLIT--
        </button>
      </Tooltip>
    );
  } else {
    category = <CategoryOrTransferPicker form={form} setForm={setForm} categories={categories} targets={targets} />;
  }

  return (
    <Dialog
      title={mode === "create" ? "New transaction" : "Edit transaction"}
      variant="sheet"
      onClose={onClose}
      closeButton
      busy={saving}
      bodyClassName="flex flex-col gap-3"
      footer={
        <>
          {mode === "edit" && (
            <Button variant="danger-outline" size="lg" aria-label="Delete transaction" onClick={props.onDelete}>
              Delete
            </Button>
          )}
          {mode === "edit" && row && !transfer && (
            <Button variant="secondary" size="lg" aria-label="Edit splits" onClick={props.onEditSplits}>
              Splits
            </Button>
          )}
          <span className="flex-1" />
          <Button variant="primary" size="lg" disabled={!canSave} onClick={() => void save()}>
            {saving ? "Saving…" : "Save"}
          </Button>
        </>
      }
    >
      <Field label="Date">
        <DateInput value={form.date} onChange={(date) => setForm((f) => ({ ...f, date }))} />
        {row && <SavedAsHint raw={row.date} />}
      </Field>
      {!isInvestment && (
        <Field label="Check #">
          <input type="text" placeholder="—" value={form.checkNumber} onChange={(e) => setForm((f) => ({ ...f, checkNumber: e.target.value }))} className={inputClass} />
        </Field>
      )}
      <Field label={isInvestment ? "Description" : "Payee"}>
        <PayeeInput
          value={form.payee}
          onChange={(payee) => setForm((f) => ({ ...f, payee }))}
          onSelectSuggestion={onSuggestion}
          placeholder={isInvestment ? "Description..." : "Payee..."}
          portalFixed
        />
      </Field>
      <Field label={isInvestment ? "Transfer" : "Category"}>{category}</Field>
      <Field label="Memo">
        <input type="text" placeholder="Memo" value={form.memo} onChange={(e) => setForm((f) => ({ ...f, memo: e.target.value }))} className={inputClass} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Payment">
          <AmountInput placeholder="0.00" value={form.payment} onChange={(text) => setForm((f) => withPayment(f, text))} className={`${inputClass} w-full`} />
        </Field>
        <Field label="Deposit">
          <AmountInput placeholder="0.00" value={form.deposit} onChange={(text) => setForm((f) => withDeposit(f, text))} className={`${inputClass} w-full`} />
        </Field>
      </div>
      {mode === "edit" && row && (
        <Field label="Status">
          <Tooltip content={`Status: ${row.status} (tap to toggle)`}>
            <button type="button" onClick={props.onToggleStatus} className="inline-flex w-fit items-center gap-2">
              <StatusBadge status={row.status} size="md" />
              {statusLabel(row.status)}
            </button>
          </Tooltip>
        </Field>
      )}
    </Dialog>
  );
}
