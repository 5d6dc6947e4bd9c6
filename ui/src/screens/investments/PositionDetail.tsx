// One symbol's position: shares, cost basis, value, open lots, realized sales and its recorded
// transactions, each editable or deletable in place.
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft } from "lucide-react";
import { useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { RealizedGainsTable, type GainsLook } from "../../components/RealizedGainsTable";
import { Button } from "../../components/ui/button";
import { DialogFrame } from "../../components/ui/dialog";
import { errorMessage } from "../../lib/command-client";
import { formatMoney } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { Holding, InvestmentTransaction } from "../../types/commands";
import { investmentTxnKeys, investmentTxnsQuery, positionKeys, positionQuery, useDeleteInvestmentTransaction } from "./api/investment-transactions";
import { DISCLAIMER, formatPrice, formatShares, gainClass, signedMoney, typeWord } from "./investLogic";
import { RecordDialog } from "./RecordDialog";
import { TxnRows, type TxnColumn } from "./TxnRows";

const METHOD_LABELS: Record<string, string> = { fifo: "FIFO", average: "Average cost", specific: "Specific lot" };
const th = "px-2 py-1 text-left text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)]";
const td = "px-2 py-1 text-[13px] tabular-nums";

function Card({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="rounded-[6px] border border-[var(--qv-border-subtle)] px-3 py-2">
      <div className="text-[11px] uppercase text-[var(--qv-text-tertiary)]">{label}</div>
      <div className="text-[15px] font-semibold tabular-nums">{children}</div>
    </div>
  );
}

const GAINS: GainsLook = {
  th,
  td,
  soldHeading: "Sell date",
  costHeading: "Cost basis",
  date: (iso) => iso,
  shares: formatShares,
  gain: (n) => ({ text: signedMoney(n), tone: gainClass(n) }),
  term: (long) => (long ? "Long" : "Short"),
};

const muted = (t: string) => <span className="font-normal text-[var(--qv-text-tertiary)]">{t}</span>;
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

/** Delete one investment transaction after asking; `keys` are the queries it refreshes. */
export function DeleteInvestmentTxn({
  accountId,
  txn,
  keys,
  onClose,
}: {
  accountId: number;
  txn: InvestmentTransaction;
  keys: ReadonlyArray<readonly unknown[]>;
  onClose: () => void;
}) {
  const remove = useDeleteInvestmentTransaction(accountId);
  const confirm = () => {
    onClose();
    remove
      .mutateAsync({ id: txn.id, keys })
      .then(() => {
        showToast("Transaction deleted", undefined, "success");
      })
      .catch((e) => {
        console.error("delete_investment_transaction failed", e);
        showToast("Couldn't delete transaction", errorMessage(e), "error");
      });
  };
  return (
    <ConfirmDialog
      open
      title="Delete transaction?"
      message={`This ${typeWord(txn.txnType)} of ${txn.symbol} on ${txn.date} will be removed and cost basis recomputed. This cannot be undone.`}
      confirmLabel="Delete"
      tone="danger"
      irreversible
      onConfirm={confirm}
      onCancel={onClose}
    />
  );
}

const TXN_COLUMNS: readonly TxnColumn[] = [
  { header: "Date", cell: (x) => x.date },
  { header: "Type", cell: (x) => capital(typeWord(x.txnType)) },
  { header: "Shares", right: true, cell: (x) => (x.txnType === "div" ? "—" : formatShares(x.shares)) },
  { header: "Price", right: true, cell: (x) => (x.txnType === "div" || x.txnType === "split" ? "—" : formatPrice(x.price)) },
  { header: "Fee", right: true, cell: (x) => (x.fee > 0 ? formatMoney(x.fee) : "—") },
  { header: "Amount", right: true, cell: (x) => formatMoney(x.amount) },
];

export function PositionDetail({
  accountId,
  accountName,
  holding,
  onClose,
  onRecord,
}: {
  accountId: number;
  accountName: string;
  holding: Holding;
  onClose: () => void;
  onRecord: () => void;
}) {
  const [editing, setEditing] = useState<InvestmentTransaction | null>(null);
  const [deleting, setDeleting] = useState<InvestmentTransaction | null>(null);
  const d = useQuery(positionQuery(accountId, holding.symbol));
  const t = useQuery(investmentTxnsQuery(accountId, holding.symbol));
  const txns = t.data ?? [];
  const p = d.data;

  return (
    <>
      {/* The confirmation and the edit dialog take Escape while they are open. */}
      <DialogFrame label={`${holding.symbol} position detail`} onClose={onClose} dismissable={editing === null && deleting === null} size="3xl">
        <div className="flex items-center gap-3 border-b border-[var(--qv-border-subtle)] px-4 py-3">
          <Button variant="link" onClick={onClose}>
            <ArrowLeft size={13} aria-hidden />
            Back to positions
          </Button>
          <div className="min-w-0 flex-1">
            <h2 className="truncate text-[16px] font-semibold">
              {holding.symbol}
              {holding.description ? <span className="ml-2 text-[13px] font-normal text-[var(--qv-text-secondary)]">{holding.description}</span> : null}
            </h2>
            <div className="text-[12px] text-[var(--qv-text-secondary)]">
              {accountName}
              {p ? ` · ${METHOD_LABELS[p.method] ?? p.method} method` : ""}
            </div>
          </div>
          <Button variant="primary" onClick={onRecord}>
            Record
          </Button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
          {d.isError ? <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't load position detail. {errorMessage(d.error)}</p> : null}
          {p ? (
            <div className="flex flex-col gap-4">
              <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
                <Card label="Shares">{formatShares(p.shares)}</Card>
                <Card label="Cost basis">{p.costBasis === null ? muted("not tracked") : formatMoney(p.costBasis)}</Card>
                <Card label="Market value">{p.marketValue === null ? muted("—") : formatMoney(p.marketValue)}</Card>
                <Card label="Unrealized">
                  {p.unrealizedGain === null ? muted("—") : <span className={gainClass(p.unrealizedGain)}>{signedMoney(p.unrealizedGain)}</span>}
                </Card>
              </div>
              {p.costBasis === null ? (
                <p className="text-[12px] text-[var(--qv-text-secondary)]">
                  No share transactions recorded for {holding.symbol} yet, so there is no cost basis to track. Record a buy, sell, reinvest, or split to start
                  tracking cost basis and gains. Dividends alone do not establish one.
                </p>
              ) : null}
              {p.openLots.length > 0 ? (
                <section>
                  <h3 className="mb-1 text-[13px] font-semibold">Open lots</h3>
                  <table className="w-full" data-testid="open-lots">
                    <thead>
                      <tr>
                        <th className={th}>Open date</th>
                        <th className={`${th} text-right`}>Shares</th>
                        <th className={`${th} text-right`}>Cost / share</th>
                        <th className={`${th} text-right`}>Cost basis</th>
                      </tr>
                    </thead>
                    <tbody>
                      {p.openLots.map((l, i) => (
                        <tr key={i} className="border-t border-[var(--qv-border-subtle)]">
                          <td className={td}>{l.openDate}</td>
                          <td className={`${td} text-right`}>{formatShares(l.shares)}</td>
                          <td className={`${td} text-right`}>{formatPrice(l.costPerShare)}</td>
                          <td className={`${td} text-right`}>{formatMoney(l.shares * l.costPerShare)}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </section>
              ) : null}
              {p.realized.length > 0 ? (
                <section>
                  <h3 className="mb-1 text-[13px] font-semibold">Realized gains</h3>
                  <RealizedGainsTable rows={p.realized} look={GAINS} testId="realized" />
                </section>
              ) : null}
            </div>
          ) : null}
          <section className="mt-4">
            <h3 className="mb-1 text-[13px] font-semibold">Transactions</h3>
            {t.isError ? (
              <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't load transactions. {errorMessage(t.error)}</p>
            ) : t.isSuccess && txns.length === 0 ? (
              <p className="text-[13px] text-[var(--qv-text-secondary)]">No recorded transactions.</p>
            ) : (
              <div role="table" aria-label="Transactions">
                <TxnRows
                  rows={txns}
                  columns={TXN_COLUMNS}
                  grid="grid grid-cols-[96px_88px_1fr_1fr_80px_1fr_64px] items-center gap-2 px-2"
                  rowHeight={32}
                  overscan={8}
                  headerClassName="py-1"
                  listClassName="max-h-[260px] overflow-y-auto"
                  viewHeight={260}
                  rowTestId="position-txn"
                  onEdit={setEditing}
                  onDelete={setDeleting}
                />
              </div>
            )}
          </section>
        </div>
        <p className="border-t border-[var(--qv-border-subtle)] px-4 py-2 text-[11px] text-[var(--qv-text-secondary)]">{DISCLAIMER}</p>
      </DialogFrame>
      {editing ? <RecordDialog accountId={accountId} symbol="" existing={editing} onClose={() => setEditing(null)} /> : null}
      {deleting ? (
        <DeleteInvestmentTxn
          accountId={accountId}
          txn={deleting}
          keys={[investmentTxnKeys.forSymbol(accountId, holding.symbol), positionKeys.detail(accountId, holding.symbol)]}
          onClose={() => setDeleting(null)}
        />
      ) : null}
    </>
  );
}
