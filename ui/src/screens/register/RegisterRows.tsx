// Display rows of the register: the grid row of wide windows and the compact row of narrow ones.
import { BadgeCheck, CandlestickChart, MoreVertical, Pencil, Split, Trash2 } from "lucide-react";
import { memo, useRef, useState, type MouseEvent } from "react";
import { formatDate, formatMoney, isNegativeAmount } from "../../lib/format";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { categoryColor, StatusBadge } from "../../components/pickers";
import { fetchSplits } from "./api/transactions";
import type { EditField } from "./InlineRowEditor";
import { categoryCell, categoryText, rowFlags, splitLabel } from "./registerLogic";
import { PINNED, PINNED_FIRST, PINNED_LAST } from "./shared";
import type { Transaction, TransactionSplit } from "./types";

export interface RowHandlers {
  onEdit: (row: Transaction, field: EditField) => void;
  onEditSplits: (row: Transaction) => void;
  onDelete: (row: Transaction) => void;
  onToggleStatus: (row: Transaction) => void;
  onSelect: (row: Transaction, selected: boolean) => void;
  onContextMenu: (row: Transaction, x: number, y: number) => void;
  onOpenSheet: (row: Transaction) => void;
  onRecordAsTrade: (row: Transaction) => void;
}

export interface RowProps {
  row: Transaction;
  template: string;
  isInvestment: boolean;
  paths: Map<number, string>;
  selected: boolean;
  pulsing: boolean;
  /** The ledger row a downloaded row under the pointer would match. */
  highlighted?: boolean;
  statusBusy: boolean;
  linkedTrade: boolean;
  handlers: RowHandlers;
  /** The tight grid folds the row actions into one menu button. */
  tight?: boolean;
}

function useSplitTip({ id, paths }: { id: number; paths: Map<number, string> }) {
  const [lines, setLines] = useState<TransactionSplit[] | null>(null);
  const loading = useRef(false);
  const load = () => {
    if (lines || loading.current) return;
    loading.current = true;
    fetchSplits(id)
      .then((s) => setLines(s))
      .catch(() => undefined)
      .finally(() => {
        loading.current = false;
      });
  };
  const content = lines ? (
    <div>
      {lines.map((s) => (
        <div key={s.id}>
          {splitLabel(s, paths)}: {formatMoney(s.amount)}
        </div>
      ))}
    </div>
  ) : null;
  return { content, load };
}

interface CategoryCellProps {
  row: Transaction;
  paths: Map<number, string>;
  isInvestment: boolean;
  onOpenSplits: () => void;
}

function CategoryCellView({ row, paths, isInvestment, onOpenSplits }: CategoryCellProps) {
  const cell = categoryCell(row, paths, isInvestment);
  if (cell.kind === "split") return <SplitCell row={row} paths={paths} isInvestment={isInvestment} onOpenSplits={onOpenSplits} />;
  if (cell.kind === "category") {
    const c = categoryColor(cell.text);
    return (
      <span className="flex min-w-0 items-center gap-1.5">
        <span aria-hidden className="inline-block h-2 w-2 shrink-0 rounded-full" style={{ background: `var(${c.dot})` }} />
        <span className="truncate" title={cell.text}>{cell.text}</span>
      </span>
    );
  }
  return <span className={`truncate ${cell.kind === "none" ? "text-[var(--qv-text-tertiary)]" : ""}`} title={cell.text}>{cell.text}</span>;
}

// Only split rows carry the tooltip and its lazy split read.
function SplitCell({ row, paths, isInvestment, onOpenSplits }: CategoryCellProps) {
  const tip = useSplitTip({ id: row.id, paths });
  return (
    <Tooltip content={tip.content}>
      <button
        type="button"
        data-testid="split-cell"
        onPointerEnter={tip.load}
        onFocus={tip.load}
        onClick={(e) => {
          e.stopPropagation();
          if (rowFlags(row, isInvestment, false).canEditSplits) onOpenSplits();
        }}
        className="truncate text-left font-medium text-[var(--qv-text-link)]"
      >
        --SPLIT--
      </button>
    </Tooltip>
  );
}

