// The split editor: divides a transaction over categories and transfer legs, for a draft of
// the entry row or for a saved transaction (optionally with an edit waiting for its splits).
import type { ReactNode } from "react";
import { formatMoney } from "../../lib/format";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import type { PendingEdit } from "./form";
import { SplitLines } from "./SplitLines";
import type { Account, Category, NewSplit, Transaction } from "./types";
import { useSplitEditor } from "./useSplitEditor";

export type SplitTarget =
  | { mode: "draft"; accountId: number; amount: number; payee: string; initialCategoryId: number | null; staged: NewSplit[] }
  | { mode: "saved"; accountId: number; id: number; pending: PendingEdit | null };

export interface DraftConfirm {
  lines: NewSplit[];
  categoryId: number | null;
  record: boolean;
  singleMemo: string | null;
}

export interface SplitEditorProps {
  target: SplitTarget;
  accounts: readonly Account[];
  categories: readonly Category[];
  onClose: () => void;
  /** Saved mode: the split was written; `row` is the returned transaction when there is one. */
  onSaved?: (row: Transaction | null) => void;
  onDraftConfirm?: (c: DraftConfirm) => void;
}

export function SplitEditor(props: SplitEditorProps) {
  const { categories, onClose } = props;
  const {
    lines,
    setLines,
    amount,
    payee,
    amountRefs,
    options,
    rem,
    balanced,
    blocked,
    loaded,
    canSave,
    saving,
    inlineError,
    confirmDiscard,
    setConfirmDiscard,
    requestClose,
    save,
    removeAll,
    txnFailed,
    splitsFailed,
    retry,
    retrying,
  } = useSplitEditor(props);
  let body: ReactNode;
  if (txnFailed) {
    body = (
      <LoadFailure
        title="Couldn't load this transaction."
        detail="Nothing has been changed. Try again, or close and reopen."
        retrying={retrying}
        onRetry={retry}
      />
    );
  } else if (splitsFailed) {
    body = (
      <LoadFailure
        title="Couldn't load this transaction's splits."
        detail="They haven't been changed. Try again, or close and reopen."
        retrying={retrying}
        onRetry={retry}
      />
    );
  } else if (!loaded) {
    body = <p className="py-3 text-[13px] text-[var(--qv-text-secondary)]">Loading...</p>;
  } else {
    body = (
      <div>
        <SplitLines
          lines={lines}
          setLines={setLines}
          categories={categories}
          options={options}
          amount={amount}
          rem={rem}
          balanced={balanced}
          amountRefs={amountRefs}
        />
        {blocked ? (
          <p className="mt-2 text-[12px] text-[var(--qv-status-warning)]">
            A single transfer line should be a regular transfer — set it on the transaction itself.
          </p>
        ) : null}
        {inlineError ? (
          <p role="alert" className="mt-2 text-[12px] text-[var(--qv-status-danger)]">
            {inlineError}
          </p>
        ) : null}
        {lines.length > 1 ? (
          <button type="button" disabled={saving} onClick={() => void removeAll()} className="mt-2 text-[12px] text-[var(--qv-text-link)] disabled:opacity-50">
            Remove all splits (keep single category)
          </button>
        ) : null}
      </div>
    );
  }

  return (
    <>
      <Dialog
        title="Split Transaction"
        subtitle={`${payee} · ${formatMoney(amount)}`}
        onClose={requestClose}
        closeButton
        busy={saving}
        skipInitialFocus
        size="2xl"
        layer="editor"
        footer={
          <>
            <Button variant="secondary" onClick={requestClose} disabled={saving}>
              Cancel
            </Button>
            <Button variant="primary" onClick={() => void save()} disabled={!canSave}>
              {saving ? "Saving..." : "Save"}
            </Button>
          </>
        }
      >
        {body}
      </Dialog>
      <ConfirmDialog
        open={confirmDiscard}
        title="Discard split changes?"
        message="Your changes to these splits have not been saved. Closing now will discard them. This cannot be undone."
        confirmLabel="Discard"
        cancelLabel="Keep editing"
        tone="danger"
        onConfirm={() => {
          setConfirmDiscard(false);
          onClose();
        }}
        onCancel={() => setConfirmDiscard(false)}
      />
    </>
  );
}

function LoadFailure({ title, detail, retrying, onRetry }: { title: string; detail: string; retrying: boolean; onRetry: () => void }) {
  return (
    <div className="py-3 text-[13px]">
      <p className="font-medium text-[var(--qv-status-danger)]">{title}</p>
      <p className="mt-1 text-[var(--qv-text-secondary)]">{detail}</p>
      <Button variant="secondary" className="mt-3" onClick={onRetry} disabled={retrying}>
        {retrying ? "Retrying…" : "Try again"}
      </Button>
    </div>
  );
}
