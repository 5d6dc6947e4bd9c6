// The split editor: divides a transaction over categories and transfer legs, for a draft of
// the entry row or for a saved transaction (optionally with an edit waiting for its splits).
import { useQuery } from "@tanstack/react-query";
import { Check, Plus, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { splitsOptions, transactionOptions, useSaveSplits, type SplitSave } from "./api/transactions";
import { formatMoney } from "../../lib/format";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { showToast } from "../../lib/toast";
import { Button } from "../../components/ui/button";
import { AmountInput } from "../../components/ui/amount-input";
import { Dialog } from "../../components/ui/dialog";
import { CategoryPicker } from "../../components/pickers";
import { transferIdToKey, transferKeyToId, type PendingEdit } from "./form";
import { logError } from "./shared";
import {
  addSplitAmount,
  baselineOf,
  draftLines,
  isBalanced,
  linesReadable,
  linesToSend,
  newLineKey,
  remaining,
  savedLines,
  singleTransferBlocked,
  splitsTotal,
  type SplitLine,
} from "./splitMath";
import type { Account, Category, NewSplit, Transaction } from "./types";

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

export function SplitEditor({ target, accounts, categories, onClose, onSaved, onDraftConfirm }: SplitEditorProps) {
  const saved = target.mode === "saved";
  const id = saved ? target.id : -1;
  const txn = useQuery({
    ...transactionOptions(id),
    enabled: saved,
    refetchOnMount: "always",
  });
  const splitsQ = useQuery({
    ...splitsOptions(id),
    enabled: saved && txn.data?.hasSplits === true,
    refetchOnMount: "always",
  });

  const amount = target.mode === "draft" ? target.amount : (target.pending?.amount ?? txn.data?.amount ?? 0);
  const payee = target.mode === "draft" ? target.payee : (target.pending?.payee ?? txn.data?.payee ?? "");

  const [lines, setLines] = useState<SplitLine[]>(() =>
    target.mode === "draft" ? draftLines(target.amount, target.staged, target.initialCategoryId) : [],
  );
  const [baseline, setBaseline] = useState(() => baselineOf(lines));
  const saveSplits = useSaveSplits(id);
  const savingRef = useRef(false);
  const saving = saveSplits.isPending;
  const [inlineError, setInlineError] = useState<string | null>(null);
  const [confirmDiscard, setConfirmDiscard] = useState(false);

  // Saved mode: the lines follow the loaded transaction and splits.
  const needsSplits = txn.data?.hasSplits === true;
  const loaded = !saved || (txn.isSuccess && (!needsSplits || splitsQ.isSuccess));
  useEffect(() => {
    if (!saved || !txn.data || (needsSplits && !splitsQ.data)) return;
    const r = savedLines(amount, txn.data.amount, txn.data.categoryId, needsSplits ? splitsQ.data : undefined);
    for (const leg of r.unlinkedLegs) {
      logError(`Split leg ${leg.splitId} is linked (mirror ${leg.mirrorId}) but carries no transferAccountId; falling back to its stored name`);
    }
    setLines(r.lines);
    setBaseline(baselineOf(r.lines));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [txn.data, splitsQ.data]);

  // The first line's amount takes focus whenever the list goes from empty to having lines.
  const amountRefs = useRef(new Map<number, HTMLInputElement>());
  const hadLines = useRef(false);
  useEffect(() => {
    const has = lines.length > 0;
    if (has && !hadLines.current) {
      const el = amountRefs.current.get(lines[0].key);
      if (el) requestAnimationFrame(() => {
        el.focus();
        el.select();
      });
    }
    hadLines.current = has;
  }, [lines]);

  const dirty = baselineOf(lines) !== baseline;
  const requestClose = () => {
    if (saving) return;
    if (dirty) setConfirmDiscard(true);
    else onClose();
  };

  const options = useMemo(
    () => accounts.filter((a) => a.id !== target.accountId).map((a) => ({ key: `xfer:${a.id}`, label: a.name })),
    [accounts, target.accountId],
  );

  const rem = remaining(amount, lines);
  const balanced = isBalanced(rem);
  const blocked = singleTransferBlocked(lines);
  const loadFailed = saved && (txn.isError || (needsSplits && splitsQ.isError));
  const canSave = loaded && !loadFailed && balanced && !blocked && linesReadable(lines) && !saving;

  const update = (key: number, change: Partial<SplitLine>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...change } : l)));

  const save = async () => {
    if (!canSave) return;
    if (target.mode === "draft") {
      if (lines.length <= 1) {
        const memo = lines[0]?.memo.trim() ?? "";
        onDraftConfirm?.({ lines: [], categoryId: lines[0]?.categoryId ?? null, record: true, singleMemo: memo === "" ? null : memo });
      } else {
        onDraftConfirm?.({ lines: linesToSend(lines, amount), categoryId: null, record: true, singleMemo: null });
      }
      return;
    }
    setInlineError(null);
    const pending = target.pending ?? {};
    await runGuarded(savingRef, async () => {
      if (lines.length === 1) {
        const memo = lines[0].memo.trim();
        const input = { id, ...pending, ...(memo !== "" ? { memo } : {}), categoryId: lines[0].categoryId, splits: [] };
        await saveSplits.mutateAsync({ kind: "update", input }).then(
          (row) => onSaved?.(row),
          (e) => {
            logError("Split save failed", errorMessage(e));
            showToast("Failed to save", errorMessage(e), "error");
          },
        );
        return;
      }
      const sent = linesToSend(lines, amount);
      const change: SplitSave = target.pending
        ? { kind: "update", input: { id, ...target.pending, splits: sent } }
        : { kind: "splits", transactionId: id, splits: sent };
      await saveSplits.mutateAsync(change).then(
        (row) => onSaved?.(row),
        (e) => setInlineError(`Error: ${errorMessage(e)}`),
      );
    });
  };

  const removeAll = async () => {
    if (saving || lines.length === 0) return;
    const first = lines[0];
    if (target.mode === "draft") {
      onDraftConfirm?.({ lines: [], categoryId: first.categoryId, record: false, singleMemo: null });
      return;
    }
    const input = { id, ...(target.pending ?? {}), categoryId: first.categoryId, splits: [] };
    await runGuarded(savingRef, () =>
      saveSplits.mutateAsync({ kind: "update", input }).then(
        (row) => onSaved?.(row),
        (e) => {
          logError("Clear splits failed", errorMessage(e));
          showToast("Failed to clear splits", errorMessage(e), "error");
        },
      ),
    );
  };

  let body: React.ReactNode;
  if (saved && txn.isError) {
    body = (
      <LoadFailure
        title="Couldn't load this transaction."
        detail="Nothing has been changed. Try again, or close and reopen."
        retrying={txn.isFetching || splitsQ.isFetching}
        onRetry={() => void Promise.all([txn.refetch(), splitsQ.refetch()])}
      />
    );
  } else if (saved && needsSplits && splitsQ.isError) {
    body = (
      <LoadFailure
        title="Couldn't load this transaction's splits."
        detail="They haven't been changed. Try again, or close and reopen."
        retrying={txn.isFetching || splitsQ.isFetching}
        onRetry={() => void Promise.all([txn.refetch(), splitsQ.refetch()])}
      />
    );
  } else if (!loaded) {
    body = <p className="py-3 text-[13px] text-[var(--qv-text-secondary)]">Loading...</p>;
  } else {
    body = (
      <div>
        <table className="w-full border-collapse text-[12px]">
          <thead>
            <tr className="text-left text-[11px] text-[var(--qv-text-secondary)]">
              <th className="pb-1 font-medium">Category</th>
              <th className="pb-1 font-medium">Memo</th>
              <th className="pb-1 text-right font-medium">Amount</th>
              <th className="w-8" />
            </tr>
          </thead>
          <tbody>
            {lines.map((l) => (
              <tr key={l.key} data-testid="split-line">
                <td className="py-1 pr-2">
                  {l.orphanName !== null && l.transferToId === null ? (
                    <Tooltip content="This leg isn't linked to a local account. Click to choose a category or transfer target instead.">
                      <button
                        type="button"
                        onClick={() => update(l.key, { orphanName: null })}
                        className="w-full truncate rounded-[3px] border border-dashed border-[var(--qv-border-strong)] px-1.5 py-0.5 text-left"
                      >
                        [{l.orphanName}]
                      </button>
                    </Tooltip>
                  ) : (
                    <CategoryPicker
                      categories={categories}
                      value={l.transferToId === null ? l.categoryId : null}
                      onChange={(cid) => update(l.key, { categoryId: cid, transferToId: null })}
                      extraOptions={options}
                      extraValue={transferIdToKey(l.transferToId)}
                      onExtraSelect={(key) => update(l.key, { transferToId: transferKeyToId(key), categoryId: null, orphanName: null })}
                      extraGroupLabel="Transfer to account"
                      size="sm"
                      portalFixed
                      ariaLabel="Split category"
                      className="w-full"
                    />
                  )}
                </td>
                <td className="py-1 pr-2">
                  <input
                    type="text"
                    aria-label="Split memo"
                    value={l.memo}
                    onChange={(e) => update(l.key, { memo: e.target.value })}
                    className="w-full rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5"
                  />
                </td>
                <td className="py-1 pr-2">
                  <AmountInput
                    ref={(el) => {
                      if (el) amountRefs.current.set(l.key, el);
                      else amountRefs.current.delete(l.key);
                    }}
                    signed
                    aria-label="Split amount"
                    value={l.amount}
                    onChange={(amount) => update(l.key, { amount })}
                    className="w-28 rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-right tabular-nums"
                  />
                </td>
                <td className="py-1">
                  <IconButton
                    icon={Trash2}
                    label="Remove split"
                    tone="danger"
                    disabled={lines.length <= 1}
                    onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <button
          type="button"
          onClick={() =>
            setLines((ls) => [
              ...ls,
              { key: newLineKey(), categoryId: null, amount: addSplitAmount(amount, ls), memo: "", transferToId: null, orphanName: null },
            ])
          }
          className="mt-2 inline-flex items-center gap-1 text-[12px] text-[var(--qv-text-link)]"
        >
          <Plus size={12} aria-hidden /> Add split
        </button>
        <dl className="mt-3 grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 rounded-[5px] bg-[var(--qv-bg-sunken)] px-3 py-2 text-[12px]">
          <dt>Transaction amount</dt>
          <dd className="text-right tabular-nums" data-testid="split-total-amount">{formatMoney(Math.abs(amount))}</dd>
          <dt>Splits total</dt>
          <dd className="text-right tabular-nums" data-testid="split-lines-total">{formatMoney(splitsTotal(lines))}</dd>
          <dt>Remaining</dt>
          <dd
            data-testid="split-remaining"
            className={`text-right tabular-nums font-medium ${balanced ? "text-[var(--qv-status-success)]" : "text-[var(--qv-status-danger)]"}`}
          >
            {balanced ? <Check size={12} className="mr-1 inline" aria-label="Balanced" /> : null}
            {formatMoney(rem)}
          </dd>
        </dl>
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
