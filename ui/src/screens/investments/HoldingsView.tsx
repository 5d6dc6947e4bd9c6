// An investment account's holdings: totals, the sortable table with closed positions folded
// away, the holding dialogs, the cost-basis method, the price file import and the refresh.
import { useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, LineChart, Pencil, Plus, RefreshCw, Trash2, Upload } from "lucide-react";
import { memo, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { TableRowsInView } from "../../components/TableRowsInView";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { holdingsQueryOptions, useDeleteHolding, useImportHoldingPrices, useRefreshHoldingPrices, useSaveHolding } from "../../api/holdings";
import { errorMessage } from "../../lib/command-client";
import { formatMoney } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { Holding } from "../../types/commands";
import { costBasisQuery, useSetCostBasisMethod } from "./api/cost-basis";
import { investmentTxnsQuery } from "./api/investment-transactions";
import {
  DISCLAIMER,
  deleteHoldingMessage,
  formatPrice,
  formatShares,
  gainClass,
  gainOf,
  groupHoldings,
  holdingsTotal,
  nextSort,
  priceImportText,
  readPriceFile,
  refreshToast,
  signedMoney,
  unpricedWarning,
  type RefreshSummary,
  type Sort,
  type SortColumn,
} from "./investLogic";
import { PositionDetail } from "./PositionDetail";
import { RecordDialog } from "./RecordDialog";

const METHODS = [
  { id: "fifo", label: "FIFO" },
  { id: "average", label: "Average cost" },
  { id: "specific", label: "Specific lot" },
];

function HoldingDialog({ accountId, holding, onClose }: { accountId: number; holding: Holding | null; onClose: () => void }) {
  const [symbol, setSymbol] = useState(holding?.symbol ?? "");
  const [description, setDescription] = useState(holding?.description ?? "");
  const [shares, setShares] = useState(holding ? String(holding.shares) : "");
  const [price, setPrice] = useState(holding?.price === null || holding?.price === undefined ? "" : String(holding.price));
  const symbolRef = useRef<HTMLInputElement>(null);
  const values = () => {
    const s = parseFloat(shares);
    const p = price.trim() === "" ? null : parseFloat(price);
    return {
      symbol: symbol.trim(),
      description: description.trim() || null,
      shares: Number.isNaN(s) ? 0 : s,
      price: p === null || Number.isNaN(p) ? null : p,
    };
  };
  const save = useSaveHolding(accountId, {
    onSuccess: () => {
      showToast(holding ? "Holding updated" : "Holding added", undefined, "success");
      onClose();
    },
    onError: (e) => {
      console.error("holding save failed", e);
      showToast("Couldn't save holding", errorMessage(e), "error");
    },
  });
  // A number field reports text it cannot read as empty; such text must not save as "no price".
  const [unreadable, setUnreadable] = useState({ shares: false, price: false });
  const ok = symbol.trim() !== "" && shares.trim() !== "" && !unreadable.shares && !unreadable.price && !save.isPending;
  const submit = () => ok && save.mutate({ id: holding ? holding.id : null, values: values() });
  return (
    <Dialog
      title={holding ? "Edit Holding" : "Add Holding"}
      onClose={onClose}
      busy={save.isPending}
      initialFocus={symbolRef}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={save.isPending}>
            Cancel
          </Button>
          <Button variant="primary" onClick={submit} disabled={!ok}>
            {save.isPending ? "Saving..." : holding ? "Save" : "Add"}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Field label="Symbol">
          <input ref={symbolRef} className={`${inputClass} w-full`} placeholder="e.g. VTI" value={symbol} onChange={(e) => setSymbol(e.target.value)} />
        </Field>
        <Field label="Description" optional>
          <input className={`${inputClass} w-full`} placeholder="e.g. Vanguard Total Stock Market" value={description} onChange={(e) => setDescription(e.target.value)} />
        </Field>
        <Field label="Shares">
          <input type="number" step="any" className={`${inputClass} w-full`} value={shares}
            aria-invalid={unreadable.shares || undefined}
            onChange={(e) => {
              setShares(e.target.value);
              const bad = e.target.validity.badInput;
              setUnreadable((u) => ({ ...u, shares: bad }));
            }}
          />
        </Field>
        <Field label="Price" optional>
          <input type="number" step="any" className={`${inputClass} w-full`} value={price}
            aria-invalid={unreadable.price || undefined}
            onChange={(e) => {
              setPrice(e.target.value);
              const bad = e.target.validity.badInput;
              setUnreadable((u) => ({ ...u, price: bad }));
            }}
          />
          {unreadable.price ? <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">Enter a price like 12.34, or leave it blank.</p> : null}
        </Field>
        <p className="text-[12px] text-[var(--qv-text-secondary)]">Market value is shares times price. Leave price blank if you don't know it yet.</p>
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
    </Dialog>
  );
}

function DeleteHolding({ accountId, holding, onClose }: { accountId: number; holding: Holding; onClose: () => void }) {
  const removeHolding = useDeleteHolding(accountId);
  const txns = useQuery({
    ...investmentTxnsQuery(accountId, holding.symbol),
    staleTime: 0,
    refetchOnMount: "always",
  });
  const checking = txns.isFetching && !txns.isError;
  const message = deleteHoldingMessage(holding.symbol, { pending: checking, failed: txns.isError, txns: txns.data ?? [] });
  const confirm = () => {
    if (checking) return;
    onClose();
    removeHolding
      .mutateAsync(holding.id)
      .then(() => {
        showToast("Holding removed", undefined, "success");
      })
      .catch((e) => {
        console.error("delete_holding failed", e);
        showToast("Couldn't remove holding", errorMessage(e), "error");
      });
  };
  return <ConfirmDialog open title="Delete holding?" message={message} confirmLabel="Delete" tone="danger" irreversible onConfirm={confirm} onCancel={onClose} />;
}

const COLS: Array<{ id: SortColumn; label: string; numeric: boolean }> = [
  { id: "symbol", label: "Symbol", numeric: false },
  { id: "description", label: "Description", numeric: false },
  { id: "shares", label: "Shares", numeric: true },
  { id: "price", label: "Price", numeric: true },
  { id: "marketValue", label: "Market Value", numeric: true },
  { id: "costBasis", label: "Cost Basis", numeric: true },
  { id: "gain", label: "Gain/Loss", numeric: true },
];

const td = "px-3 py-1.5 text-[13px]";
// A holding row with its icon buttons; rows are measured once drawn.
const HOLDING_ROW_PX = 38;
// Rows drawn past the view's edge: each carries three icon buttons and a tip of its own, so the
// first draw pays for every one; three cover a wheel step while the page catches up.
const HOLDING_OVERSCAN = 3;

const NONE: Holding[] = [];

interface RowActions {
  open: (h: Holding) => void;
  record: (symbol: string) => void;
  edit: (h: Holding) => void;
  remove: (h: Holding) => void;
}

// A row draws again only when its holding changes: the table's passes over the rows in view
// (placing them, each answer landing) leave the rows already drawn alone.
const HoldingRow = memo(function HoldingRow({ h, muted, index, actions }: { h: Holding; muted: boolean; index?: number; actions: RowActions }) {
  const gain = gainOf(h);
  return (
    <Tooltip content="View lots and realized gains">
      <tr
        data-index={index}
        data-testid="holding-row"
        tabIndex={0}
        onClick={() => actions.open(h)}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
            e.preventDefault();
            actions.open(h);
          }
        }}
        className={`cursor-pointer border-t border-[var(--qv-border-subtle)] hover:bg-[var(--qv-row-hover)] ${muted ? "text-[var(--qv-text-tertiary)]" : ""}`}
      >
        <td className={`${td} font-semibold`}>{h.symbol}</td>
        <td className={`${td} max-w-[220px] truncate`}>{h.description ?? "—"}</td>
        <td className={`${td} text-right tabular-nums`}>{formatShares(h.shares)}</td>
        <td className={`${td} text-right tabular-nums`}>{formatPrice(h.price)}</td>
        <td className={`${td} text-right tabular-nums`}>{formatMoney(h.marketValue)}</td>
        <td className={`${td} text-right tabular-nums`}>
          {h.costBasis === null ? <span className="text-[11px] italic text-[var(--qv-text-tertiary)]">not tracked</span> : formatMoney(h.costBasis)}
        </td>
        <td className={`${td} text-right tabular-nums ${gain !== null && !muted ? gainClass(gain) : ""}`}>{gain === null ? "—" : signedMoney(gain)}</td>
        <td className={`${td} whitespace-nowrap text-right`} onClick={(e) => e.stopPropagation()}>
          <IconButton icon={LineChart} label="Record transaction" onClick={() => actions.record(h.symbol)} />
          <IconButton icon={Pencil} label="Edit holding" onClick={() => actions.edit(h)} />
          <IconButton icon={Trash2} label="Delete holding" tone="danger" onClick={() => actions.remove(h)} />
        </td>
      </tr>
    </Tooltip>
  );
});

