// Budgets: monthly category targets against actual spending and income over a range of months,
// typed once for every month shown, filled from averages, cleared, exported, and whether the
// remaining budget feeds the balance forecast.
import { usePrefetchQuery, useQuery } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Download, Eraser, Info, RotateCcw, Sparkles, X } from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import type { RowSlot } from "../../components/TableRowsInView";
import { useRowsInView } from "../../components/useRowsInView";
import { ViewHeader } from "../../components/ViewHeader";
import { categoryColor } from "../../components/pickers";
import { Button } from "../../components/ui/button";
import { inputClass } from "../../components/ui/field";
import { forecastPrefsOptions, useSetForecastPrefs } from "../../api/budget-forecast-prefs";
import { errorMessage } from "../../lib/command-client";
import { exportFileName, saveCsvExport } from "../../lib/csv";
import { formatAmountAbs, formatMoney } from "../../lib/format";
import { logFrontend } from "../../api/log";
import { isMoneyText, MONEY_INVALID_TEXT, readMoney, typedMoneyText } from "../../lib/money";
import { showToast } from "../../lib/toast";
import type { BudgetGrid, BudgetRow } from "../../types/commands";
import { budgetGridOptions, useAutoFillBudgets, useClearAllBudgets, useSetBudgetMonths } from "./api/budgets";
import { at, budgetCsv, clearAllToast, currentMonth, defaultRange, monthHeading, rangeOf, visibleRows } from "./budgetLogic";

export interface BudgetsScreenProps {
  focusCategoryId?: number;
}

const FORECAST_TIP =
  "Projects money you have budgeted but not yet spent, so the forecast shows planned spending as well as scheduled bills. Budgeted amounts are reduced by what you have already spent and by bills already scheduled in that category.";

const neg = "text-[var(--qv-amount-negative)]";
const pos = "text-[var(--qv-amount-positive)]";
const faint = "text-[var(--qv-text-tertiary)]";