function tintClass(row: Transaction, selected: boolean, pulsing: boolean, highlighted: boolean): string {
  if (pulsing) return "qr-pulse";
  if (highlighted) return "bg-[var(--qv-accent-soft)] ring-2 ring-inset ring-[var(--qv-accent)]";
  if (selected) return "bg-[var(--qv-row-selected)]";
  if (row.status === "uncleared") return "bg-[var(--qv-row-uncleared)] hover:bg-[var(--qv-row-uncleared-hover)]";
  return "bg-[var(--qv-bg-app)] hover:bg-[var(--qv-row-hover)]";
}

function StatusButton({ row, busy, onToggle, withTip }: { row: Transaction; busy: boolean; onToggle: () => void; withTip: boolean }) {
  const cleared = row.status === "cleared";
  const button = (
      <button
        type="button"
        data-testid="status-toggle"
        aria-label={cleared ? "Cleared. Click to mark uncleared" : "Uncleared. Click to mark cleared"}
        disabled={busy}
        onClick={(e) => {
          e.stopPropagation();
          onToggle();
        }}
        className="inline-flex h-5 w-5 items-center justify-center rounded-full disabled:opacity-50"
      >
        <StatusBadge status={row.status} size="sm" />
      </button>
  );
  return withTip ? <Tooltip content={`Status: ${row.status} (click to toggle)`}>{button}</Tooltip> : button;
}

export const GridRow = memo(function GridRow({ row, template, isInvestment, paths, selected, pulsing, highlighted = false, statusBusy, linkedTrade, handlers, tight = false }: RowProps) {
  const flags = rowFlags(row, isInvestment, linkedTrade);
  // The hover actions exist only while the pointer or focus is on the row: a long register
  // then draws one tooltip per row instead of four.
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const active = hovered || focused;
  const dbl = (field: EditField) => (e: MouseEvent) => {
    e.preventDefault();
    if (field === "category" && row.hasSplits) {
      if (flags.canEditSplits) handlers.onEditSplits(row);
      return;
    }
    handlers.onEdit(row, field);
  };
  const amountCls = `self-stretch truncate px-1 text-right leading-8 tabular-nums ${PINNED}`;
  return (
    <div
      data-testid="register-row"
      data-id={row.id}
      data-highlighted={highlighted || undefined}
      tabIndex={-1}
      onContextMenu={(e) => {
        e.preventDefault();
        handlers.onContextMenu(row, e.clientX, e.clientY);
      }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
      className={`group grid h-8 items-center gap-x-1 border-b border-[var(--qv-border-subtle)] px-1 text-[12px] text-[var(--qv-text-primary)] ${tintClass(row, selected, pulsing, highlighted)}`}
      style={{ gridTemplateColumns: template }}
    >
      <span className="flex justify-center">
        <input type="checkbox" aria-label="Select transaction" checked={selected} onChange={(e) => handlers.onSelect(row, e.target.checked)} />
      </span>
      <span className="self-stretch truncate px-1 leading-8 tabular-nums" onDoubleClick={dbl("date")} data-testid="cell-date">
        {formatDate(row.date)}
      </span>
      {!isInvestment && (
        <span className="self-stretch truncate px-1 leading-8" onDoubleClick={dbl("check")}>
          {row.checkNumber ?? ""}
        </span>
      )}
      <span className="self-stretch truncate px-1 leading-8" onDoubleClick={dbl("payee")} data-testid="cell-payee" title={row.payee}>
        {row.payee}
        {flags.isTransfer ? " ↔" : ""}
      </span>
      <span className="self-stretch truncate px-1 leading-8 text-[var(--qv-text-secondary)]" onDoubleClick={dbl("memo")} data-testid="cell-memo" title={row.memo ?? undefined}>
        {row.memo ?? ""}
      </span>
      <span className="flex min-w-0 items-center self-stretch px-1" onDoubleClick={dbl(isInvestment ? "payee" : "category")} data-testid="cell-category">
        <CategoryCellView row={row} paths={paths} isInvestment={isInvestment} onOpenSplits={() => handlers.onEditSplits(row)} />
      </span>
      <span className={`${amountCls} ${PINNED_FIRST}`} onDoubleClick={dbl("payment")} data-testid="cell-payment">
        {row.amount < 0 ? formatMoney(Math.abs(row.amount)) : ""}
      </span>
      <span className={amountCls} onDoubleClick={dbl("deposit")} data-testid="cell-deposit">
        {row.amount > 0 ? formatMoney(row.amount) : ""}
      </span>
      {!isInvestment && (
        <span
          data-testid="cell-balance"
          className={`${amountCls} ${row.balanceAfter !== null && isNegativeAmount(row.balanceAfter) ? "text-[var(--qv-amount-negative)]" : ""}`}
        >
          {row.balanceAfter !== null ? formatMoney(row.balanceAfter) : ""}
        </span>
      )}
      <span className={`flex items-center justify-center self-stretch ${PINNED}`}>
        <StatusButton row={row} busy={statusBusy} withTip={active} onToggle={() => handlers.onToggleStatus(row)} />
      </span>
      <span className={`flex items-center justify-end gap-0.5 self-stretch ${PINNED_LAST}`}>
        {active && tight && (
          <IconButton
            icon={MoreVertical}
            label="More actions"
            size="sm"
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              handlers.onContextMenu(row, r.left, r.bottom);
            }}
          />
        )}
        {active && !tight && (
          <>
            {flags.canRecordAsTrade && <IconButton icon={CandlestickChart} label="Record as trade" size="sm" onClick={() => handlers.onRecordAsTrade(row)} />}
            {flags.isLinkedTrade && <IconButton icon={BadgeCheck} label="Recorded as investment trade" size="sm" disabled />}
            <IconButton icon={Pencil} label="Edit" size="sm" onClick={() => handlers.onEdit(row, "payee")} />
            {flags.canEditSplits && <IconButton icon={Split} label="Edit splits" size="sm" onClick={() => handlers.onEditSplits(row)} />}
            <IconButton icon={Trash2} label="Delete" tone="danger" size="sm" onClick={() => handlers.onDelete(row)} />
          </>
        )}
      </span>
    </div>
  );
});