export function HoldingsView({ accountId, accountName }: { accountId: number; accountName: string }) {
  const setMethod = useSetCostBasisMethod(accountId);
  const refreshPrices = useRefreshHoldingPrices();
  const importPrices = useImportHoldingPrices(accountId);
  const q = useQuery(holdingsQueryOptions(accountId));
  const method = useQuery(costBasisQuery(accountId));
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<Holding | null>(null);
  const [deleting, setDeleting] = useState<Holding | null>(null);
  const [recording, setRecording] = useState<string | null>(null);
  const [detail, setDetail] = useState<Holding | null>(null);
  const [sort, setSort] = useState<Sort | null>(null);
  const [showClosed, setShowClosed] = useState(false);
  const [savingMethod, setSavingMethod] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [importing, setImporting] = useState(false);
  const file = useRef<HTMLInputElement>(null);

  const rows = q.data ?? NONE;
  const groups = useMemo(() => groupHoldings(rows, sort), [rows, sort]);
  const { total, asOf, warning, synced, tracked } = useMemo(
    () => ({
      ...holdingsTotal(rows),
      warning: unpricedWarning(rows),
      synced: rows.some((h) => h.remoteHoldingId || h.source === "simplefin"),
      tracked: rows.some((h) => h.costBasis !== null),
    }),
    [rows],
  );
  const actions = useMemo<RowActions>(() => ({ open: setDetail, record: setRecording, edit: setEditing, remove: setDeleting }), []);

  const changeMethod = async (m: string) => {
    setSavingMethod(true);
    try {
      await setMethod.mutateAsync(m);
      showToast("Cost-basis method updated", undefined, "success");
    } catch (e) {
      console.error("set_cost_basis_method failed", e);
      showToast("Couldn't change method", errorMessage(e), "error");
    } finally {
      setSavingMethod(false);
    }
  };

  const refresh = async () => {
    setRefreshing(true);
    try {
      const r: RefreshSummary = await refreshPrices.mutateAsync();
      const t = refreshToast(r);
      showToast(t.text, undefined, t.kind);
    } catch (e) {
      console.error("refresh_all_holding_prices failed", e);
      showToast("Couldn't refresh prices", errorMessage(e), "error");
    } finally {
      setRefreshing(false);
    }
  };

  const importFile = async (f: File) => {
    let text: string;
    try {
      text = await f.text();
    } catch (e) {
      showToast("Couldn't read that file", errorMessage(e), "error");
      return;
    }
    const lines = readPriceFile(text);
    if (lines.length === 0) {
      showToast("No usable rows", "Expected a CSV of symbol,price[,date].", "error");
      return;
    }
    setImporting(true);
    try {
      const s = await importPrices.mutateAsync(lines);
      showToast(priceImportText(s), undefined, "success");
    } catch (e) {
      console.error("import_holding_prices failed", e);
      showToast("Couldn't import prices", errorMessage(e), "error");
    } finally {
      setImporting(false);
    }
  };

  let body;
  if (q.isPending) body = <p className="px-4 py-6 text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>;
  else if (q.isError) body = <p className="px-4 py-6 text-[13px] text-[var(--qv-status-danger)]">Couldn't load holdings. {errorMessage(q.error)}</p>;
  else if (rows.length === 0)
    body = (
      <EmptyState
        icon={LineChart}
        title="No holdings yet"
        description="Add a position, record a transaction, or connect this account to your bank via SimpleFIN to sync holdings automatically."
        action={{ label: "Add Holding", onClick: () => setAdding(true) }}
      />
    );
  else
    body = (
      <div className="qr-scroll-cue overflow-x-auto">
        <table className="w-full border-collapse" data-testid="holdings-table">
          <thead>
            <tr>
              {COLS.map((c) => {
                const on = sort?.column === c.id;
                return (
                  <th
                    key={c.id}
                    aria-sort={on ? (sort!.dir === "asc" ? "ascending" : "descending") : undefined}
                    className={`bg-[var(--qv-bg-sunken)] px-3 py-1.5 text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)] ${c.numeric ? "text-right" : "text-left"}`}
                  >
                    <button type="button" onClick={() => setSort(nextSort(sort, c.id))} className="uppercase hover:text-[var(--qv-text-primary)]">
                      {c.label}
                      {on ? (sort!.dir === "asc" ? " ▲" : " ▼") : ""}
                    </button>
                  </th>
                );
              })}
              <th className="bg-[var(--qv-bg-sunken)]" />
            </tr>
          </thead>
          <TableRowsInView
            count={groups.open.length}
            rowPx={HOLDING_ROW_PX}
            overscan={HOLDING_OVERSCAN}
            colSpan={8}
            row={(i, slot) => <HoldingRow key={groups.open[i].id} h={groups.open[i]} muted={false} index={slot["data-index"]} actions={actions} />}
          />
          <tbody>
            {groups.closed.length > 0 ? (
              <tr className="border-t border-[var(--qv-border-subtle)]">
                <td colSpan={8} className={td}>
                  <button type="button" aria-expanded={showClosed} onClick={() => setShowClosed((v) => !v)} className="inline-flex items-center gap-1 text-[12px] text-[var(--qv-text-secondary)]">
                    {showClosed ? <ChevronDown size={13} aria-hidden /> : <ChevronRight size={13} aria-hidden />}
                    {groups.closed.length === 1 ? "1 closed position" : `${groups.closed.length} closed positions`}
                  </button>
                </td>
              </tr>
            ) : null}
            {showClosed ? groups.closed.map((h) => <HoldingRow key={h.id} h={h} muted actions={actions} />) : null}
            {groups.cash.map((h) => (
              <tr key={h.id} data-testid="cash-row" className="border-t border-[var(--qv-border-subtle)]">
                <td className={`${td} font-semibold`}>Cash</td>
                <td className={td}>{h.description || "Uninvested cash"}</td>
                <td className={`${td} text-right`}>—</td>
                <td className={`${td} text-right`}>—</td>
                <td className={`${td} text-right tabular-nums`}>{formatMoney(h.marketValue)}</td>
                <td className={`${td} text-right`}>—</td>
                <td className={`${td} text-right`}>—</td>
                <td />
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    );

  return (
    <div className="flex flex-col gap-3" data-testid="holdings-view">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="text-[13px]">
          <span className="text-[var(--qv-text-secondary)]">Holdings total </span>
          <span className="font-semibold tabular-nums" data-testid="holdings-total">
            {formatMoney(total)}
          </span>
          {asOf ? <span className="text-[var(--qv-text-secondary)]"> · Prices as of {asOf}</span> : null}
          {synced ? <span className="ml-2 text-[12px] text-[var(--qv-text-secondary)]">Some positions synced from your bank</span> : null}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Tooltip content="How sells pick which shares to sell. FIFO sells oldest shares first; Average cost blends all shares to one cost; Specific lot sells the highest-cost shares first (tax-loss-harvesting default).">
            <label className="flex items-center gap-1 text-[12px] text-[var(--qv-text-secondary)]">
              Cost basis
              <select
                className={`${inputClass} py-1`}
                value={method.data ?? "fifo"}
                disabled={method.isPending || savingMethod}
                onChange={(e) => void changeMethod(e.target.value)}
              >
                {METHODS.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.label}
                  </option>
                ))}
              </select>
            </label>
          </Tooltip>
          <Tooltip content="Refresh prices for all investment accounts from your quote provider (Settings > Investing)">
            <Button onClick={() => void refresh()} disabled={refreshing}>
              <RefreshCw size={13} aria-hidden className={refreshing ? "animate-spin" : ""} />
              {refreshing ? "Refreshing..." : "Refresh prices"}
            </Button>
          </Tooltip>
          <Button onClick={() => file.current?.click()} disabled={importing}>
            <Upload size={13} aria-hidden />
            Import prices (CSV)
          </Button>
          <input
            ref={file}
            type="file"
            accept=".csv,text/csv"
            hidden
            data-testid="price-file"
            onChange={(e) => {
              const f = e.target.files?.[0];
              e.target.value = "";
              if (f) void importFile(f);
            }}
          />
          <Tooltip content="Record a buy, sell, dividend, reinvestment or split for cost-basis tracking">
            <Button onClick={() => setRecording("")}>Record transaction</Button>
          </Tooltip>
          <Button variant="primary" onClick={() => setAdding(true)}>
            <Plus size={13} aria-hidden />
            Add Holding
          </Button>
        </div>
      </div>
      {warning ? (
        <p role="status" className="rounded-[6px] bg-[var(--qv-status-warning-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-warning)]">
          {warning}
        </p>
      ) : null}
      <div className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">{body}</div>
      <p className="text-[11px] text-[var(--qv-text-secondary)]">{tracked ? DISCLAIMER : "Record buys and sells to track cost basis and gains per symbol."}</p>
      {adding ? <HoldingDialog accountId={accountId} holding={null} onClose={() => setAdding(false)} /> : null}
      {editing ? <HoldingDialog accountId={accountId} holding={editing} onClose={() => setEditing(null)} /> : null}
      {deleting ? <DeleteHolding accountId={accountId} holding={deleting} onClose={() => setDeleting(null)} /> : null}
      {recording !== null ? <RecordDialog accountId={accountId} symbol={recording} onClose={() => setRecording(null)} /> : null}
      {detail ? (
        <PositionDetail
          accountId={accountId}
          accountName={accountName}
          holding={detail}
          onClose={() => setDetail(null)}
          onRecord={() => {
            setDetail(null);
            setRecording(detail.symbol);
          }}
        />
      ) : null}
    </div>
  );
}
