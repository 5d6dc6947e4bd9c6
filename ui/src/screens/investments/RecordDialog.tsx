// Records a buy, sell, dividend, reinvestment or split, or edits one; opened from the holdings,
// the activity list, the position detail and a bank row of the Cash tab.
import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { SavedAsHint, isValidIsoDate } from "../../components/pickers";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { holdingsQueryOptions } from "../../api/holdings";
import { errorMessage } from "../../lib/command-client";
import { formatMoney, trimToCents } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { InvestmentTransaction } from "../../types/commands";
import { investmentTxnsQuery, useSaveInvestmentTransaction } from "./api/investment-transactions";
import {
  canRecord,
  DISCLAIMER,
  handEnteredPosition,
  initialRecordForm,
  normalizedSymbol,
  rebuildWarning,
  recordValues,
  TYPE_OPTIONS,
  type BankPrefill,
  type RecordForm,
} from "./investLogic";

export interface RecordDialogProps {
  accountId: number;
  symbol: string;
  existing?: InvestmentTransaction | null;
  prefill?: BankPrefill | null;
  onClose: () => void;
}

export function RecordDialog({ accountId, symbol, existing = null, prefill = null, onClose }: RecordDialogProps) {
  const [f, setF] = useState<RecordForm>(() => initialRecordForm(symbol, existing, prefill));
  const symbolRef = useRef<HTMLInputElement>(null);
  const set = (patch: Partial<RecordForm>) => setF((x) => ({ ...x, ...patch }));
  const save = useSaveInvestmentTransaction(accountId, {
    onSuccess: () => {
      showToast(existing ? "Transaction updated" : "Transaction recorded", undefined, "success");
      onClose();
    },
    onError: (e) => {
      console.error("investment transaction save failed", e);
      showToast(existing ? "Couldn't update transaction" : "Couldn't record transaction", errorMessage(e), "error");
    },
  });
  // Recording a trade over a position entered by hand rebuilds it from its trades: say so first.
  const holdings = useQuery(holdingsQueryOptions(accountId));
  const wanted = normalizedSymbol(f.symbol);
  const candidate = wanted !== "" && (holdings.data ?? []).some((h) => h.symbol === wanted && h.remoteHoldingId === null);
  const history = useQuery({ ...investmentTxnsQuery(accountId, wanted), enabled: candidate });
  const handEntered = candidate ? handEnteredPosition(holdings.data, f.symbol, f.txnType, history.data) : null;
  const [confirming, setConfirming] = useState(false);
  const record = () => {
    const v = recordValues(f);
    save.mutate(existing ? { update: { id: existing.id, ...v } } : { record: { accountId, linkedTransactionId: prefill?.linkedTransactionId ?? null, ...v } });
  };
  const ok = canRecord(f) && !save.isPending;
  const submit = () => {
    if (!ok) return;
    if (handEntered) setConfirming(true);
    else record();
  };
  const t = f.txnType;
  const trades = t === "buy" || t === "sell" || t === "reinvest";
  const memoText = prefill ? prefill.memo.trim() || "(no description)" : "";

  return (
    <>
      <Dialog
        title={existing ? "Edit transaction" : "Record transaction"}
        subtitle={!existing && prefill ? `From bank transaction: ${memoText} · ${formatMoney(prefill.amount)}` : undefined}
        onClose={onClose}
        busy={save.isPending}
        initialFocus={!existing && !symbol ? symbolRef : undefined}
        footer={
          <>
            <Button variant="secondary" onClick={onClose} disabled={save.isPending}>
              Cancel
            </Button>
            <Button variant="primary" onClick={submit} disabled={!ok}>
              {save.isPending ? (existing ? "Saving..." : "Recording...") : existing ? "Save" : "Record"}
            </Button>
          </>
        }
      >
        <form
          className="grid grid-cols-2 gap-3"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <Field label="Type">
            <select className={`${inputClass} w-full`} value={t} onChange={(e) => set({ txnType: e.target.value })}>
              {TYPE_OPTIONS.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Symbol">
            <input ref={symbolRef} className={`${inputClass} w-full`} value={f.symbol} onChange={(e) => set({ symbol: e.target.value })} />
          </Field>
          <Field label="Date">
            <input type="date" className={`${inputClass} w-full`} value={f.date} onChange={(e) => set({ date: e.target.value })} />
            {existing && !isValidIsoDate(existing.date) ? <SavedAsHint raw={existing.date} /> : null}
          </Field>
          {t === "div" ? (
            <Field label="Dividend amount (cash)">
              <input inputMode="decimal" className={`${inputClass} w-full`} value={f.amount} onChange={(e) => set({ amount: trimToCents(e.target.value) })} />
            </Field>
          ) : (
            <Field label={t === "split" ? "Ratio" : "Shares"}>
              <input
                type="number"
                step="any"
                className={`${inputClass} w-full`}
                value={f.shares}
                placeholder={t === "split" ? "2 = 2:1, 0.1 = 1:10 reverse" : undefined}
                onChange={(e) => set({ shares: e.target.value })}
              />
            </Field>
          )}
          {trades ? (
            <>
              <Field label="Price / share" optional>
                <input type="number" step="any" className={`${inputClass} w-full`} value={f.price} onChange={(e) => set({ price: e.target.value })} />
              </Field>
              <Field label="Fee / commission" optional>
                <input inputMode="decimal" className={`${inputClass} w-full`} value={f.fee} onChange={(e) => set({ fee: trimToCents(e.target.value) })} />
              </Field>
            </>
          ) : null}
          <Field label="Memo" optional className="col-span-2">
            <input className={`${inputClass} w-full`} value={f.memo} onChange={(e) => set({ memo: e.target.value })} />
          </Field>
          <button type="submit" hidden aria-hidden tabIndex={-1} />
        </form>
        {handEntered ? (
          <p role="status" className="mt-3 rounded-[6px] bg-[var(--qv-status-warning-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-warning)]">
            {rebuildWarning(handEntered)}
          </p>
        ) : null}
        <p className="mt-3 text-[11px] text-[var(--qv-text-secondary)]">{DISCLAIMER}</p>
      </Dialog>
      <ConfirmDialog
        open={confirming && handEntered !== null}
        title={`Rebuild ${handEntered?.symbol ?? ""} from its trades?`}
        message={handEntered ? `${rebuildWarning(handEntered)} Go on?` : ""}
        confirmLabel={existing ? "Save" : "Record"}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          record();
        }}
      />
    </>
  );
}