export const CompactRow = memo(function CompactRow({ row, isInvestment, paths, pulsing, highlighted = false, linkedTrade, handlers }: RowProps) {
  const flags = rowFlags(row, isInvestment, linkedTrade);
  return (
    <div
      data-testid="register-row"
      data-id={row.id}
      data-highlighted={highlighted || undefined}
      className={`flex min-h-16 items-stretch border-b border-[var(--qv-border-subtle)] ${tintClass(row, false, pulsing, highlighted)}`}
    >
      <button type="button" onClick={() => handlers.onOpenSheet(row)} className="flex min-w-0 flex-1 flex-col justify-center px-3 py-2 text-left">
        <span className="flex items-center justify-between gap-2 text-[13px]">
          <span className="truncate font-medium" title={row.payee}>
            {row.payee}
            {flags.isTransfer ? " ↔" : ""}
          </span>
          <span className={`shrink-0 tabular-nums ${row.amount < 0 ? "text-[var(--qv-amount-negative)]" : ""}`}>
            {row.amount < 0 ? `-${formatMoney(Math.abs(row.amount))}` : formatMoney(row.amount)}
          </span>
        </span>
        <span className="mt-0.5 flex items-center gap-2 text-[11px] text-[var(--qv-text-secondary)]">
          <span className="tabular-nums">{formatDate(row.date)}</span>
          <span className="min-w-0 flex-1 truncate" title={categoryText(row, paths, isInvestment)}>{categoryText(row, paths, isInvestment)}</span>
          <StatusBadge status={row.status} size="xs" />
          {flags.isLinkedTrade && <BadgeCheck size={12} aria-label="Recorded as investment trade" />}
          {!isInvestment && row.balanceAfter !== null && <span className="tabular-nums">{formatMoney(row.balanceAfter)}</span>}
        </span>
      </button>
      <button
        type="button"
        aria-label="More actions"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          handlers.onContextMenu(row, r.left, r.bottom);
        }}
        className="px-2 text-[var(--qv-text-secondary)]"
      >
        <MoreVertical size={16} aria-hidden />
      </button>
    </div>
  );
});
