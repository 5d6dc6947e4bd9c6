// "Month in Review", "Net Worth" and "Tax Report": one month's digest, the balance sheet with
// its monthly trend, and the tax-relevant categories.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowDown, ArrowRight, ArrowUp, ChevronDown, ChevronRight } from "lucide-react";
import { useRef, useState } from "react";
import { area as areaShape, curveMonotoneX, line as lineShape } from "d3-shape";
import { useBoxWidth } from "../../components/useBoxWidth";
import { useRevealedSeries } from "../../components/chartReveal";
import { DateAxis, DayCursor, FiguresTip, GridRows, LABEL_OFFSET, MARK_LABEL_PX, plotOf, useChartDay, ValueAxis } from "../../components/svgChart";
import { compactTick, compactTicks, roundRange } from "../../lib/chartText";
import { usePrefersReducedMotion } from "../../lib/motion";
import { formatDate, formatMoney, isNegativeAmount, todayIso } from "../../lib/format";
import { useChartPalette } from "../../lib/theme";
import type { NetWorthPoint } from "../../types/commands";
import { monthInReviewQuery, netWorthQuery, taxQuery } from "./api/reports";
import { accountTypeText, failureText, netWorthAccountName, plural, savingsRateText } from "./reportLogic";
import { BLUE, Card, Money, NEG, Note, Panel, POS, td, th } from "./widgets";

function Change({ value, inverse = false }: { value: number; inverse?: boolean }) {
  const up = value > 0.005;
  const down = value < -0.005;
  const good = inverse ? down : up;
  const colour = up || down ? (good ? POS : NEG) : "text-[var(--qv-text-secondary)]";
  const Icon = up ? ArrowUp : down ? ArrowDown : ArrowRight;
  return (
    <span className={`inline-flex items-center gap-0.5 tabular-nums ${colour}`}>
      <Icon size={13} aria-hidden />
      {formatMoney(Math.abs(value))}
    </span>
  );
}

