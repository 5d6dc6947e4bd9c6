// An investment account's recorded trades, dividends and splits, newest first; only the rows
// in view are drawn.
import { useQuery } from "@tanstack/react-query";
import { History } from "lucide-react";
import { useState } from "react";
import { EmptyState } from "../../components/EmptyState";
import { errorMessage } from "../../lib/command-client";
import { formatMoney } from "../../lib/format";
import type { InvestmentTransaction } from "../../types/commands";
import { accountConnectionsOptions } from "../../api/bank-connections";
import { investmentTxnsQuery } from "./api/investment-transactions";
import { BADGE, formatPrice, formatShares } from "./investLogic";
import { DeleteInvestmentTxn } from "./PositionDetail";
import { RecordDialog } from "./RecordDialog";
import { TxnRows, type TxnColumn } from "./TxnRows";

const BADGE_TONE: Record<string, string> = {
  buy: "bg-[var(--qv-status-info-bg)] text-[var(--qv-status-info)]",
  sell: "bg-[var(--qv-status-warning-bg)] text-[var(--qv-status-warning)]",
  div: "bg-[var(--qv-status-success-bg)] text-[var(--qv-status-success)]",
  reinvest: "bg-[var(--qv-accent-soft)] text-[var(--qv-text-primary)]",
  split: "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)]",
};

// Rows drawn past the list's edge: each carries two icon buttons with their tips, so the first
// draw pays for every one; three cover a wheel step while the list catches up.
const OVERSCAN = 3;

const ratio = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 });

const COLUMNS: readonly TxnColumn[] = [
  { header: "Date", cell: (x) => x.date },
  {
    header: "Type",
    cell: (x) => <span className={`rounded-[4px] px-1.5 py-0.5 text-[11px] font-semibold ${BADGE_TONE[x.txnType] ?? ""}`}>{BADGE[x.txnType] ?? x.txnType}</span>,
  },
  { header: "Symbol", className: "font-medium", cell: (x) => x.symbol },
  { header: "Shares", right: true, cell: (x) => (x.txnType === "split" ? `x${ratio.format(x.shares)}` : x.txnType === "div" ? "—" : formatShares(x.shares)) },
  { header: "Price", right: true, cell: (x) => (x.txnType === "split" || x.txnType === "div" ? "—" : formatPrice(x.price)) },
  { header: "Fee", right: true, cell: (x) => (x.txnType === "split" || !(x.fee > 0) ? "—" : formatMoney(x.fee)) },
  { header: "Amount", right: true, cell: (x) => (x.txnType === "split" ? "—" : formatMoney(x.amount)) },
  { header: "Memo", className: "truncate text-[var(--qv-text-secondary)]", cell: (x) => x.memo ?? "" },
];

export function ActivityView({ accountId }: { accountId: number }) {
  const q = useQuery(investmentTxnsQuery(accountId, null));
  const conns = useQuery(accountConnectionsOptions(accountId));
  const [editing, setEditing] = useState<InvestmentTransaction | null>(null);
  const [deleting, setDeleting] = useState<InvestmentTransaction | null>(null);
  const rows = q.data ?? [];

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
          <TxnRows
            rows={rows}
            columns={COLUMNS}
            grid="grid grid-cols-[96px_84px_80px_96px_96px_80px_104px_1fr_64px] items-center gap-2 px-3"
            rowHeight={34}
            overscan={OVERSCAN}
            headerClassName="py-1.5"
            listClassName="max-h-[calc(100vh-260px)] min-h-[120px] overflow-y-auto"
            viewHeight={Math.max(120, window.innerHeight - 260)}
            rowTestId="activity-row"
            onEdit={setEditing}
            onDelete={setDeleting}
          />
        </div>
      </div>
      {editing ? <RecordDialog accountId={accountId} symbol="" existing={editing} onClose={() => setEditing(null)} /> : null}
      {deleting ? (
        <DeleteInvestmentTxn accountId={accountId} txn={deleting} keys={[["investment_transactions"], ["position_detail"]]} onClose={() => setDeleting(null)} />
      ) : null}
    </div>
  );
}
