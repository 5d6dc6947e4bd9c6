// The header and the scrolling rows of a list of investment transactions, each row ending in its
// edit and delete buttons; only the rows in view are drawn. The caller's element carries the
// table role and decides the columns.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Pencil, Trash2 } from "lucide-react";
import { memo, useRef, type ReactNode } from "react";
import { IconButton } from "../../components/IconButton";
import type { InvestmentTransaction } from "../../types/commands";

export interface TxnColumn {
  header: string;
  /** Numbers sit at the right edge, header and cells alike. */
  right?: boolean;
  className?: string;
  cell: (t: InvestmentTransaction) => ReactNode;
}

export function TxnRows({
  rows,
  columns,
  grid,
  rowHeight,
  overscan,
  headerClassName,
  listClassName,
  rowTestId,
  viewHeight,
  onEdit,
  onDelete,
}: {
  rows: readonly InvestmentTransaction[];
  columns: readonly TxnColumn[];
  /** The grid classes shared by the header and every row (columns, gap, padding). */
  grid: string;
  rowHeight: number;
  overscan: number;
  headerClassName: string;
  listClassName: string;
  rowTestId: string;
  /** The height the list's box will take (its maximum), for the rows drawn before it is laid out. */
  viewHeight: number;
  onEdit: (t: InvestmentTransaction) => void;
  onDelete: (t: InvestmentTransaction) => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({
    count: rows.length,
    getScrollElement: () => list.current,
    estimateSize: () => rowHeight,
    overscan,
    // Sized like the list's box until it is measured, so the rows show in the same frame as the
    // answer instead of one measurement later, and the measurement finds the rows it would draw.
    initialRect: { width: window.innerWidth, height: viewHeight },
  });
  return (
    <>
      <div role="row" className={`${grid} bg-[var(--qv-bg-sunken)] text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)] ${headerClassName}`}>
        {columns.map((c) => (
          <span role="columnheader" key={c.header} className={c.right ? "text-right" : ""}>
            {c.header}
          </span>
        ))}
        <span role="columnheader" />
      </div>
      <div ref={list} className={listClassName}>
        <div style={{ height: v.getTotalSize(), position: "relative" }}>
          {v.getVirtualItems().map((it) => {
            const x = rows[it.index];
            return <TxnRow key={x.id} txn={x} top={it.start} height={rowHeight} columns={columns} grid={grid} testId={rowTestId} onEdit={onEdit} onDelete={onDelete} />;
          })}
        </div>
      </div>
    </>
  );
}

const cellClass = (c: TxnColumn) => [c.right ? "text-right" : "", c.className ?? ""].join(" ").trim() || undefined;

// A row draws again only when its transaction or place changes, not on every scroll step or
// measurement of the list.
const TxnRow = memo(function TxnRow({
  txn,
  top,
  height,
  columns,
  grid,
  testId,
  onEdit,
  onDelete,
}: {
  txn: InvestmentTransaction;
  top: number;
  height: number;
  columns: readonly TxnColumn[];
  grid: string;
  testId: string;
  onEdit: (t: InvestmentTransaction) => void;
  onDelete: (t: InvestmentTransaction) => void;
}) {
  return (
    <div
      role="row"
      data-testid={testId}
      className={`${grid} absolute left-0 right-0 border-b border-[var(--qv-border-subtle)] text-[13px] tabular-nums`}
      style={{ top, height }}
    >
      {columns.map((c) => (
        <span role="cell" key={c.header} className={cellClass(c)}>
          {c.cell(txn)}
        </span>
      ))}
      <span role="cell" className="flex justify-end">
        <IconButton icon={Pencil} label="Edit transaction" onClick={() => onEdit(txn)} />
        <IconButton icon={Trash2} label="Delete transaction" tone="danger" onClick={() => onDelete(txn)} />
      </span>
    </div>
  );
});