export function BudgetsScreen({ focusCategoryId }: BudgetsScreenProps) {
  const [def] = useState(() => defaultRange());
  const [fromText, setFromText] = useState(def.from);
  const [toText, setToText] = useState(def.to);
  const [range, setRange] = useState(def);
  const [collapsedSections, setCollapsedSections] = useState<{ expense: boolean; income: boolean }>({ expense: false, income: false });
  const [collapsed, setCollapsed] = useState<Set<number>>(new Set());
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [flash, setFlash] = useState<number | null>(null);
  const [confirm, setConfirm] = useState<"autofill" | "clear" | null>(null);
  const focused = useRef(false);
  const scroller = useRef<HTMLDivElement>(null);
  const [refocus, setRefocus] = useState<number | null>(null);
  useEffect(() => {
    if (refocus === null || editing) return;
    document.querySelector<HTMLElement>(`#budget-row-${refocus} [data-budget-cell]`)?.focus();
    setRefocus(null);
  }, [refocus, editing]);

  // The range follows the inputs in the render of their text, so the grid's call starts at once.
  const setTexts = (from: string, to: string) => {
    setFromText(from);
    setToText(to);
    const r = rangeOf(from, to);
    if (r) setRange(r);
  };

  const gridOpts = useMemo(() => budgetGridOptions(range.from, range.to), [range.from, range.to]);
  // Asked for while the screen renders, so the backend works on a new range while the commit
  // takes the old grid down; the observer below would ask only after it.
  usePrefetchQuery(gridOpts);
  const grid = useQuery(gridOpts);
  const prefs = useQuery(forecastPrefsOptions);
  useEffect(() => {
    if (prefs.isError) logFrontend("error", "get_budget_forecast_prefs failed", errorMessage(prefs.error));
  }, [prefs.isError, prefs.error]);

  // Focus a category once per opening, after the first load.
  useEffect(() => {
    if (focused.current || !grid.data) return;
    focused.current = true;
    if (focusCategoryId === undefined) return;
    const found = [...grid.data.expenseRows, ...grid.data.incomeRows].some((r) => r.categoryId === focusCategoryId);
    if (!found) return;
    // The grid scrolls the flashing row to the middle of its view.
    requestAnimationFrame(() => {
      setFlash(focusCategoryId);
      setTimeout(() => setFlash(null), 3000);
    });
  }, [grid.data, focusCategoryId]);

  const months = grid.data?.periods ?? [];

  const setBudgetMonths = useSetBudgetMonths();
  const autoFillBudgets = useAutoFillBudgets();
  const clearAllBudgets = useClearAllBudgets();

  const commit = async (row: BudgetRow, text: string) => {
    setEditing(null);
    const amount = readMoney(text);
    // Text that reads as no amount leaves the target as it was instead of clearing it.
    if (amount === null) {
      showToast("Budget not changed", MONEY_INVALID_TEXT, "error");
      return;
    }
    const clear = !(amount > 0);
    const failure = await setBudgetMonths.mutateAsync({ categoryId: row.categoryId, months, amount: clear ? null : amount });
    if (failure) {
      logFrontend("error", clear ? "Budget delete failed" : "Budget save failed", errorMessage(failure));
      showToast(clear ? "Failed to clear budget" : "Failed to save budget", errorMessage(failure), "error");
    }
  };

  const autoFill = async () => {
    setConfirm(null);
    const targets = months.length > 0 ? months : [currentMonth()];
    const failure = await autoFillBudgets.mutateAsync(targets);
    if (failure) {
      logFrontend("error", "Budget auto-fill failed", errorMessage(failure));
      showToast("Auto-fill failed", errorMessage(failure), "error");
    }
  };

  const clearAll = async () => {
    setConfirm(null);
    try {
      const n = await clearAllBudgets.mutateAsync();
      showToast(clearAllToast(n));
    } catch (e) {
      logFrontend("error", "Budget clear-all failed", errorMessage(e));
      showToast("Failed to clear budgets", errorMessage(e), "error");
    }
  };

  const setPrefs = useSetForecastPrefs({
    onSuccess: (_p, args) => {
      if (args.enabled === true) showToast("Budget items are now in your forecast", "Turn this off any time above the projection chart on Bills & Projections.");
      else if (args.enabled === false) showToast("Budget items are no longer in your forecast");
    },
    onError: (e) => {
      logFrontend("error", "setBudgetForecastPrefs failed", errorMessage(e));
      showToast("Couldn't change the budget items setting", errorMessage(e), "error");
    },
  });

  const p = prefs.data;
  let summary: string | null = null;
  if (p) {
    if (p.budgetCents > 0 && p.remainingCents === 0)
      summary =
        "All of this month's budget is already accounted for by spending, scheduled bills and entered transactions, so there is nothing extra to project until next month.";
    else if (p.committedCents > 0)
      summary = `${formatAmountAbs(p.committedCents / 100)} of your ${formatAmountAbs(p.budgetCents / 100)} budget this month is already committed to scheduled bills and entered transactions.`;
  }
  const noAccount = p?.designatedAccountId === null;
  const isDefault = range.from === def.from && range.to === def.to;

  const header = (
    <ViewHeader
      title="Budgets"
      sub="Set monthly targets and track spending"
      actions={
        <>
          <div className="flex items-center gap-1.5 text-[13px]">
            <input type="month" aria-label="From month" className={inputClass} value={fromText} onChange={(e) => setTexts(e.target.value, toText)} />
            <span>to</span>
            <input type="month" aria-label="To month" className={inputClass} value={toText} onChange={(e) => setTexts(fromText, e.target.value)} />
            {!isDefault ? (
              <IconButton
                icon={RotateCcw}
                label="Reset to default range"
                onClick={() => setTexts(def.from, def.to)}
              />
            ) : null}
          </div>
          <IconButton icon={Sparkles} label="Auto-fill budgets from spending averages" onClick={() => setConfirm("autofill")} />
          <IconButton
            icon={Download}
            label="Export CSV"
            disabled={!grid.data}
            onClick={() => grid.data && void saveCsvExport(exportFileName("Budget", grid.data.periods[0], grid.data.periods[grid.data.periods.length - 1]), budgetCsv(grid.data))}
          />
          {p && (p.hasBudgets || p.enabled) ? (
            <div className="flex max-w-md items-center gap-2 text-[12px]">
              {summary ? <span className="text-[var(--qv-text-secondary)]">{summary}</span> : null}
              <Tooltip content={noAccount ? "Add a checking account to use budget items" : FORECAST_TIP}>
                <label className="inline-flex shrink-0 items-center gap-1.5 text-[13px]">
                  <input
                    type="checkbox"
                    checked={p.enabled}
                    disabled={setPrefs.isPending || noAccount}
                    onChange={(e) => setPrefs.mutate({ enabled: e.target.checked })}
                  />
                  Include budget items in forecast
                  <Info size={13} aria-hidden className={faint} />
                </label>
              </Tooltip>
            </div>
          ) : null}
        </>
      }
    />
  );

  const prompt =
    p && p.hasBudgets && !p.promptSeen && !p.enabled ? (
      <div role="region" aria-label="Budget items in forecast" className="mx-5 mt-3 flex items-start gap-3 rounded-[8px] border border-[var(--qv-status-info)] bg-[var(--qv-status-info-bg)] px-4 py-3 text-[13px]">
        <div className="flex-1">
          <div className="font-semibold">Include budget items in your cash flow forecast?</div>
          <p className="mt-0.5 text-[12px] text-[var(--qv-text-secondary)]">
            Your forecast can project the money you have budgeted but not yet spent, so it shows planned spending as well as scheduled bills. You can change this any time above the projection chart.
          </p>
          <div className="mt-2 flex gap-2">
            <Button variant="primary" disabled={setPrefs.isPending} onClick={() => setPrefs.mutate({ enabled: true, promptSeen: true })}>
              Enable
            </Button>
            <Button disabled={setPrefs.isPending} onClick={() => setPrefs.mutate({ promptSeen: true })}>
              Not now
            </Button>
          </div>
        </div>
        <Tooltip content="Not now">
          <button type="button" aria-label="Dismiss" disabled={setPrefs.isPending} onClick={() => setPrefs.mutate({ promptSeen: true })} className={`${faint} hover:text-[var(--qv-text-primary)]`}>
            <X size={14} aria-hidden />
          </button>
        </Tooltip>
      </div>
    ) : null;

  return (
    // In a short window the screen scrolls as a whole, so the grid keeps room for some rows
    // below its header whatever the header and the forecast question above it take.
    <div data-testid="budgets-screen" className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      {header}
      {prompt}
      <div ref={scroller} className="min-h-[240px] flex-1 overflow-auto py-3" style={{ paddingInline: PANEL_PAD_PX }}>
        {grid.isPending ? (
          <p className="text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>
        ) : grid.isError ? (
          <p className="text-[13px] text-[var(--qv-status-danger)]">Failed to load budget data: {String(grid.error)}</p>
        ) : (
          <Grid
            grid={grid.data}
            scroller={scroller}
            collapsedSections={collapsedSections}
            onToggleSection={(k) => setCollapsedSections((s) => ({ ...s, [k]: !s[k] }))}
            collapsed={collapsed}
            onToggleParent={(id) =>
              setCollapsed((s) => {
                const n = new Set(s);
                if (n.has(id)) n.delete(id);
                else n.add(id);
                return n;
              })
            }
            editing={editing}
            onEdit={setEditing}
            onCommit={(row, text) => void commit(row, text)}
            onKeyClose={setRefocus}
            flash={flash}
            onClearAll={() => setConfirm("clear")}
          />
        )}
      </div>
      <ConfirmDialog
        open={confirm === "autofill"}
        title="Auto-Fill Budgets"
        message="Fill budget targets from a 3-month average of actual spending. Existing targets will not be overwritten."
        confirmLabel="Auto-Fill"
        onCancel={() => setConfirm(null)}
        onConfirm={() => void autoFill()}
      />
      <ConfirmDialog
        open={confirm === "clear"}
        title="Clear all budgets?"
        message="This will remove all budget targets across all categories and months, including months not currently shown. This cannot be undone."
        confirmLabel="Clear All"
        tone="danger"
        irreversible
        onCancel={() => setConfirm(null)}
        onConfirm={() => void clearAll()}
      />
    </div>
  );
}

