// The balance projection of one account: an area over the days ahead, the zero line when the
// balance crosses it, today's line and the highest and lowest balances marked. It is drawn as
// one SVG of our own: a chart library's first draw of it (its store, its selectors and the
// layers it registers) cost the dashboard more than all its other panels together.
import { area as areaShape, curveMonotoneX, line as lineShape } from "d3-shape";
import { useBoxWidth } from "./useBoxWidth";
import { useRevealedSeries } from "./chartReveal";
import { ChartTip, DateAxis, DayCursor, GridRows, LABEL_OFFSET, MARK_LABEL_PX, plotOf, useChartDay, ValueAxis } from "./svgChart";
import { roundTicks } from "../lib/chartText";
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
const DOT_R = 4;

export function ProjectionChart({ points, height = 260 }: ProjectionChartProps) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  const still = usePrefersReducedMotion();
  // The axes are fixed by the balances' range, so the area can come a frame after them.
  const area = useRevealedSeries(still || points.length < 2, width !== null);
  return (
    <div data-testid="projection-chart">
      <div ref={box} style={{ width: "100%", height, position: "relative" }}>
        {width !== null ? <Chart points={points} width={width} height={height} area={area} still={still} /> : null}
      </div>
      <p className="mt-1 text-center text-[11px] text-[var(--qv-text-tertiary)]">Hover any point for the projected balance on that date</p>
    </div>
  );
}

function Chart({ points, width, height, area, still }: { points: readonly ProjectionPoint[]; width: number; height: number; area: boolean; still: boolean }) {
  const palette = useChartPalette();
  const balances = points.map((p) => p.balance);
  const [bottom, top] = yRange(balances);
  const plot = plotOf(width, height, MARGIN, Y_AXIS_PX, points.length, [bottom, top]);
  const { xAt, yAt } = plot;
  const { day, pointer, svgProps } = useChartDay(plot);
  const values = roundTicks(bottom, top);
  const lo = Math.min(0, ...balances);
  const hi = Math.max(0, ...balances);
  const todayAt = points.findIndex((p) => p.date === todayIso());
  const marks = extremes(points);
  const at = (i: number) => ({ x: xAt(i), y: yAt(points[i].balance) });
  const hiAt = marks ? at(points.indexOf(marks.max)) : null;
  const loAt = marks ? at(points.indexOf(marks.min)) : null;
  // The area fills down to zero, or to the bottom of the range when every balance is above it.
  const base = top < 0 ? top : Math.max(bottom, 0);
  const areaPath = areaShape<ProjectionPoint>()
    .x((_, i) => xAt(i))
    .y0(yAt(base))
    .y1((p) => yAt(p.balance))
    .curve(curveMonotoneX)(points);
  const linePath = lineShape<ProjectionPoint>()
    .x((_, i) => xAt(i))
    .y((p) => yAt(p.balance))
    .curve(curveMonotoneX)(points);
  const label = (fill: string) => ({ fill, fontSize: MARK_LABEL_PX, "data-testid": "projection-label" });
  const shown = day === null ? null : points[day];

  return (
    <>
      <svg width={width} height={height} aria-label="Balance projection" className="block outline-none focus-visible:outline-2 focus-visible:outline-[var(--qv-border-focus)]" {...svgProps}>
        <GridRows plot={plot} values={values} palette={palette} />
        <DateAxis plot={plot} dates={points.map((p) => p.date)} width={width} right={MARGIN.right} palette={palette} />
        <ValueAxis plot={plot} values={values} format={tickText} palette={palette} />
        {lo < 0 && hi > 0 ? (
          <g>
            <line x1={plot.x0} x2={plot.x1} y1={yAt(0)} y2={yAt(0)} stroke={palette.alert} strokeDasharray="4 4" />
            <text x={plot.x0 - LABEL_OFFSET} y={yAt(0)} dy="0.355em" textAnchor="end" {...label(palette.alert)}>
              0
            </text>
          </g>
        ) : null}
        {todayAt >= 0 ? (
          <g>
            <line x1={xAt(todayAt)} x2={xAt(todayAt)} y1={plot.y0} y2={plot.y1} stroke={palette.refStrong} strokeDasharray="4 4" />
            <text x={xAt(todayAt) + LABEL_OFFSET} y={plot.y0 + LABEL_OFFSET} dy="0.71em" textAnchor="start" {...label(palette.label)}>
              Today
            </text>
          </g>
        ) : null}
        {area && areaPath && linePath ? (
          <g className={still ? undefined : "projection-reveal"} data-testid="projection-area">
            <path d={areaPath} fill={palette.accentSoft} fillOpacity={0.35} stroke="none" />
            <path d={linePath} fill="none" stroke={palette.accent} strokeWidth={2} />
          </g>
        ) : null}
        {shown ? (
          <g pointerEvents="none">
            <DayCursor plot={plot} day={day!} palette={palette} />
            <circle cx={xAt(day!)} cy={yAt(shown.balance)} r={DOT_R} fill={palette.accent} stroke={palette.halo} strokeWidth={2} />
          </g>
        ) : null}
        {marks && hiAt && loAt ? (
          <g>
            <circle cx={hiAt.x} cy={hiAt.y} r={DOT_R} fill={palette.accent} stroke={palette.halo} />
            <text x={hiAt.x} y={hiAt.y - DOT_R - LABEL_OFFSET} textAnchor="middle" {...label(palette.label)}>
              {formatMoney(marks.max.balance)}
            </text>
            {marks.min !== marks.max ? (
              <>
                <circle cx={loAt.x} cy={loAt.y} r={DOT_R} fill={marks.min.balance < 0 ? palette.neg : palette.accent} stroke={palette.halo} />
                <text x={loAt.x} y={loAt.y + DOT_R + LABEL_OFFSET} dy="0.71em" textAnchor="middle" {...label(marks.min.balance < 0 ? palette.neg : palette.label)}>
                  {formatMoney(marks.min.balance)}
                </text>
              </>
            ) : null}
          </g>
        ) : null}
      </svg>
      {shown ? (
        <ChartTip
          at={pointer ?? at(day!)}
          width={width}
          height={height}
          room={{ w: 130, h: 50 }}
          className="rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1 text-[12px] shadow"
        >
          <div className="whitespace-nowrap text-[var(--qv-text-secondary)]">{formatDate(shown.date)}</div>
          <div className={`whitespace-nowrap tabular-nums ${shown.balance < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-text-primary)]"}`}>{formatMoney(shown.balance)}</div>
        </ChartTip>
      ) : null}
    </>
  );
}
