// Matching a downloaded row by hand against any ledger row of the account within 14 days.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Dialog } from "../../../components/ui/dialog";
import { errorMessage } from "../../../lib/command-client";
import { formatDate, formatMoney } from "../../../lib/format";
import type { PendingImport } from "../../../types/commands";
import { manualCandidatesOptions, type PendingActions } from "../api/pending-imports";
import { scorePercent } from "./pendingLogic";
import { amountClass, Badge } from "./PendingBits";

export interface ManualMatchDialogProps {
  row: PendingImport;
  actions: PendingActions;
  onClose: () => void;
}

export function ManualMatchDialog({ row, actions, onClose }: ManualMatchDialogProps) {
  const q = useQuery({ ...manualCandidatesOptions(row.importedId), refetchOnMount: "always", staleTime: 0 });
  const [chosen, setChosen] = useState<number | null>(null);
  const [matching, setMatching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const candidates = q.data;
  useEffect(() => {
    if (candidates && candidates.length > 0) setChosen((c) => (c !== null && candidates.some((x) => x.localId === c) ? c : candidates[0].localId));
  }, [candidates]);

  const cancel = () => {
    setError(null);
    onClose();
  };

  const accept = async () => {
    if (chosen === null || matching) return;
    setMatching(true);
    setError(null);
    const ok = await actions.acceptMatch(row.importedId, chosen, "Manual match", (e) => setError(`Error: ${errorMessage(e)}`));
    setMatching(false);
    if (ok) onClose();
  };

  return (
    <Dialog
      title="Manually match transaction"
      subtitle="Pick the local transaction this bank entry corresponds to."
      onClose={cancel}
      busy={matching}
      size="2xl"
      footer={
        <>
          <Button onClick={cancel} disabled={matching}>
            Cancel
          </Button>
          <Button variant="primary" onClick={() => void accept()} disabled={chosen === null || matching}>
            {matching ? "Matching..." : "Accept match"}
          </Button>
        </>
      }
    >
      <div className="rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] px-3 py-2 text-[13px]" data-testid="manual-match-source">
        <div className="text-[11px] font-semibold uppercase tracking-wide text-[var(--qv-text-secondary)]">Downloaded transaction</div>
        <div className="mt-1 flex items-baseline justify-between gap-3">
          <div className="min-w-0">
            <div className="truncate font-medium">{row.payee}</div>
            <div className="text-[12px] text-[var(--qv-text-secondary)]">
              {formatDate(row.date)}
              {row.memo ? ` · ${row.memo}` : ""}
            </div>
          </div>
          <span className={`shrink-0 tabular-nums ${amountClass(row.amount)}`}>{formatMoney(row.amount)}</span>
        </div>
      </div>
      <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">Ledger rows in this account, ±14 days:</p>
      {!candidates ? (
        <p className="mt-2 text-[13px] text-[var(--qv-text-secondary)]">{q.isError ? `Error: ${errorMessage(q.error)}` : "Loading candidates…"}</p>
      ) : candidates.length === 0 ? (
        <p className="mt-2 text-[13px]" data-testid="manual-match-empty">
          No nearby rows in the ledger. Use "Add as new" instead, or cancel and enter the transaction manually first.
        </p>
      ) : (
        <table className="mt-2 w-full border-collapse text-[12px]" data-testid="manual-match-candidates">
          <thead>
            <tr className="border-b border-[var(--qv-border-subtle)] text-left text-[11px] text-[var(--qv-text-secondary)]">
              <th className="w-8 py-1" />
              <th className="py-1 pr-2 font-semibold">Date</th>
              <th className="py-1 pr-2 font-semibold">Check #</th>
              <th className="py-1 pr-2 font-semibold">Payee</th>
              <th className="py-1 pr-2 text-right font-semibold">Amount</th>
              <th className="py-1 text-right font-semibold">Score</th>
            </tr>
          </thead>
          <tbody>
            {candidates.map((c) => (
              <tr
                key={c.localId}
                onClick={() => setChosen(c.localId)}
                className={`cursor-pointer border-b border-[var(--qv-border-subtle)] ${chosen === c.localId ? "bg-[var(--qv-accent-soft)]" : "hover:bg-[var(--qv-row-hover)]"}`}
              >
                <td className="py-1 text-center">
                  <input
                    type="radio"
                    name={`manual-match-${row.importedId}`}
                    aria-label={`${c.localPayee}, ${formatDate(c.localDate)}, ${formatMoney(c.localAmount)}`}
                    checked={chosen === c.localId}
                    onChange={() => setChosen(c.localId)}
                  />
                </td>
                <td className="py-1 pr-2 tabular-nums">{formatDate(c.localDate)}</td>
                <td className="py-1 pr-2">{c.localCheckNumber ?? ""}</td>
                <td className="max-w-[16rem] truncate py-1 pr-2" title={c.localPayee}>
                  {c.localPayee}
                </td>
                <td className={`py-1 pr-2 text-right tabular-nums ${amountClass(c.localAmount)}`}>{formatMoney(c.localAmount)}</td>
                <td className="py-1 text-right">
                  <Badge tone={c.tier === "auto" ? "success" : "warning"}>{scorePercent(c.score)}</Badge>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {error && (
        <p role="alert" className="mt-3 rounded-[5px] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-danger)]">
          {error}
        </p>
      )}
    </Dialog>
  );
}