interface GridProps {
  grid: BudgetGrid;
  /** The scrolling panel around the grid: only the months in its view are drawn. */
  scroller: RefObject<HTMLDivElement | null>;
  collapsedSections: { expense: boolean; income: boolean };
  onToggleSection: (k: "expense" | "income") => void;
  collapsed: ReadonlySet<number>;
  onToggleParent: (id: number) => void;
  editing: { id: number; text: string } | null;
  onEdit: (e: { id: number; text: string } | null) => void;
  onCommit: (row: BudgetRow, text: string) => void;
  flash: number | null;
  onClearAll: () => void;
  /** The editor closed by Enter or Escape: the cell takes the focus back. */
  onKeyClose: (categoryId: number) => void;
}

const cell = "whitespace-nowrap px-2 py-1 text-right tabular-nums";
// Sticky offsets count from inside the scroller's padding (20 px each side, 12 px top and bottom):
// the negative ones pin the column and the header rows to the scroller's very edge, so nothing
// that scrolls shows in the padding beside or above them.
const sticky = "sticky -left-5 z-[1] bg-[var(--qv-bg-surface)]";
const headCell = "bg-[var(--qv-bg-surface)]";
// The line under the header rows, drawn by the cells along it: a collapsed table border stays
// where the table put it and is painted over by the pinned cells.
const headEdge = "shadow-[inset_0_-1px_0_var(--qv-border-strong)]";
// A figure's width at the grid's 13 px tabular digits, with the cell's padding; a column is never
// narrower than its "Remaining" heading.
const CHAR_PX = 7.6;
const CELL_PAD_PX = 16;
const MIN_COLUMN_PX = 84;
// The category and budget columns have fixed widths, so the month columns begin at a known place
// and the table lays out from its columns alone, never measuring every cell; a name too long for
// its column ends in an ellipsis.
const PANEL_PAD_PX = 20;
const CATEGORY_PX = 176;
const BUDGET_PX = 168;
const LEAD_PX = PANEL_PAD_PX + CATEGORY_PX + BUDGET_PX;
// A body row's height: one line of 13 px text with its padding. Only the rows in the panel's view
// are drawn, and blank rows of this height stand in for the others.
const ROW_PX = 28;

