// The balance projection of one account: an area over the days ahead, the zero line when the
// balance crosses it, today's line and the highest and lowest balances marked.
import { useState } from "react";
import { Area, AreaChart, CartesianGrid, ReferenceDot, ReferenceLine, Tooltip, XAxis, YAxis } from "recharts";
import { axisTick } from "./AxisTick";
import { useBoxWidth } from "./useBoxWidth";
import { useRevealedSeries } from "./chartReveal";
import { AXIS_LABEL_PX, dateTicks, lastLabelShift, noGridLines } from "../lib/chartText";
import { formatDate, formatMoney, todayIso } from "../lib/format";
import { usePrefersReducedMotion } from "../lib/motion";
import { useChartPalette } from "../lib/theme";
import type { ProjectionPoint } from "../types/commands";
import { extremes, tickText, yRange } from "./projection";

export interface ProjectionChartProps {
  points: readonly ProjectionPoint[];
  height?: number;
}

const MARGIN = { top: 20, right: 16, bottom: 4, left: 4 };
const Y_AXIS_PX = 48;

export function ProjectionChart({ points, height = 260 }: ProjectionChartProps) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  const palette = useChartPalette();
  const still = usePrefersReducedMotion();
  const balances = points.map((p) => p.balance);
  const [bottom, top] = yRange(balances);
  const lo = Math.min(0, ...balances);
  const hi = Math.max(0, ...balances);
  const today = todayIso();
  const marks = extremes(points);
  const data = points.map((p) => ({ date: p.date, balance: p.balance }));
  // The date labels that fit are picked here at the chart's own size, so the axis measures none
  // of them in the page.
  const ticks = width === null ? null : dateTicks(data.map((p) => p.date), width, MARGIN.left + Y_AXIS_PX, MARGIN.right);
  const tickStyle = { fill: palette.tick, fontSize: AXIS_LABEL_PX };
  // The tooltip's layer is set up on the first pointer or focus on the chart, not with the chart.
  const [tipOn, setTipOn] = useState(false);
  const wakeTip = tipOn ? undefined : () => setTipOn(true);
  // The axes are fixed by the balances' range, so the area can come after them.
  const area = useRevealedSeries(still || points.length < 2, ticks !== null);

  return (
    <div data-testid="projection-chart">
      <div ref={box} style={{ width: "100%", height }} onPointerEnter={wakeTip} onPointerMove={wakeTip} onFocus={wakeTip}>
        {width !== null && ticks ? (
          <AreaChart width={width} height={height} data={data} margin={MARGIN}>
            <CartesianGrid stroke={palette.grid} strokeDasharray="3 3" vertical={false} verticalCoordinatesGenerator={noGridLines} />
            <XAxis
              dataKey="date"
              ticks={ticks.values}
              interval={0}
              tickFormatter={(d: string) => formatDate(d)}
              tick={axisTick((d: string) => formatDate(d), "below", tickStyle, lastLabelShift(ticks))}
              stroke={palette.grid}
            />
            <YAxis
              domain={[bottom, top]}
              tickFormatter={(v: number) => tickText(v)}
              // Five ticks over the chart's height never crowd: every one is drawn, none measured.
              interval={0}
              tick={axisTick((v: number) => tickText(v), "beside", tickStyle)}
              stroke={palette.grid}
              width={Y_AXIS_PX}
              allowDataOverflow
            />
            {tipOn ? (
              <Tooltip
                cursor={{ stroke: palette.cursorStroke }}
                content={({ active, payload }) => {
                  const p = active && payload && payload[0] ? (payload[0].payload as { date: string; balance: number }) : null;
                  if (!p) return null;
                  return (
                    <div className="rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1 text-[12px] shadow">
                      <div className="text-[var(--qv-text-secondary)]">{formatDate(p.date)}</div>
                      <div className={`tabular-nums ${p.balance < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-text-primary)]"}`}>{formatMoney(p.balance)}</div>
                    </div>
                  );
                }}
              />
            ) : null}
            {lo < 0 && hi > 0 ? (
              <ReferenceLine y={0} stroke={palette.alert} strokeDasharray="4 4" label={{ value: "0", position: "left", fill: palette.alert, fontSize: 11 }} />
            ) : null}
            {points.some((p) => p.date === today) ? (
              <ReferenceLine x={today} stroke={palette.refStrong} strokeDasharray="4 4" label={{ value: "Today", position: "insideTopLeft", fill: palette.label, fontSize: 11 }} />
            ) : null}
            {area ? (
              <Area
                type="monotone"
                dataKey="balance"
                stroke={palette.accent}
                fill={palette.accentSoft}
                fillOpacity={0.35}
                strokeWidth={2}
                isAnimationActive={false}
                className={still ? undefined : "projection-reveal"}
              />
            ) : null}
            {marks ? (
              <ReferenceDot
                x={marks.max.date}
                y={marks.max.balance}
                r={4}
                fill={palette.accent}
                stroke={palette.halo}
                label={{ value: formatMoney(marks.max.balance), position: "top", fill: palette.label, fontSize: 11 }}
              />
            ) : null}
            {marks && marks.min !== marks.max ? (
              <ReferenceDot
                x={marks.min.date}
                y={marks.min.balance}
                r={4}
                fill={marks.min.balance < 0 ? palette.neg : palette.accent}
                stroke={palette.halo}
                label={{ value: formatMoney(marks.min.balance), position: "bottom", fill: marks.min.balance < 0 ? palette.neg : palette.label, fontSize: 11 }}
              />
            ) : null}
          </AreaChart>
        ) : null}
      </div>
      <p className="mt-1 text-center text-[11px] text-[var(--qv-text-tertiary)]">Hover any point for the projected balance on that date</p>
    </div>
  );
}
