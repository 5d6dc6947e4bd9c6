// The register's footer: how many transactions the filter shows (and how many are selected),
// the cleared balance, a refresh in progress and the sort order; what the list shows while it
// has no rows, and the line between past and future rows.
import { Loader2 } from "lucide-react";
import { formatMoney, plural } from "../../lib/format";
import type { SortDir, TransactionFilter } from "./types";

export interface RegisterFooterProps {
  total: number;
  /** The selected rows' count, shown in the wide layout. */
  selected: number;
  cleared: number | undefined;
  refreshing: boolean;
  filter: TransactionFilter;
}

export function RegisterFooter({ total, selected, cleared, refreshing, filter }: RegisterFooterProps) {
  return (
    <footer className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-3 py-1.5 text-[11px] text-[var(--qv-text-secondary)]">
      <span data-testid="footer-count">
        {`Showing ${total.toLocaleString()} ${plural(total, "transaction", "transactions")}`}
        {selected > 0 ? ` · ${selected.toLocaleString()} selected` : ""}
      </span>
      {cleared !== undefined && <span data-testid="footer-cleared">Cleared: {formatMoney(cleared)}</span>}
      {refreshing && (
        <span className="inline-flex items-center gap-1" data-testid="footer-refreshing">
          <Loader2 size={11} className="animate-spin" aria-hidden /> refreshing
        </span>
      )}
      <span className="ml-auto" data-testid="footer-sort">
        {`Sorted by ${filter.sortBy} (${filter.sortDir})`}
        {filter.sortBy !== "date" ? " · balance column reflects chronological order" : ""}
      </span>
    </footer>
  );
}

/** The list without rows: loading, nothing matching the filters, or an empty account. */
export function RegisterEmpty({ loading, filtered }: { loading: boolean; filtered: boolean }) {
  if (loading) {
    return (
      <div className="flex items-center justify-center gap-2 p-8 text-[13px] text-[var(--qv-text-secondary)]">
        <Loader2 size={14} className="animate-spin" aria-hidden /> Loading transactions…
      </div>
    );
  }
  if (filtered) return <p className="p-8 text-center text-[13px] text-[var(--qv-text-secondary)]">No transactions match the current filters.</p>;
  return (
    <div className="p-8 text-center">
      <p className="text-[14px] font-medium text-[var(--qv-text-primary)]">No transactions yet</p>
      <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">Add one in the entry row above, or import from Quicken with a QIF file.</p>
    </div>
  );
}

/** The line above the first row dated after today, pointing the way the future rows go. */
export function FutureDivider({ dir }: { dir: SortDir }) {
  return (
    <div data-testid="future-divider" className="pointer-events-none absolute inset-x-0 top-0 z-[1] border-t-2 border-[var(--qv-accent)]">
      <span className="absolute -top-2 left-2 rounded bg-[var(--qv-accent)] px-1 text-[10px] font-semibold text-white">{dir === "asc" ? "Future ↓" : "Future ↑"}</span>
    </div>
  );
}
