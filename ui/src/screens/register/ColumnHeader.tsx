// The register's column header: a sort button for each sortable column, its arrow on the
// column the rows are sorted by.
import { memo } from "react";
import { PINNED, PINNED_FIRST, PINNED_LAST } from "./shared";
import type { SortDir, SortKey, TransactionFilter } from "./types";

interface ColumnDef {
  label: string;
  key?: SortKey;
  first?: SortDir;
  align?: "right" | "center";
  pinned?: "first" | "middle" | "last";
}

const pinClass = (p: ColumnDef["pinned"]) => (p === "first" ? PINNED_FIRST : p === "last" ? PINNED_LAST : p ? PINNED : "");

export const ColumnHeader = memo(function ColumnHeader({
  template,
  isInvestment,
  filter,
  onSort,
}: {
  template: string;
  isInvestment: boolean;
  filter: TransactionFilter;
  onSort: (key: SortKey, first?: SortDir) => void;
}) {
  const cols: ColumnDef[] = [
    { label: "" },
    { label: "Date", key: "date" },
    ...(isInvestment ? [] : [{ label: "Check #", key: "check" as SortKey }]),
    { label: isInvestment ? "Description" : "Payee", key: "payee" },
    { label: "Memo", key: "memo" },
    { label: isInvestment ? "Transfer" : "Category", key: "category" },
    { label: "Payment", key: "amount", first: "asc", align: "right", pinned: "first" },
    { label: "Deposit", key: "amount", first: "desc", align: "right", pinned: "middle" },
    ...(isInvestment ? [] : [{ label: "Balance", align: "right" as const, pinned: "middle" as const }]),
    { label: "Clr", key: "status", align: "center", pinned: "middle" },
    { label: "", pinned: "last" },
  ];
  return (
    <div
      role="row"
      data-testid="column-header"
      className="grid h-7 items-center gap-x-1 bg-[var(--qv-bg-surface)] px-1 text-[11px] font-semibold text-[var(--qv-text-secondary)]"
      style={{ gridTemplateColumns: template }}
    >
      {cols.map((c, i) => {
        const active = c.key !== undefined && filter.sortBy === c.key;
        const arrow = active ? (filter.sortDir === "desc" ? " ▼" : " ▲") : "";
        const align = c.align === "right" ? "justify-end text-right" : c.align === "center" ? "justify-center" : "";
        if (!c.key) {
          return (
            <span key={i} role="columnheader" className={`flex items-center self-stretch whitespace-nowrap px-1 ${align} ${pinClass(c.pinned)}`}>
              {c.label}
            </span>
          );
        }
        return (
          <button
            key={i}
            type="button"
            role="columnheader"
            onClick={() => onSort(c.key!, c.first)}
            className={`flex min-w-0 items-center self-stretch whitespace-nowrap px-1 hover:text-[var(--qv-text-primary)] ${align} ${pinClass(c.pinned)}`}
          >
            {c.label}
            {arrow}
          </button>
        );
      })}
    </div>
  );
});