/** The width every month column takes: room for the longest figure the grid holds. */
function monthColumnWidth(grid: BudgetGrid): number {
  let hi = 0;
  let lo = 0;
  const scan = (list: readonly number[]) => {
    for (const v of list) {
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
  };
  for (const r of [...grid.expenseRows, ...grid.incomeRows]) {
    scan(r.actual);
    scan(r.remaining);
  }
  for (const list of [grid.expenseTotalsActual, grid.incomeTotalsActual, grid.expenseTotalsBudgeted, grid.incomeTotalsBudgeted]) scan(list);
  // Totals' remaining is budgeted less actual: at most the largest budget, at least minus the largest actual.
  const longest = Math.max(formatMoney(hi).length, formatMoney(lo).length, formatMoney(-hi).length);
  return Math.max(MIN_COLUMN_PX, Math.ceil(longest * CHAR_PX + CELL_PAD_PX));
}

const windowRect = () => ({ width: typeof window === "undefined" ? 1280 : window.innerWidth, height: typeof window === "undefined" ? 800 : window.innerHeight });

function Grid({ grid, scroller, collapsedSections, onToggleSection, collapsed, onToggleParent, editing, onEdit, onCommit, flash, onClearAll, onKeyClose }: GridProps) {
  const periods = grid.periods;
  const columnPx = useMemo(() => monthColumnWidth(grid), [grid]);
  // The panel stays while the grid loads, laid out: its size now gives the months of the first
  // frame, which measuring it after that frame's layout would only confirm.
  const [initialRect] = useState(() => {
    const box = scroller.current;
    return box ? { width: box.clientWidth, height: box.clientHeight } : windowRect();
  });
  const months = useVirtualizer({
    horizontal: true,
    count: periods.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 2 * columnPx,
    scrollMargin: LEAD_PX,
    overscan: 2,
    initialRect,
  });
  const shown = months.getVirtualItems();
  const padStart = shown.length ? shown[0].start - LEAD_PX : 0;
  const padEnd = shown.length ? months.getTotalSize() - (shown[shown.length - 1].end - LEAD_PX) : 0;
  // The blank columns standing in for the months out of view, so the panel scrolls as if all were drawn.
  const spacers = (padStart > 0 ? 1 : 0) + (padEnd > 0 ? 1 : 0);
  const monthSpan = shown.length * 2 + spacers;
  const gap = (px: number, key: string) => (px > 0 ? <td key={key} aria-hidden className="p-0" /> : null);
  const monthCells = (draw: (per: string, k: number) => ReactNode) => (
    <>
      {gap(padStart, "pad-start")}
      {shown.map((m) => draw(periods[m.index], m.index))}
      {gap(padEnd, "pad-end")}
    </>
  );

  const band = (k: "expense" | "income", label: string, slot: RowSlot) => (
    <tr key={`band-${k}`} {...slot} className="cursor-pointer bg-[var(--qv-bg-sunken)]" onClick={() => onToggleSection(k)}>
      <td className={`${sticky} !bg-[var(--qv-bg-sunken)] px-2 py-1`} colSpan={2}>
        <button type="button" aria-expanded={!collapsedSections[k]} className="inline-flex items-center gap-1 text-[12px] font-semibold uppercase tracking-wide" onClick={(e) => {
          e.stopPropagation();
          onToggleSection(k);
        }}>
          {collapsedSections[k] ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
          {label}
        </button>
      </td>
      {monthSpan > 0 ? <td colSpan={monthSpan} /> : null}
    </tr>
  );

  const rowOf = (id: number) => grid.expenseRows.find((x) => x.categoryId === id) ?? grid.incomeRows.find((x) => x.categoryId === id);
  const row = (r: BudgetRow, slot: RowSlot) => {
    const child = r.parentId !== null && !r.isParent;
    // A parent's cell holds the parent's own budget; what its sub-categories carry stays on their rows.
    const first = r.isParent ? at(r.ownBudgeted, 0) : at(r.budgeted, 0);
    const rolledUp = r.isParent ? at(r.budgeted, 0) : first;
    const isEditing = editing?.id === r.categoryId;
    return (
      <tr key={r.categoryId} {...slot} id={`budget-row-${r.categoryId}`} className={`border-b border-[var(--qv-border-subtle)] hover:bg-[var(--qv-row-hover)] ${flash === r.categoryId ? "animate-pulse bg-[var(--qv-row-selected)]" : ""}`}>
        <td className={`${sticky} truncate px-2 py-1 ${child ? "pl-6" : ""}`} title={r.categoryName}>
          {r.isParent ? (
            <button type="button" aria-expanded={!collapsed.has(r.categoryId)} className="inline-flex max-w-full items-center gap-1.5 align-middle font-semibold" onClick={() => onToggleParent(r.categoryId)}>
              {collapsed.has(r.categoryId) ? <ChevronRight size={13} aria-hidden className="shrink-0" /> : <ChevronDown size={13} aria-hidden className="shrink-0" />}
              <span className="inline-block h-2 w-2 shrink-0 rounded-full" style={{ background: categoryColor(r.categoryName).dot }} />
              <span className="truncate">{r.categoryName}</span>
              {collapsed.has(r.categoryId) && r.hasAnyChildBudget && !r.allChildrenBudgeted ? (
                <Tooltip content="Some sub-categories have budgets set">
                  <span className="inline-block h-1.5 w-1.5 shrink-0 rounded-full bg-blue-500" aria-label="Some sub-categories have budgets set" />
                </Tooltip>
              ) : null}
            </button>
          ) : (
            r.categoryName
          )}
        </td>
        <td className={cell}>
          {isEditing ? (
            <input
              aria-label={`Monthly budget for ${r.categoryName}`}
              inputMode="decimal"
              autoFocus
              className={`${inputClass} w-24 text-right ${isMoneyText(editing.text) ? "" : "border-[var(--qv-status-danger)]"}`}
              aria-invalid={isMoneyText(editing.text) ? undefined : true}
              title={isMoneyText(editing.text) ? undefined : MONEY_INVALID_TEXT}
              value={editing.text}
              ref={(el) => {
                // Selected as it mounts, before any key can reach it: selected a frame later, keys
                // typed in between went onto the old figure (refused past its cents) or were wiped.
                if (el && el.dataset.selected !== "1") {
                  el.dataset.selected = "1";
                  el.focus();
                  el.select();
                }
              }}
              onChange={(e) => onEdit({ id: r.categoryId, text: typedMoneyText(editing.text, e.target.value) })}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  // An unreadable amount keeps the field open to be put right.
                  if (!isMoneyText(editing.text)) return;
                  e.currentTarget.dataset.done = "1";
                  onKeyClose(r.categoryId);
                  onCommit(r, editing.text);
                } else if (e.key === "Escape") {
                  e.preventDefault();
                  e.stopPropagation();
                  e.currentTarget.dataset.done = "1";
                  onKeyClose(r.categoryId);
                  onEdit(null);
                }
              }}
              onBlur={(e) => {
                if (e.currentTarget.dataset.done !== "1") onCommit(r, editing.text);
              }}
            />
          ) : (
            <span className="flex items-center justify-end gap-1.5">
              {rolledUp !== first && rolledUp > 0 ? (
                <Tooltip content="Budget including sub-categories">
                  <span className={`${faint} truncate`}>{formatMoney(rolledUp)}</span>
                </Tooltip>
              ) : null}
              <button
                type="button"
                data-budget-cell
                aria-label={`Monthly budget for ${r.categoryName}${r.isParent ? " itself" : ""}: ${first > 0 ? formatMoney(first) : "none"}`}
                className={`${r.isParent ? "" : "w-full"} text-right hover:underline`}
                onClick={() => {
                  // An editor scrolled out of the drawn rows never saw its field left: the next edit commits it.
                  const pending = editing && editing.id !== r.categoryId ? rowOf(editing.id) : undefined;
                  if (pending && editing) onCommit(pending, editing.text);
                  onEdit({ id: r.categoryId, text: first > 0 ? first.toFixed(2) : "" });
                }}
              >
                {first > 0 ? formatMoney(first) : <span className={faint}>—</span>}
              </button>
            </span>
          )}
        </td>
        {monthCells((per, k) => {
          const actual = at(r.actual, k);
          const remaining = at(r.remaining, k);
          return (
            <Fragment key={per}>
              <td className={cell}>{actual === 0 ? <span className={faint}>·</span> : formatMoney(actual)}</td>
              <td className={`${cell} ${remaining >= 0 ? pos : neg}`}>{at(r.budgeted, k) > 0 ? formatMoney(remaining) : ""}</td>
            </Fragment>
          );
        })}
      </tr>
    );
  };

  const totals = (label: string, budgeted: readonly number[], actual: readonly number[], slot: RowSlot) => (
    <tr key={label} {...slot} className="border-b border-[var(--qv-border-strong)] font-semibold">
      <td className={`${sticky} px-2 py-1`}>{label}</td>
      <td className={cell}>{at(budgeted, 0) > 0 ? formatMoney(at(budgeted, 0)) : ""}</td>
      {monthCells((per, k) => {
        const b = at(budgeted, k);
        const a = at(actual, k);
        return (
          <Fragment key={per}>
            <td className={cell}>{a === 0 ? "" : formatMoney(a)}</td>
            <td className={`${cell} ${b - a >= 0 ? pos : neg}`}>{b > 0 ? formatMoney(b - a) : ""}</td>
          </Fragment>
        );
      })}
    </tr>
  );

  // The body as one list of rows: the section bands, their category rows and totals.
  const body: Array<{ categoryId?: number; draw: (slot: RowSlot) => ReactNode }> = [];
  const section = (k: "expense" | "income", label: string, rows: BudgetRow[], empty: string, total: string, budgeted: readonly number[], actual: readonly number[]) => {
    body.push({ draw: (slot) => band(k, label, slot) });
    if (!collapsedSections[k]) {
      if (rows.length === 0) {
        body.push({
          draw: (slot) => (
            <tr key={`empty-${k}`} {...slot}>
              <td colSpan={2 + monthSpan} className={`px-2 py-3 text-[12px] ${faint}`}>
                {empty}
              </td>
            </tr>
          ),
        });
      } else {
        for (const r of visibleRows(rows, collapsed)) body.push({ categoryId: r.categoryId, draw: (slot) => row(r, slot) });
      }
    }
    body.push({ draw: (slot) => totals(total, budgeted, actual, slot) });
  };
  section("expense", "Expenses", grid.expenseRows, "No expense categories with data in this range. Try a wider date range, or set a budget for a category.", "Total expenses", grid.expenseTotalsBudgeted, grid.expenseTotalsActual);
  section("income", "Income", grid.incomeRows, "No income categories with data in this range. Try a wider date range, or set a budget for a category.", "Total income", grid.incomeTotalsBudgeted, grid.incomeTotalsActual);
  const rows = useRowsInView<HTMLTableSectionElement>(body.length, ROW_PX);
  const flashIndex = flash === null ? -1 : body.findIndex((b) => b.categoryId === flash);
  const { scrollToIndex } = rows;
  useEffect(() => {
    if (flashIndex >= 0) scrollToIndex(flashIndex, { align: "center", behavior: "smooth" });
  }, [flashIndex, scrollToIndex]);
  const blank = (px: number, key: string) => (
    <tr key={key} aria-hidden style={{ height: px }}>
      <td colSpan={2 + monthSpan} className="p-0" />
    </tr>
  );

  return (
    <table
      data-testid="budget-grid"
      className="border-collapse text-[13px]"
      style={{ tableLayout: "fixed", width: `max(100%, ${CATEGORY_PX + BUDGET_PX + months.getTotalSize()}px)` }}
    >
      {/* The month columns share what the fixed ones leave: their own width once the range overflows the panel. */}
      <colgroup>
        <col style={{ width: CATEGORY_PX }} />
        <col style={{ width: BUDGET_PX }} />
        {padStart > 0 ? <col style={{ width: padStart }} /> : null}
        {shown.map((m) => (
          <Fragment key={periods[m.index]}>
            <col />
            <col />
          </Fragment>
        ))}
        {padEnd > 0 ? <col style={{ width: padEnd }} /> : null}
      </colgroup>
      <thead className="sticky -top-3 z-[2] bg-[var(--qv-bg-surface)]">
        <tr className="text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">
          <th rowSpan={2} className={`${sticky} ${headEdge} z-[3] px-2 py-1 text-left`}>
            Category
          </th>
          <th rowSpan={2} className={`${headCell} ${headEdge} whitespace-nowrap px-2 py-1 text-right`}>
            <span className="inline-flex items-center gap-1">
              Monthly Budget
              <IconButton icon={Eraser} size="sm" label="Clear all budgets" onClick={onClearAll} />
            </span>
          </th>
          {padStart > 0 ? <th rowSpan={2} aria-hidden className={`${headCell} ${headEdge} p-0`} /> : null}
          {shown.map((m) => (
            <th key={periods[m.index]} colSpan={2} className={`${headCell} border-l border-[var(--qv-border-subtle)] px-2 py-1 text-center`}>
              {monthHeading(periods[m.index])}
            </th>
          ))}
          {padEnd > 0 ? <th rowSpan={2} aria-hidden className={`${headCell} ${headEdge} p-0`} /> : null}
        </tr>
        <tr className="text-[11px] text-[var(--qv-text-tertiary)]">
          {shown.map((m) => (
            <Fragment key={periods[m.index]}>
              <th className={`${headCell} ${headEdge} border-l border-[var(--qv-border-subtle)] px-2 py-1 text-right font-normal`}>
                Actual
              </th>
              <th className={`${headCell} ${headEdge} px-2 py-1 text-right font-normal`}>
                Remaining
              </th>
            </Fragment>
          ))}
        </tr>
      </thead>
      <tbody ref={rows.anchor}>
        {rows.before > 0 ? blank(rows.before, "blank-before") : null}
        {rows.items.map((item) => body[item.index].draw({ "data-index": item.index }))}
        {rows.after > 0 ? blank(rows.after, "blank-after") : null}
      </tbody>
    </table>
  );
}
