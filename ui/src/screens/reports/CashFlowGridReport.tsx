// "Cash Flow Grid": income and expense categories by month with a trend line per row. Only the
// rows and the months in view are drawn (a period can run to 241 months); the category column
// stays put while the months scroll sideways.
import { useQuery } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, type ReactNode } from "react";
import { formatMoney } from "../../lib/format";
import { monthColumn } from "../../lib/chartText";
import { useChartPalette } from "../../lib/theme";
import type { CashFlowGrid } from "../../types/commands";
import { cashFlowQuery } from "./api/reports";
import { failureText, gridWindow, plural, sparklinePath, SPARK_H, SPARK_W } from "./reportLogic";
import { Money, NEG, Note, Panel } from "./widgets";

// A row's line, drawn once per reply: the rows are drawn again as the grid scrolls either way.
const sparkPaths = new WeakMap<readonly number[], string>();

function Sparkline({ values, colour }: { values: readonly number[]; colour: string }) {
  if (values.length === 0) return null;
  let d = sparkPaths.get(values);
  if (d === undefined) sparkPaths.set(values, (d = sparklinePath(values)));
  return (
    <svg width={SPARK_W} height={SPARK_H} viewBox={`0 0 ${SPARK_W} ${SPARK_H}`} aria-hidden data-testid="sparkline">
      <path d={d} fill="none" stroke={colour} strokeWidth={1.5} />
    </svg>
  );
}

type Line =
  | { kind: "band"; label: string }
  | { kind: "none"; label: string }
  | { kind: "row"; name: string; amounts: number[]; avg: number; total: number; spark: string; strong?: boolean; netColours?: boolean };

const ROW_H = 30;
const CAT_W = 200;
const MONTH_W = 88;
const TAIL_W = [96, 100, 110];

function buildLines(g: CashFlowGrid, p: ReturnType<typeof useChartPalette>): Line[] {
  const n = Math.max(1, g.periods.length);
  const lines: Line[] = [{ kind: "band", label: "Income" }];
  if (g.incomeRows.length === 0) lines.push({ kind: "none", label: "No income in range." });
  for (const r of g.incomeRows) lines.push({ kind: "row", name: r.categoryName, amounts: r.amounts, avg: r.avg, total: r.total, spark: p.pos });
  lines.push({ kind: "row", name: "Total income", amounts: g.incomeTotals, avg: g.incomeGrandTotal / n, total: g.incomeGrandTotal, spark: p.posDeep, strong: true });
  lines.push({ kind: "band", label: "Expense" });
  if (g.expenseRows.length === 0) lines.push({ kind: "none", label: "No expense in range." });
  for (const r of g.expenseRows) lines.push({ kind: "row", name: r.categoryName, amounts: r.amounts, avg: r.avg, total: r.total, spark: p.neg });
  lines.push({ kind: "row", name: "Total expense", amounts: g.expenseTotals, avg: g.expenseGrandTotal / n, total: g.expenseGrandTotal, spark: p.negDeep, strong: true });
  lines.push({ kind: "row", name: "Net", amounts: g.netPerPeriod, avg: g.netGrandTotal / n, total: g.netGrandTotal, spark: p.ink, strong: true, netColours: true });
  return lines;
}

