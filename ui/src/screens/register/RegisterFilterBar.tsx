// The register's search box, date/type/status selects, the extra-filter panel and the export.
import { Download, SlidersHorizontal, X } from "lucide-react";
import { memo, useMemo, useRef, useState } from "react";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { useClickOutside } from "../../components/useClickOutside";
import { buildCategoryTree, filterCategoryRows } from "../../components/pickers";
import { plural } from "../../lib/format";
import { activeFilterCount, DATE_PRESETS, datePresetRange, parseAmountFilter, type DatePreset } from "./registerLogic";
import type { Category, SortDir, SortKey, TransactionFilter } from "./types";
import { dateBounds } from "../../lib/dates";

export interface RegisterFilterBarProps {
  filter: TransactionFilter;
  onChange: (next: TransactionFilter) => void;
  isInvestment: boolean;
  narrow: boolean;
  categories: readonly Category[];
  exportDisabled: boolean;
  onExport: () => void;
}

const selectClass =
  "rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-1 text-[12px] text-[var(--qv-text-primary)]";

/** Drops optional keys that are null so the query key stays the same as the default filter's. */
function normalizeFilter(f: TransactionFilter): TransactionFilter {
  const out: Record<string, unknown> = { accountId: f.accountId, search: f.search ?? null, sortBy: f.sortBy, sortDir: f.sortDir };
  for (const k of ["dateFrom", "dateTo", "status", "txnType", "minAmount", "maxAmount"] as const) {
    const v = f[k];
    if (v !== null && v !== undefined && v !== "") out[k] = v;
  }
  if (f.categoryIds && f.categoryIds.length > 0) out.categoryIds = f.categoryIds;
  return out as unknown as TransactionFilter;
}

export const RegisterFilterBar = memo(function RegisterFilterBar({ filter, onChange, isInvestment, narrow, categories, exportDisabled, onExport }: RegisterFilterBarProps) {
  const [panel, setPanel] = useState(false);
  const [minText, setMinText] = useState(filter.minAmount != null ? String(filter.minAmount) : "");
  const [maxText, setMaxText] = useState(filter.maxAmount != null ? String(filter.maxAmount) : "");
  const set = (change: Partial<TransactionFilter>) => onChange(normalizeFilter({ ...filter, ...change }));
  const count = activeFilterCount(filter);
  const dateValue: DatePreset | "custom" = filter.dateFrom || filter.dateTo ? "custom" : "all";

  return (
    <div className="border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-3 py-2">
      <div className="flex flex-wrap items-center gap-2">
        <input
          type="search"
          aria-label="Search"
          placeholder={isInvestment ? "Search description, memo..." : "Search payee, memo, category, check#..."}
          value={filter.search ?? ""}
          onChange={(e) => set({ search: e.target.value === "" ? null : e.target.value })}
          className={`${selectClass} min-w-[200px] flex-1`}
        />
        <select
          aria-label="Dates"
          value={dateValue}
          onChange={(e) => set(datePresetRange(e.target.value as DatePreset))}
          className={selectClass}
        >
          {DATE_PRESETS.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label}
            </option>
          ))}
        </select>
        <select aria-label="Type" value={filter.txnType ?? ""} onChange={(e) => set({ txnType: e.target.value || null })} className={selectClass}>
          <option value="">Any Type</option>
          <option value="payment">Payments Only</option>
          <option value="deposit">Deposits Only</option>
          <option value="transfer">Transfers</option>
        </select>
        <select aria-label="Status" value={filter.status ?? ""} onChange={(e) => set({ status: e.target.value || null })} className={selectClass}>
          <option value="">All Transactions</option>
          <option value="uncleared">Uncleared Only</option>
          <option value="cleared">Cleared Only</option>
        </select>
        <Tooltip content={count === 0 ? "More filters" : `${count} ${plural(count, "active filter", "active filters")}`}>
          <button
            type="button"
            aria-label="More filters"
            aria-pressed={panel}
            onClick={() => setPanel((p) => !p)}
            className={`${selectClass} inline-flex items-center gap-1`}
          >
            <SlidersHorizontal size={12} aria-hidden />
            {count > 0 && (
              <span data-testid="filter-count" className="rounded-full bg-[var(--qv-accent)] px-1.5 text-[10px] font-semibold text-white">
                {count}
              </span>
            )}
          </button>
        </Tooltip>
        {count > 0 && (
          <button
            type="button"
            onClick={() => {
              setMinText("");
              setMaxText("");
              onChange(normalizeFilter({ accountId: filter.accountId, search: null, sortBy: filter.sortBy, sortDir: filter.sortDir }));
            }}
            className="inline-flex items-center gap-1 text-[12px] text-[var(--qv-text-link)]"
          >
            <X size={12} aria-hidden /> Clear all filters
          </button>
        )}
        <span className="ml-auto" />
        <IconButton icon={Download} label="Export CSV" disabled={exportDisabled} onClick={onExport} />
      </div>
      {panel && (
        <div className="mt-2 flex flex-wrap items-end gap-3 text-[12px]">
          <label className="flex flex-col gap-0.5">
            <span>From</span>
            <input type="date" {...dateBounds} aria-label="From" value={filter.dateFrom ?? ""} onChange={(e) => set({ dateFrom: e.target.value || null })} className={selectClass} />
          </label>
          <label className="flex flex-col gap-0.5">
            <span>To</span>
            <input type="date" {...dateBounds} aria-label="To" value={filter.dateTo ?? ""} onChange={(e) => set({ dateTo: e.target.value || null })} className={selectClass} />
          </label>
          <label className="flex flex-col gap-0.5">
            <span>Min Amount</span>
            <input
              type="text"
              inputMode="decimal"
              aria-label="Min Amount"
              value={minText}
              onChange={(e) => {
                const t = e.target.value.replace(/\.(\d{2})\d+/, ".$1");
                setMinText(t);
                set({ minAmount: parseAmountFilter(t) });
              }}
              className={`${selectClass} w-24`}
            />
          </label>
          <label className="flex flex-col gap-0.5">
            <span>Max Amount</span>
            <input
              type="text"
              inputMode="decimal"
              aria-label="Max Amount"
              value={maxText}
              onChange={(e) => {
                const t = e.target.value.replace(/\.(\d{2})\d+/, ".$1");
                setMaxText(t);
                set({ maxAmount: parseAmountFilter(t) });
              }}
              className={`${selectClass} w-24`}
            />
          </label>
          {narrow && (
            <>
              <label className="flex flex-col gap-0.5">
                <span>Sort by</span>
                <select aria-label="Sort by" value={filter.sortBy} onChange={(e) => set({ sortBy: e.target.value as SortKey })} className={selectClass}>
                  <option value="date">Date</option>
                  <option value="payee">{isInvestment ? "Description" : "Payee"}</option>
                  <option value="amount">Amount</option>
                  {!isInvestment && <option value="category">Category</option>}
                  {!isInvestment && <option value="check">Check #</option>}
                  <option value="memo">Memo</option>
                  <option value="status">Status</option>
                </select>
              </label>
              <label className="flex flex-col gap-0.5">
                <span>Direction</span>
                <select aria-label="Direction" value={filter.sortDir} onChange={(e) => set({ sortDir: e.target.value as SortDir })} className={selectClass}>
                  <option value="desc">Descending</option>
                  <option value="asc">Ascending</option>
                </select>
              </label>
            </>
          )}
          {!isInvestment && (
            <div className="flex flex-col gap-0.5">
              <span>Categories</span>
              <MultiCategoryPicker
                categories={categories}
                value={filter.categoryIds ?? []}
                onChange={(ids) => set({ categoryIds: ids.length === 0 ? null : ids })}
              />
            </div>
          )}
        </div>
      )}
    </div>
  );
});

