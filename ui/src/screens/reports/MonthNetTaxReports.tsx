// "Month in Review", "Net Worth" and "Tax Report": one month's digest, the balance sheet with
// its monthly trend, and the tax-relevant categories.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ArrowDown, ArrowRight, ArrowUp, ChevronDown, ChevronRight } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import {
  Area,
  ComposedChart,
  Line,
  ReferenceDot,
  ReferenceLine,
  Tooltip as ChartTooltip,
  XAxis,
  YAxis,
  CartesianGrid,
} from "recharts";
import { axisTick } from "../../components/AxisTick";
import { useBoxWidth } from "../../components/useBoxWidth";
import { useRevealedSeries } from "../../components/chartReveal";
import { AXIS_LABEL_PX, compactTick, dateTicks, lastLabelShift, noGridLines } from "../../lib/chartText";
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

function NetWorthTooltip({ active, payload }: { active?: boolean; payload?: ReadonlyArray<{ payload: NetWorthPoint }> }) {
  if (!active || !payload?.length) return null;
  const p = payload[0].payload;
  return (
    <div
      className="rounded-[6px] border-l-4 bg-[var(--qv-bg-surface)] px-3 py-2 text-[12px] shadow-md"
      style={{ borderLeftColor: p.netWorth < 0 ? "var(--qv-amount-negative)" : "var(--qv-amount-positive)" }}
    >
      <div className="font-semibold">{formatDate(p.date)}</div>
      <div>Assets {formatMoney(p.assets)}</div>
      <div>Liabilities {formatMoney(p.liabilities)}</div>
      <div>Net Worth {formatMoney(p.netWorth)}</div>
    </div>
  );
}

const NW_MARGIN = { top: 20, right: 48, bottom: 16, left: 4 };
const NW_Y_AXIS_PX = 48;
/** A month's lowest and highest value over the three series: the vertical axis's range before they are drawn. */
const seriesSpan = (x: { assets: number; negLiabilities: number; netWorth: number }): [number, number] => [
  Math.min(x.assets, x.negLiabilities, x.netWorth),
  Math.max(x.assets, x.negLiabilities, x.netWorth),
];

function NetWorthChart({ points }: { points: readonly NetWorthPoint[] }) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  const p = useChartPalette();
  const still = usePrefersReducedMotion();
  const data = useMemo(() => points.map((x) => ({ ...x, negLiabilities: -x.liabilities })), [points]);
  // The date labels that fit are picked here at the chart's own size, so the axis measures none
  // of them in the page.
  const ticks = useMemo(
    () => (width === null ? null : dateTicks(points.map((x) => x.date), width, NW_MARGIN.left + NW_Y_AXIS_PX, NW_MARGIN.right)),
    [points, width],
  );
  const hi = points.reduce<NetWorthPoint | null>((b, x) => (!b || x.netWorth > b.netWorth ? x : b), null);
  const lo = points.reduce<NetWorthPoint | null>((b, x) => (!b || x.netWorth < b.netWorth ? x : b), null);
  const today = todayIso();
  const hasToday = points.some((x) => x.date === today);
  const tickStyle = { fill: p.tick, fontSize: AXIS_LABEL_PX };
  // The tooltip's layer is set up on the first pointer or focus on the chart, not with the chart.
  const [tipOn, setTipOn] = useState(false);
  const wakeTip = tipOn ? undefined : () => setTipOn(true);
  const series = useRevealedSeries(still || points.length < 2, width !== null);
  return (
    <div ref={box} style={{ height: 240 }} data-testid="net-worth-chart" onPointerEnter={wakeTip} onPointerMove={wakeTip} onFocus={wakeTip}>
      {width !== null && ticks ? (
        <ComposedChart width={width} height={240} data={data} margin={NW_MARGIN}>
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
          <CartesianGrid stroke={p.grid} strokeDasharray="3 3" vertical={false} verticalCoordinatesGenerator={noGridLines} />
          <XAxis
            dataKey="date"
            ticks={ticks.values}
            interval={0}
            tickFormatter={formatDate}
            tick={axisTick(formatDate, "below", tickStyle, lastLabelShift(ticks))}
            stroke={p.grid}
          />
          {/* Five ticks over the chart's height never crowd: every one is drawn, none measured.
              Its values are those of the series, which set the axis instead once drawn. */}
          <YAxis
            dataKey={seriesSpan}
            tickFormatter={compactTick}
            interval={0}
            tick={axisTick(compactTick, "beside", tickStyle)}
            stroke={p.grid}
            width={NW_Y_AXIS_PX}
          />
          {tipOn ? <ChartTooltip content={<NetWorthTooltip />} cursor={{ stroke: p.cursorStroke }} /> : null}
          <ReferenceLine y={0} stroke={p.refLine} strokeDasharray="4 4" />
          {hasToday ? <ReferenceLine x={today} stroke={p.refStrong} strokeDasharray="4 4" label={{ value: "Today", fill: p.label, fontSize: 11 }} /> : null}
          {series ? (
            <>
              <Area type="monotone" dataKey="assets" stroke={p.pos} fill="url(#nw-assets)" isAnimationActive={false} className={still ? undefined : "nw-reveal-assets"} />
              <Area
                type="monotone"
                dataKey="negLiabilities"
                stroke={p.neg}
                fill="url(#nw-liabilities)"
                isAnimationActive={false}
                className={still ? undefined : "nw-reveal-liabilities"}
              />
              <Line
                type="monotone"
                dataKey="netWorth"
                stroke={p.accent}
                strokeWidth={2.5}
                dot={false}
                activeDot={{ r: 6, fill: p.halo, stroke: p.accent }}
                filter="url(#nw-glow)"
                isAnimationActive={false}
                className={still ? undefined : "nw-reveal-line"}
              />
            </>
          ) : null}
          {hi ? (
            <ReferenceDot x={hi.date} y={hi.netWorth} r={3} fill={p.posDeep} stroke="none" label={{ value: formatMoney(hi.netWorth), position: "top", fill: p.posDeep, fontSize: 11 }} />
          ) : null}
          {lo && lo !== hi ? (
            <ReferenceDot
              x={lo.date}
              y={lo.netWorth}
              r={3}
              fill={lo.netWorth < 0 ? p.neg : p.label}
              stroke="none"
              label={{ value: formatMoney(lo.netWorth), position: "bottom", fill: lo.netWorth < 0 ? p.neg : p.label, fontSize: 11 }}
            />
          ) : null}
        </ComposedChart>
      ) : null}
    </div>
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
