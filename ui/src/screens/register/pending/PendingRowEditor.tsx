// A downloaded row opened for a fix of its date, payee and memo before it is decided. Enter
// saves (and adds a row of kind new), Escape cancels.
import { Check, X } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { IconButton } from "../../../components/IconButton";
import { PayeeInput, SavedAsHint, type PayeeSuggestion } from "../../../components/pickers";
import { formatDate, formatMoney } from "../../../lib/format";
import type { PendingImport } from "../../../types/commands";
import { DateInput, inputClass } from "../shared";
import { amountClass, Badge, KIND_TONE } from "./PendingBits";
import { canSave, editDateNote, KIND_BADGE, pendingKind, type EditDraft } from "./pendingLogic";

// The editor gives the date input room to show a whole date.
const EDIT_COLUMNS = "56px 124px minmax(90px,1.3fr) minmax(100px,1fr) 80px minmax(74px,1fr) 118px";

interface PendingRowEditorProps {
  row: PendingImport;
  saving: boolean;
  /** The width of the pane's visible part. */
  viewWidth: number | undefined;
  onSave: (draft: EditDraft, addAfter: boolean) => void;
  onCancel: () => void;
  onPickCategory: (id: number) => void;
}

export function PendingRowEditor({ row, saving, viewWidth, onSave, onCancel, onPickCategory }: PendingRowEditorProps) {
  const kind = pendingKind(row);
  const [draft, setDraft] = useState<EditDraft>(() => ({ date: row.date, payee: row.payee, memo: row.memo ?? "" }));
  const addAfter = kind === "new";
  const ok = canSave(draft) && !saving;
  const submit = () => {
    if (ok) onSave(draft, addAfter);
  };
  const keys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    }
  };
  const note = editDateNote(row, formatDate);
  return (
    <div
      role="row"
      data-testid="pending-editor"
      data-pending-row
      data-kind={kind}
      className="border-b border-[var(--qv-border-subtle)] bg-[var(--qv-accent-soft)] px-3 py-1.5 text-[12px] text-[var(--qv-text-primary)]"
    >
      <div className="grid items-start gap-x-2" style={{ gridTemplateColumns: EDIT_COLUMNS }}>
        <span role="cell" className="pt-0.5">
          <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
        </span>
        <span role="cell" className="min-w-0">
          <DateInput value={draft.date} onChange={(date) => setDraft((d) => ({ ...d, date }))} onKeyDown={keys} aria-label="Transaction date" />
          <SavedAsHint raw={row.date} />
        </span>
        <span role="cell" className="col-span-2 flex min-w-0 flex-col gap-1">
          <PayeeInput
            value={draft.payee}
            onChange={(payee) => setDraft((d) => ({ ...d, payee }))}
            onSelectSuggestion={(s: PayeeSuggestion) => {
              if (s.categoryId !== null) onPickCategory(s.categoryId);
            }}
            onKeyDown={keys}
            placeholder="Payee"
            ariaLabel="Payee"
            size="xs"
            autoFocus
            selectOnAutoFocus
            portalFixed
          />
          <input
            type="text"
            value={draft.memo}
            onChange={(e) => setDraft((d) => ({ ...d, memo: e.target.value }))}
            onKeyDown={keys}
            placeholder="Memo (optional)"
            aria-label="Memo"
            className={inputClass}
          />
          <span className="truncate text-[11px] text-[var(--qv-text-secondary)]" title={row.payee}>
            Original: {row.payee}
          </span>
        </span>
        <span role="cell" className={`pt-0.5 text-right tabular-nums ${amountClass(row.amount)}`}>
          {formatMoney(row.amount)}
        </span>
        <span role="cell" />
        <span role="cell" className="flex items-center justify-end gap-1">
          <IconButton icon={Check} label={addAfter ? "Save & add to register" : "Save"} tone="success" disabled={!ok} onClick={submit} />
          <IconButton icon={X} label="Cancel" onClick={onCancel} />
        </span>
      </div>
      {note && (
        // Kept inside the part of the table in view when it scrolls sideways.
        <p className="sticky left-3 mt-1 text-[11px] text-[var(--qv-text-secondary)]" style={{ maxWidth: viewWidth ? viewWidth - 24 : undefined }}>
          {note}
        </p>
      )}
    </div>
  );
}