export function CashFlowGridReport({ from, to, accountId }: { from: string; to: string; accountId: number | null }) {
  const sent = gridWindow(from, to);
  const q = useQuery(cashFlowQuery(sent.from, to, accountId));
  const palette = useChartPalette();
  const g = q.data;
  const lines = useMemo(() => (g ? buildLines(g, palette) : []), [g, palette]);
  const scroller = useRef<HTMLDivElement>(null);
  // Sized like the window until measured, so the first frame with the grid has its rows and months.
  const initialRect = { width: window.innerWidth, height: window.innerHeight };
  const virtualizer = useVirtualizer({ count: lines.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_H, overscan: 10, initialRect });
  const periods = g?.periods ?? [];
  const months = useVirtualizer({
    horizontal: true,
    count: periods.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => MONTH_W,
    scrollMargin: CAT_W,
    overscan: 3,
    initialRect,
  });
  const shown = months.getVirtualItems();
  // Blank widths for the months out of view on either side.
  const padStart = shown.length ? shown[0].start - CAT_W : 0;
  const padEnd = shown.length ? (periods.length - 1 - shown[shown.length - 1].index) * MONTH_W : 0;
  const gap = (px: number, key: string) => (px > 0 ? <div key={key} aria-hidden style={{ width: px, flex: "none" }} /> : null);
  const width = CAT_W + periods.length * MONTH_W + TAIL_W.reduce((s, w) => s + w, 0);
  const cell = "flex items-center justify-end px-2 tabular-nums";
  const sticky = "sticky left-0 z-[1] flex items-center bg-[var(--qv-bg-surface)] px-3";

  let body: ReactNode;
  if (q.isPending) body = <Note>Loading…</Note>;
  else if (q.isError) body = <Note>Failed to load grid: {failureText(q.error)}</Note>;
  else if (!g || g.periods.length === 0) body = <Note>No data in range.</Note>;
  else
    body = (
      <div ref={scroller} className="max-h-[70vh] overflow-auto text-[13px]" data-testid="cash-flow-grid" role="table" aria-label="Cash Flow Grid">
        <div style={{ width }} className="relative">
          <div role="row" className="sticky top-0 z-[2] flex bg-[var(--qv-bg-sunken)] text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)]" style={{ height: ROW_H }}>
            <div role="columnheader" className={`${sticky} bg-[var(--qv-bg-sunken)]`} style={{ width: CAT_W }}>
              Category
            </div>
            {gap(padStart, "pad-start")}
            {shown.map((m) => (
              <div role="columnheader" key={periods[m.index]} className={cell} style={{ width: MONTH_W }}>
                {monthColumn(periods[m.index])}
              </div>
            ))}
            {gap(padEnd, "pad-end")}
            {["Trend", "Avg", "Total"].map((h, i) => (
              <div role="columnheader" key={h} className={cell} style={{ width: TAIL_W[i] }}>
                {h}
              </div>
            ))}
          </div>
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((v) => {
              const line = lines[v.index];
              const pos = { position: "absolute" as const, top: v.start, left: 0, height: ROW_H, width };
              if (line.kind === "band")
                return (
                  <div role="row" key={v.key} style={pos} className="flex border-t border-[var(--qv-border-subtle)] bg-[var(--qv-bg-app)]">
                    <div role="cell" className={`${sticky} bg-[var(--qv-bg-app)] font-semibold`} style={{ width: CAT_W }}>
                      {line.label}
                    </div>
                  </div>
                );
              if (line.kind === "none")
                return (
                  <div role="row" key={v.key} style={pos} className="flex">
                    <div role="cell" className={`${sticky} italic text-[var(--qv-text-secondary)]`} style={{ width: CAT_W * 2 }}>
                      {line.label}
                    </div>
                  </div>
                );
              const colour = (x: number) => (line.netColours && x < 0 ? NEG : "");
              return (
                <div
                  role="row"
                  key={v.key}
                  data-testid="grid-row"
                  style={pos}
                  className={`flex border-t border-[var(--qv-border-subtle)] ${line.strong ? "font-semibold" : ""}`}
                >
                  <div role="cell" className={sticky} style={{ width: CAT_W }}>
                    <span className="truncate" title={line.name}>
                      {line.name}
                    </span>
                  </div>
                  {gap(padStart, "pad-start")}
                  {shown.map((m) => {
                    const a = line.amounts[m.index] ?? 0;
                    return (
                      <div role="cell" key={m.index} className={`${cell} ${colour(a)}`} style={{ width: MONTH_W }}>
                        {a === 0 ? <span className="text-[var(--qv-text-tertiary)]">·</span> : formatMoney(a)}
                      </div>
                    );
                  })}
                  {gap(padEnd, "pad-end")}
                  <div role="cell" className={cell} style={{ width: TAIL_W[0] }}>
                    <Sparkline values={line.amounts} colour={line.spark} />
                  </div>
                  <div role="cell" className={`${cell} ${colour(line.avg)}`} style={{ width: TAIL_W[1] }}>
                    {formatMoney(line.avg)}
                  </div>
                  <div role="cell" className={`${cell} ${colour(line.total)}`} style={{ width: TAIL_W[2] }}>
                    {formatMoney(line.total)}
                  </div>
                </div>
              );
            })}
          </div>
        </div>
      </div>
    );

  return (
    <Panel
      testId="cash-flow-report"
      title={
        <span>
          Cash Flow Grid
          {sent.clamped ? (
            <span className="block text-[12px] font-normal text-[var(--qv-text-secondary)]">Showing the latest 241 months of this period.</span>
          ) : null}
        </span>
      }
      right={
        g && g.periods.length > 0 ? (
          <span>
            {plural(g.periods.length, "month", "months")} · Net{" "}
            <Money value={g.netGrandTotal} tone={g.netGrandTotal < 0 ? "neg" : "pos"} className="font-semibold" />
          </span>
        ) : null
      }
    >
      {body}
    </Panel>
  );
}
