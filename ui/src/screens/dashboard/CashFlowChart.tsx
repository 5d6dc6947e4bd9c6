// Six months of cash flow on the dashboard: each month's income and spending as bars on the left
// axis, the month's net as a line on the right one, a bar (or Enter on the month shown) opening
// the month in review. One SVG of our own, as the other charts: a chart library's layers cost
// the screen after the dashboard a share of its first draw to take down.
import { curveMonotoneX, line as lineShape } from "d3-shape";
import { bandPlotOf, DateAxis, FiguresTip, GridRows, ValueAxis, useChartDay } from "../../components/svgChart";
import { useBoxWidth } from "../../components/useBoxWidth";
import { AXIS_LABEL_PX, compactTick, compactTicks, labelWidth, monthTick, roundRange, roundTicks, shownTicks } from "../../lib/chartText";
import { formatMoney } from "../../lib/format";
import { usePrefersReducedMotion } from "../../lib/motion";
import { useChartPalette } from "../../lib/theme";
import type { IncomeExpensePeriod } from "../../types/commands";

export const CASH_FLOW_HEIGHT = 220;
const Y_AXIS_PX = 44;
const MARGIN = { top: 8, right: 4 + Y_AXIS_PX, bottom: 0, left: 0 };
// A month's band keeps a fifth of its width clear on each side of its two bars, which stand
// this far apart.
const BAND_GAP = 0.2;
const BAR_GAP_PX = 4;
const BAR_RADIUS = 3;
const MONTH_LABEL_GAP = 5;

/**
 * A bar from the zero line at `base` to `end`, its corners at `end` rounded; null for a bar of
 * no height.
 */
export function barPath(x: number, width: number, base: number, end: number, radius: number): string | null {
  const h = Math.abs(end - base);
  if (h < 0.5 || width <= 0) return null;
  const r = Math.min(radius, width / 2, h);
  const s = end < base ? 1 : -1;
  const n = (v: number) => +v.toFixed(2);
  return `M${n(x)},${n(base)}V${n(end + s * r)}Q${n(x)},${n(end)} ${n(x + r)},${n(end)}H${n(x + width - r)}Q${n(x + width)},${n(end)} ${n(x + width)},${n(end + s * r)}V${n(base)}Z`;
}

export function CashFlowChart({ months, netDomain, onMonth }: { months: readonly IncomeExpensePeriod[]; netDomain: readonly [number, number]; onMonth: (period: string) => void }) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  return (
    <div ref={box} style={{ height: CASH_FLOW_HEIGHT, position: "relative" }} data-testid="cash-flow-chart">
      {width !== null && months.length > 0 ? <CashFlowPlot months={months} netDomain={netDomain} width={width} onMonth={onMonth} /> : null}
    </div>
  );
}