export function MonthInReviewReport({ month }: { month: string }) {
  const q = useQuery(monthInReviewQuery(month));
  if (q.isPending) return <Note>Loading…</Note>;
  if (q.isError) return <Note>Failed to load: {failureText(q.error)}</Note>;
  const m = q.data;
  const change = m.net - m.priorNet;
  return (
    <div className="flex flex-col gap-4" data-testid="month-in-review">
      <div>
        <h2 className="text-[16px] font-semibold">{m.periodLabel}</h2>
        <p className="text-[12px] text-[var(--qv-text-secondary)]">
          {plural(m.txnCount, "transaction", "transactions")} · {formatDate(m.dateFrom)} → {formatDate(m.dateTo)}
        </p>
      </div>
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Card label="Income">
          <Money value={m.income} tone="pos" />
        </Card>
        <Card label="Expense">
          <Money value={m.expense} tone="neg" />
        </Card>
        <Card label="Net">
          <span className={`text-[22px] ${m.net < 0 ? NEG : BLUE}`}>{formatMoney(m.net)}</span>
        </Card>
        <Card
          label="vs prior month"
          note={
            <>
              Prior net <Money value={m.priorNet} tone="none" />
            </>
          }
        >
          {change >= 0 ? (
            <span className={`inline-flex items-center gap-0.5 ${POS}`}>
              <ArrowUp size={15} aria-hidden />
              {formatMoney(Math.abs(change))}
            </span>
          ) : (
            <span className={`inline-flex items-center gap-0.5 ${NEG}`}>
              <ArrowDown size={15} aria-hidden />
              {formatMoney(Math.abs(change))}
            </span>
          )}
        </Card>
      </div>
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
        <Card
          label="Savings rate"
          note={m.income > 0 ? `${formatMoney(m.net)} of ${formatMoney(m.income)} income` : "No income recorded"}
        >
          <span className={m.savingsRate < 0 ? NEG : BLUE}>{savingsRateText(m.savingsRate)}</span>
        </Card>
        <Card label="Recurring spend" note="From scheduled bills">
          <Money value={m.recurringTotal} tone="none" />
        </Card>
        <Card label="Discretionary" note="Everything else">
          <Money value={m.discretionaryTotal} tone="none" />
        </Card>
      </div>
      <Panel title="Top categories vs 6-month average">
        {m.topCategories.length === 0 ? (
          <Note>No expenses.</Note>
        ) : (
          <table className="w-full border-collapse">
            <thead>
              <tr>
                <th className={th}>Category</th>
                <th className={`${th} text-right`}>This month</th>
                <th className={`${th} text-right`}>6mo avg</th>
                <th className={`${th} text-right`}>Delta</th>
              </tr>
            </thead>
            <tbody>
              {m.topCategories.map((c) => (
                <tr key={`${c.categoryId ?? "null"}-${c.categoryName}`} className="border-t border-[var(--qv-border-subtle)]">
                  <td className={td}>{c.categoryName}</td>
                  <td className={`${td} text-right`}>
                    <Money value={c.amount} tone="neg" />
                  </td>
                  <td className={`${td} text-right`}>
                    <Money value={c.avgAmount} tone="none" />
                  </td>
                  <td className={`${td} text-right`}>
                    <Change value={c.delta} inverse />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Panel>
      <Panel title="Biggest transactions">
        {m.topTransactions.length === 0 ? (
          <Note>No transactions.</Note>
        ) : (
          <table className="w-full border-collapse">
            <thead>
              <tr>
                {["Date", "Payee", "Account", "Category"].map((h) => (
                  <th key={h} className={th}>
                    {h}
                  </th>
                ))}
                <th className={`${th} text-right`}>Amount</th>
              </tr>
            </thead>
            <tbody>
              {m.topTransactions.map((t) => (
                <tr key={t.id} className="border-t border-[var(--qv-border-subtle)]">
                  <td className={td}>{formatDate(t.date)}</td>
                  <td className={td}>{t.payee}</td>
                  <td className={td}>{t.accountName}</td>
                  <td className={td}>{t.categoryName ?? "(Uncategorized)"}</td>
                  <td className={`${td} text-right`}>
                    <Money value={t.amount} tone={t.amount < 0 ? "neg" : "pos"} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Panel>
    </div>
  );
}

const TREND_ROW = 30;
const TREND_VIEW = 360;

function TrendTable({ points }: { points: readonly NetWorthPoint[] }) {
  const list = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({
    count: points.length,
    getScrollElement: () => list.current,
    estimateSize: () => TREND_ROW,
    overscan: 8,
    // The box's height until it is measured, so the rows come with the chart instead of one
    // measurement later.
    initialRect: { width: window.innerWidth, height: TREND_VIEW },
  });
  const cols = "grid grid-cols-4 gap-2 px-4";
  return (
    <div role="table" aria-label="Monthly trend" className="border-t border-[var(--qv-border-subtle)]">
      <div role="row" className={`${cols} bg-[var(--qv-bg-sunken)] py-1.5 text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)]`}>
        <span role="columnheader">Month End</span>
        <span role="columnheader" className="text-right">
          Assets
        </span>
        <span role="columnheader" className="text-right">
          Liabilities
        </span>
        <span role="columnheader" className="text-right">
          Net Worth
        </span>
      </div>
      <div ref={list} className="overflow-y-auto" style={{ maxHeight: TREND_VIEW }}>
        <div style={{ height: v.getTotalSize(), position: "relative" }}>
          {v.getVirtualItems().map((item) => {
            const p = points[item.index];
            return (
              <div
                role="row"
                key={p.date}
                data-testid="trend-row"
                className={`${cols} absolute left-0 right-0 items-center border-b border-[var(--qv-border-subtle)] text-[13px]`}
                style={{ top: item.start, height: TREND_ROW }}
              >
                <span role="cell">{formatDate(p.date)}</span>
                <span role="cell" className={`text-right tabular-nums ${POS}`}>
                  {formatMoney(p.assets)}
                </span>
                <span role="cell" className={`text-right tabular-nums ${NEG}`}>
                  {formatMoney(p.liabilities)}
                </span>
                <span role="cell" className={`text-right tabular-nums ${p.netWorth < 0 ? NEG : ""}`}>
                  {formatMoney(p.netWorth)}
                </span>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

const NW_MARGIN = { top: 20, right: 48, bottom: 16, left: 4 };
const NW_Y_AXIS_PX = 48;
const NW_HEIGHT = 240;

/**
 * Net worth over the months: assets above zero and the liabilities below it as areas, net worth
 * as a line, today's line and the highest and lowest net worth marked; one SVG of our own, as
 * the balance projection (a chart library's first draw was most of the report's).
 */
function NetWorthChart({ points }: { points: readonly NetWorthPoint[] }) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  const still = usePrefersReducedMotion();
  const series = useRevealedSeries(still || points.length < 2, width !== null);
  return (
    <div ref={box} style={{ height: NW_HEIGHT, position: "relative" }} data-testid="net-worth-chart">
      {width !== null ? <NetWorthPlot points={points} width={width} series={series} still={still} /> : null}
    </div>
  );
}

function NetWorthPlot({ points, width, series, still }: { points: readonly NetWorthPoint[]; width: number; series: boolean; still: boolean }) {
  const p = useChartPalette();
  let min = Infinity;
  let max = -Infinity;
  for (const x of points) {
    min = Math.min(min, x.assets, -x.liabilities, x.netWorth);
    max = Math.max(max, x.assets, -x.liabilities, x.netWorth);
  }
  const axis = roundRange(min, max);
  const range = axis.range;
  const ticks = compactTicks(axis.ticks);
  const plot = plotOf(width, NW_HEIGHT, NW_MARGIN, NW_Y_AXIS_PX, points.length, range);
  const { xAt, yAt } = plot;
  const { day, pointer, svgProps } = useChartDay(plot);
  // The areas fill to zero, or to the range's edge nearest it when zero is outside.
  const base = range[1] < 0 ? range[1] : Math.max(range[0], 0);
  const areaOf = (value: (x: NetWorthPoint) => number) =>
    areaShape<NetWorthPoint>()
      .x((_, i) => xAt(i))
      .y0(yAt(base))
      .y1((x) => yAt(value(x)))
      .curve(curveMonotoneX)(points) ?? undefined;
  const lineOf = (value: (x: NetWorthPoint) => number) =>
    lineShape<NetWorthPoint>()
      .x((_, i) => xAt(i))
      .y((x) => yAt(value(x)))
      .curve(curveMonotoneX)(points) ?? undefined;
  let hi: number | null = null;
  let lo: number | null = null;
  points.forEach((x, i) => {
    if (hi === null || x.netWorth > points[hi].netWorth) hi = i;
    if (lo === null || x.netWorth < points[lo].netWorth) lo = i;
  });
  const todayAt = points.findIndex((x) => x.date === todayIso());
  const zeroShown = range[0] <= 0 && range[1] >= 0;
  const shown = day === null ? null : points[day];
  const dot = (i: number, fill: string, place: "top" | "bottom") => (
    <g key={place}>
      <circle cx={xAt(i)} cy={yAt(points[i].netWorth)} r={3} fill={fill} />
      <text
        x={xAt(i)}
        y={place === "top" ? yAt(points[i].netWorth) - 3 - LABEL_OFFSET : yAt(points[i].netWorth) + 3 + LABEL_OFFSET}
        dy={place === "top" ? undefined : "0.71em"}
        textAnchor="middle"
        fill={fill}
        fontSize={MARK_LABEL_PX}
      >
        {formatMoney(points[i].netWorth)}
      </text>
    </g>
  );
  return (
    <>
      <svg width={width} height={NW_HEIGHT} aria-label="Net worth over time" className="block outline-none focus-visible:outline-2 focus-visible:outline-[var(--qv-border-focus)]" {...svgProps}>
        <defs>
          <linearGradient id="nw-assets" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={p.pos} stopOpacity={0.45} />
            <stop offset="100%" stopColor={p.pos} stopOpacity={0.05} />
          </linearGradient>
          <linearGradient id="nw-liabilities" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={p.neg} stopOpacity={0.05} />
            <stop offset="100%" stopColor={p.neg} stopOpacity={0.45} />
          </linearGradient>
          <filter id="nw-glow">
            <feGaussianBlur stdDeviation="2" result="b" />
            <feMerge>
              <feMergeNode in="b" />
              <feMergeNode in="SourceGraphic" />
            </feMerge>
          </filter>
        </defs>
        <GridRows plot={plot} values={ticks} palette={p} />
        <DateAxis plot={plot} dates={points.map((x) => x.date)} width={width} right={NW_MARGIN.right} palette={p} />
        <ValueAxis plot={plot} values={ticks} format={compactTick} palette={p} />
        {zeroShown ? <line x1={plot.x0} x2={plot.x1} y1={yAt(0)} y2={yAt(0)} stroke={p.refLine} strokeDasharray="4 4" /> : null}
        {todayAt >= 0 ? (
          <g>
            <line x1={xAt(todayAt)} x2={xAt(todayAt)} y1={plot.y0} y2={plot.y1} stroke={p.refStrong} strokeDasharray="4 4" />
            <text x={xAt(todayAt)} y={(plot.y0 + plot.y1) / 2} dy="0.355em" textAnchor="middle" fill={p.label} fontSize={MARK_LABEL_PX}>
              Today
            </text>
          </g>
        ) : null}
        {series ? (
          <>
            <g className={still ? undefined : "nw-reveal-assets"} data-testid="nw-series">
              <path d={areaOf((x) => x.assets)} fill="url(#nw-assets)" stroke="none" />
              <path d={lineOf((x) => x.assets)} fill="none" stroke={p.pos} />
            </g>
            <g className={still ? undefined : "nw-reveal-liabilities"} data-testid="nw-series">
              <path d={areaOf((x) => -x.liabilities)} fill="url(#nw-liabilities)" stroke="none" />
              <path d={lineOf((x) => -x.liabilities)} fill="none" stroke={p.neg} />
            </g>
            <g className={still ? undefined : "nw-reveal-line"} data-testid="nw-series">
              <path d={lineOf((x) => x.netWorth)} fill="none" stroke={p.accent} strokeWidth={2.5} filter="url(#nw-glow)" />
            </g>
          </>
        ) : null}
        {shown ? (
          <g pointerEvents="none">
            <DayCursor plot={plot} day={day!} palette={p} />
            <circle cx={xAt(day!)} cy={yAt(shown.netWorth)} r={6} fill={p.halo} stroke={p.accent} />
          </g>
        ) : null}
        {hi !== null ? dot(hi, p.posDeep, "top") : null}
        {lo !== null && lo !== hi ? dot(lo, points[lo].netWorth < 0 ? p.neg : p.label, "bottom") : null}
      </svg>
      {shown ? (
        <FiguresTip
          at={pointer ?? { x: xAt(day!), y: yAt(shown.netWorth) }}
          width={width}
          height={NW_HEIGHT}
          room={{ w: 170, h: 90 }}
          total={shown.netWorth}
          title={formatDate(shown.date)}
          lines={[`Assets ${formatMoney(shown.assets)}`, `Liabilities ${formatMoney(shown.liabilities)}`, `Net Worth ${formatMoney(shown.netWorth)}`]}
        />
      ) : null}
    </>
  );
}

export function NetWorthReport({ from, to }: { from: string; to: string }) {
  const qc = useQueryClient();
  const opts = netWorthQuery(from, to);
  // Asked for while the report renders, so the backend works on a new period while the commit
  // takes the old chart down; the observer below would ask only after it. A cached or running
  // read is reused.
  if (qc.getQueryState(opts.queryKey) === undefined) void qc.prefetchQuery(opts);
  const q = useQuery(opts);
  const [side, setSide] = useState<"asset" | "liability" | null>(null);
  const s = q.data;
  const sideCard = (which: "asset" | "liability", label: string, value: number, tone: "pos" | "neg") => {
    const open = side === which;
    const Icon = open ? ChevronDown : ChevronRight;
    return (
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setSide(open ? null : which)}
        className="min-w-0 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-4 py-3 text-left hover:border-[var(--qv-border-hover)]"
      >
        <div className="flex items-center gap-1 text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">
          <Icon size={12} aria-hidden />
          {label}
        </div>
        <div className="mt-1 text-[18px] font-semibold">
          <Money value={value} tone={tone} />
        </div>
      </button>
    );
  };
  return (
    <div className="flex flex-col gap-4" data-testid="net-worth-report">
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
        {sideCard("asset", "Assets", s?.assetsNow ?? 0, "pos")}
        {sideCard("liability", "Liabilities", s?.liabilitiesNow ?? 0, "neg")}
        <Card
          label="Net Worth"
          note={
            s ? (
              <span className="flex flex-wrap gap-x-3">
                <span>
                  MoM <Change value={s.netWorthNow - s.netWorthPriorMonth} />
                </span>
                <span>
                  YoY <Change value={s.netWorthNow - s.netWorthPriorYear} />
                </span>
              </span>
            ) : null
          }
        >
          <span className={`text-[22px] ${(s?.netWorthNow ?? 0) < 0 ? NEG : BLUE}`}>{formatMoney(s?.netWorthNow ?? 0)}</span>
        </Card>
      </div>
      {side && s ? (
        <Panel title={side === "asset" ? "Asset accounts" : "Liability accounts"}>
          <table className="w-full border-collapse">
            <thead>
              <tr>
                <th className={th}>Account</th>
                <th className={th}>Type</th>
                <th className={`${th} text-right`}>Balance</th>
              </tr>
            </thead>
            <tbody>
              {s.accounts
                .filter((a) => a.side === side)
                .map((a) => (
                  <tr key={a.accountId} className="border-t border-[var(--qv-border-subtle)]">
                    <td className={td}>{netWorthAccountName(a)}</td>
                    <td className={td}>{accountTypeText(a.accountType)}</td>
                    <td className={`${td} text-right`}>
                      <Money value={Math.abs(a.balance)} tone={side === "asset" ? "pos" : "neg"} />
                    </td>
                  </tr>
                ))}
            </tbody>
          </table>
        </Panel>
      ) : null}
      <Panel title="Trend">
        {q.isPending ? (
          <Note>Loading…</Note>
        ) : q.isError ? (
          <Note>Failed to load: {failureText(q.error)}</Note>
        ) : !s || s.trend.length === 0 ? (
          <Note>No data in range.</Note>
        ) : (
          <>
            <div className="px-2 py-3">
              <NetWorthChart points={s.trend} />
            </div>
            <TrendTable points={s.trend} />
          </>
        )}
      </Panel>
    </div>
  );
}

export function TaxReport({ from, to }: { from: string; to: string }) {
  const q = useQuery(taxQuery(from, to));
  const rows = q.data ?? [];
  const total = rows.reduce((s, r) => s + r.amount, 0);
  return (
    <Panel
      testId="tax-report"
      title={
        <span>
          Tax-Relevant Categories
          <span className="block text-[12px] font-normal text-[var(--qv-text-secondary)]">Categories flagged as tax-relevant in the category manager</span>
        </span>
      }
      right={
        <span>
          Total: <Money value={total} tone="none" className="font-semibold text-[var(--qv-text-primary)]" />
        </span>
      }
    >
      {q.isPending ? (
        <Note>Loading…</Note>
      ) : q.isError ? (
        <Note>Failed to load: {failureText(q.error)}</Note>
      ) : rows.length === 0 ? (
        <Note>No tax-relevant transactions. Mark categories as tax-relevant in the category manager.</Note>
      ) : (
        <table className="w-full border-collapse">
          <thead>
            <tr>
              <th className={th}>Category</th>
              <th className={`${th} text-right`}>Transactions</th>
              <th className={`${th} text-right`}>Total</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={`${r.categoryId ?? "null"}-${r.categoryName}`} className="border-t border-[var(--qv-border-subtle)]">
                <td className={td}>{r.categoryName}</td>
                <td className={`${td} text-right tabular-nums`}>{r.txnCount}</td>
                <td className={`${td} text-right`}>
                  <Money value={r.amount} tone={isNegativeAmount(r.amount) ? "neg" : "none"} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Panel>
  );
}
