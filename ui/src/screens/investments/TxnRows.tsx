// The header and the scrolling rows of a list of investment transactions, each row ending in its
// edit and delete buttons; only the rows in view are drawn. The caller's element carries the
// table role and decides the columns.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Pencil, Trash2 } from "lucide-react";
import { useRef, type ReactNode } from "react";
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
  onEdit: (t: InvestmentTransaction) => void;
  onDelete: (t: InvestmentTransaction) => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({
    count: rows.length,
    getScrollElement: () => list.current,
    estimateSize: () => rowHeight,
    overscan,
    // Sized like the window until the list is measured, so the rows show in the same frame as
    // the answer instead of one measurement later.
    initialRect: { width: window.innerWidth, height: window.innerHeight },
  });
  const cellClass = (c: TxnColumn) => [c.right ? "text-right" : "", c.className ?? ""].join(" ").trim() || undefined;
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
            return (
              <div
                role="row"
                key={x.id}
                data-testid={rowTestId}
                className={`${grid} absolute left-0 right-0 border-b border-[var(--qv-border-subtle)] text-[13px] tabular-nums`}
                style={{ top: it.start, height: rowHeight }}
              >
                {columns.map((c) => (
                  <span role="cell" key={c.header} className={cellClass(c)}>
                    {c.cell(x)}
                  </span>
                ))}
                <span role="cell" className="flex justify-end">
                  <IconButton icon={Pencil} label="Edit transaction" onClick={() => onEdit(x)} />
                  <IconButton icon={Trash2} label="Delete transaction" tone="danger" onClick={() => onDelete(x)} />
                </span>
              </div>
            );
          })}
        </div>
      </div>
    </>
  );
}