function CashFlowPlot({ months, netDomain, width, onMonth }: { months: readonly IncomeExpensePeriod[]; netDomain: readonly [number, number]; width: number; onMonth: (period: string) => void }) {
  const p = useChartPalette();
  const still = usePrefersReducedMotion();
  let low = 0;
  let high = 1;
  for (const m of months) {
    low = Math.min(low, m.income, m.expense);
    high = Math.max(high, m.income, m.expense);
  }
  const { range, ticks } = roundRange(low, high);
  const netTicks = compactTicks(roundTicks(netDomain[0], netDomain[1]));
  const plot = bandPlotOf(width, CASH_FLOW_HEIGHT, MARGIN, Y_AXIS_PX, months.length, range);
  const { xAt, yAt, band } = plot;
  const span = netDomain[1] - netDomain[0] || 1;
  const yNet = (v: number) => plot.y1 - ((v - netDomain[0]) / span) * (plot.y1 - plot.y0);
  const netPlot = { ...plot, yAt: yNet };
  const open = (i: number) => onMonth(months[i].period);
  const { day, pointer, svgProps } = useChartDay(plot, open);
  const periods = months.map((m) => m.period);
  const labels = shownTicks(periods, periods, {
    from: xAt(0),
    to: xAt(months.length - 1),
    width,
    minGap: MONTH_LABEL_GAP,
    labelPx: (m) => labelWidth(monthTick(m), AXIS_LABEL_PX),
  });
  const barW = Math.max(1, (band * (1 - 2 * BAND_GAP) - BAR_GAP_PX) / 2);
  const zero = yAt(0);
  const bar = (i: number, value: number, second: boolean) => {
    const x = plot.x0 + i * band + band * BAND_GAP + (second ? barW + BAR_GAP_PX : 0);
    const d = barPath(x, barW, zero, yAt(value), BAR_RADIUS);
    if (!d) return null;
    const motion = still ? undefined : `${value >= 0 ? "cf-rise" : "cf-fall"}${second ? " cf-second" : ""}`;
    return (
      <path
        key={`${second ? "out" : "in"}-${months[i].period}`}
        d={d}
        fill={second ? "url(#cf-out)" : "url(#cf-in)"}
        className={motion}
        cursor="pointer"
        onClick={() => open(i)}
        data-testid="cash-flow-bar"
      />
    );
  };
  const net = lineShape<IncomeExpensePeriod>()
    .x((_, i) => xAt(i))
    .y((m) => yNet(m.net))
    .curve(curveMonotoneX)(months) ?? undefined;
  const shown = day === null ? null : months[day];
  return (
    <>
      <svg width={width} height={CASH_FLOW_HEIGHT} aria-label="Income and spending by month" className="block outline-none focus-visible:outline-2 focus-visible:outline-[var(--qv-border-focus)]" {...svgProps}>
        <defs>
          <linearGradient id="cf-in" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={p.pos} />
            <stop offset="100%" stopColor={p.posDeep} />
          </linearGradient>
          <linearGradient id="cf-out" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={p.neg} />
            <stop offset="100%" stopColor={p.negDeep} />
          </linearGradient>
        </defs>
        <GridRows plot={plot} values={[]} palette={p} />
        {shown ? <rect x={plot.x0 + day! * band} y={plot.y0} width={band} height={plot.y1 - plot.y0} fill={p.cursorFill} pointerEvents="none" /> : null}
        <DateAxis plot={plot} dates={periods} width={width} right={MARGIN.right} palette={p} shown={labels} format={monthTick} />
        <ValueAxis plot={plot} values={compactTicks(ticks)} format={compactTick} palette={p} />
        <ValueAxis plot={netPlot} values={netTicks} format={compactTick} palette={p} side="right" fill={p.tickMuted} />
        <line x1={plot.x0} x2={plot.x1} y1={yNet(0)} y2={yNet(0)} stroke={p.refLine} strokeDasharray="4 4" />
        <g>{months.map((m, i) => bar(i, m.income, false))}</g>
        <g>{months.map((m, i) => bar(i, m.expense, true))}</g>
        <g className={still ? undefined : "cf-line"} pointerEvents="none">
          <path d={net} fill="none" stroke={p.accent} strokeWidth={2} />
          {months.map((m, i) => (
            <circle key={m.period} cx={xAt(i)} cy={yNet(m.net)} r={3.5} fill={m.net >= 0 ? p.pos : p.neg} stroke={p.halo} strokeWidth={1} />
          ))}
        </g>
      </svg>
      {shown ? (
        <FiguresTip
          at={pointer ?? { x: xAt(day!), y: yAt(Math.max(shown.income, shown.expense, 0)) }}
          width={width}
          height={CASH_FLOW_HEIGHT}
          room={{ w: 140, h: 80 }}
          total={shown.net}
          title={monthTick(shown.period)}
          lines={[`In ${formatMoney(shown.income)}`, `Out ${formatMoney(shown.expense)}`, `Net ${formatMoney(shown.net)}`]}
        />
      ) : null}
    </>
  );
}
