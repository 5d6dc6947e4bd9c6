// The split editor's state: the lines (a draft's, or those of the saved transaction once it and
// its splits load), whether they have changed, balance and can be saved, and the save and the
// removal of all splits.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { showToast } from "../../lib/toast";
import { splitsOptions, transactionOptions, useSaveSplits, type SplitSave } from "./api/transactions";
import { logError } from "./shared";
import { baselineOf, draftLines, isBalanced, linesReadable, linesToSend, remaining, savedLines, singleTransferBlocked, type SplitLine } from "./splitMath";
import type { SplitEditorProps } from "./SplitEditor";

export function useSplitEditor({ target, accounts, onClose, onSaved, onDraftConfirm }: Omit<SplitEditorProps, "categories">) {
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

  const retry = () => void Promise.all([txn.refetch(), splitsQ.refetch()]);
  const retrying = txn.isFetching || splitsQ.isFetching;
  return {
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
    txnFailed: saved && txn.isError,
    splitsFailed: saved && needsSplits && splitsQ.isError,
    retry,
    retrying,
  };
}
