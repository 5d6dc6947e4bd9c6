// An investment account's recorded trades, dividends and splits, newest first; only the rows
// in view are drawn.
import { useQuery } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { History, Pencil, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { errorMessage } from "../../lib/command-client";
import { formatMoney } from "../../lib/format";
import type { InvestmentTransaction } from "../../types/commands";
import { accountConnectionsQuery, investmentTxnsQuery } from "./api";
import { BADGE, formatPrice, formatShares } from "./investLogic";
import { DeleteInvestmentTxn } from "./PositionDetail";
import { RecordDialog } from "./RecordDialog";

const BADGE_TONE: Record<string, string> = {
  buy: "bg-[var(--qv-status-info-bg)] text-[var(--qv-status-info)]",
  sell: "bg-[var(--qv-status-warning-bg)] text-[var(--qv-status-warning)]",
  div: "bg-[var(--qv-status-success-bg)] text-[var(--qv-status-success)]",
  reinvest: "bg-[var(--qv-accent-soft)] text-[var(--qv-text-primary)]",
  split: "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)]",
};

const ratio = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 });
const ROW = 34;

export function ActivityView({ accountId }: { accountId: number }) {
  const q = useQuery(investmentTxnsQuery(accountId, null));
  const conns = useQuery(accountConnectionsQuery(accountId));
  const [editing, setEditing] = useState<InvestmentTransaction | null>(null);
  const [deleting, setDeleting] = useState<InvestmentTransaction | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const rows = q.data ?? [];
  const v = useVirtualizer({ count: rows.length, getScrollElement: () => list.current, estimateSize: () => ROW, overscan: 10 });
  const cols = "grid grid-cols-[96px_84px_80px_96px_96px_80px_104px_1fr_64px] items-center gap-2 px-3";

  if (q.isPending) return <p className="px-4 py-6 text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>;
  if (q.isError) return <p className="px-4 py-6 text-[13px] text-[var(--qv-status-danger)]">Couldn't load investment transactions. {errorMessage(q.error)}</p>;
  if (rows.length === 0)
    return (
      <EmptyState
        icon={History}
        title="No activity yet"
        description={
          (conns.data?.length ?? 0) > 0
            ? "Bank sync brings in positions and cash, not individual trades. Record trades here, turn a synced cash row into a trade from the Cash tab, or import a QIF file to build history."
            : "Record trades or import a QIF file to build activity history and gains reporting."
        }
      />
    );

  return (
    <div className="flex min-h-0 flex-1 flex-col rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]" role="table" aria-label="Activity" data-testid="activity-view">
      <div className="overflow-x-auto">
        <div className="min-w-[860px]">
          <div role="row" className={`${cols} bg-[var(--qv-bg-sunken)] py-1.5 text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)]`}>
            {["Date", "Type", "Symbol", "Shares", "Price", "Fee", "Amount", "Memo", ""].map((h, i) => (
              <span role="columnheader" key={i} className={i >= 3 && i <= 6 ? "text-right" : ""}>
                {h}
              </span>
            ))}
          </div>
          <div ref={list} className="max-h-[calc(100vh-260px)] min-h-[120px] overflow-y-auto">
            <div style={{ height: v.getTotalSize(), position: "relative" }}>
              {v.getVirtualItems().map((it) => {
                const x = rows[it.index];
                const t = x.txnType;
                return (
                  <div
                    role="row"
                    key={x.id}
                    data-testid="activity-row"
                    className={`${cols} absolute left-0 right-0 border-b border-[var(--qv-border-subtle)] text-[13px] tabular-nums`}
                    style={{ top: it.start, height: ROW }}
                  >
                    <span role="cell">{x.date}</span>
                    <span role="cell">
                      <span className={`rounded-[4px] px-1.5 py-0.5 text-[11px] font-semibold ${BADGE_TONE[t] ?? ""}`}>{BADGE[t] ?? t}</span>
                    </span>
                    <span role="cell" className="font-medium">
                      {x.symbol}
                    </span>
                    <span role="cell" className="text-right">
                      {t === "split" ? `x${ratio.format(x.shares)}` : t === "div" ? "—" : formatShares(x.shares)}
                    </span>
                    <span role="cell" className="text-right">
                      {t === "split" || t === "div" ? "—" : formatPrice(x.price)}
                    </span>
                    <span role="cell" className="text-right">
                      {t === "split" || !(x.fee > 0) ? "—" : formatMoney(x.fee)}
                    </span>
                    <span role="cell" className="text-right">
                      {t === "split" ? "—" : formatMoney(x.amount)}
                    </span>
                    <span role="cell" className="truncate text-[var(--qv-text-secondary)]">
                      {x.memo ?? ""}
                    </span>
                    <span role="cell" className="flex justify-end">
                      <IconButton icon={Pencil} label="Edit transaction" onClick={() => setEditing(x)} />
                      <IconButton icon={Trash2} label="Delete transaction" tone="danger" onClick={() => setDeleting(x)} />
                    </span>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      </div>
      {editing ? <RecordDialog accountId={accountId} symbol="" existing={editing} onClose={() => setEditing(null)} /> : null}
      {deleting ? (
        <DeleteInvestmentTxn accountId={accountId} txn={deleting} keys={[["investment_transactions"], ["position_detail"]]} onClose={() => setDeleting(null)} />
      ) : null}
    </div>
  );
}