function MultiCategoryPicker({
  categories,
  value,
  onChange,
}: {
  categories: readonly Category[];
  value: readonly number[];
  onChange: (ids: number[]) => void;
}) {
  const [open, setOpen] = useState(false);
  const [q, setQ] = useState("");
  const wrap = useRef<HTMLDivElement>(null);
  useClickOutside([wrap], open, () => setOpen(false));
  const tree = useMemo(() => buildCategoryTree(categories), [categories]);
  const rows = useMemo(() => filterCategoryRows(tree, q), [tree, q]);
  let label = "Any category";
  if (value.length === 1) label = categories.find((c) => c.id === value[0])?.fullPath ?? "1 selected";
  else if (value.length > 1) label = `${value.length} selected`;
  const chosen = new Set(value);
  return (
    <div ref={wrap} className="relative">
      <button type="button" aria-label="Categories" onClick={() => setOpen((o) => !o)} className={`${selectClass} min-w-[160px] text-left`}>
        {label} ▾
      </button>
      {open && (
        <div className="absolute left-0 top-full z-[60] mt-1 w-64 rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] p-1 shadow-lg">
          <div className="flex items-center gap-1">
            <input
              autoFocus
              type="text"
              placeholder="Search categories..."
              value={q}
              onChange={(e) => setQ(e.target.value)}
              className={`${selectClass} flex-1`}
            />
            {value.length > 0 && (
              <button type="button" onClick={() => onChange([])} className="px-1 text-[12px] text-[var(--qv-text-link)]">
                Clear
              </button>
            )}
          </div>
          <div className="mt-1 max-h-64 overflow-y-auto">
            {rows.length === 0 ? (
              <p className="px-2 py-1 text-[12px] text-[var(--qv-text-tertiary)]">No matches</p>
            ) : (
              rows.map((r) => (
                <Tooltip key={r.category.id} content={r.category.fullPath} delay={600}>
                  <label
                    className={`flex h-6 cursor-pointer items-center gap-1.5 text-[12px] ${r.depth === 0 ? "font-semibold" : ""}`}
                    style={{ paddingLeft: 8 + 12 * r.depth }}
                  >
                    <input
                      type="checkbox"
                      checked={chosen.has(r.category.id)}
                      onChange={() => onChange(chosen.has(r.category.id) ? value.filter((v) => v !== r.category.id) : [...value, r.category.id])}
                    />
                    <span className="truncate">{r.category.name}</span>
                  </label>
                </Tooltip>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
