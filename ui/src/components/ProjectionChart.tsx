// The balance projection of one account: an area over the days ahead, the zero line when the
// balance crosses it, today's line and the highest and lowest balances marked. It is drawn as
// one SVG of our own: the chart library's first draw of it (its store, its selectors and the
// layers it registers) cost the dashboard more than all its other panels together.
import { area as areaShape, curveMonotoneX, line as lineShape } from "d3-shape";
import { useState, type KeyboardEvent, type PointerEvent } from "react";
import { useBoxWidth } from "./useBoxWidth";
import { useRevealedSeries } from "./chartReveal";
import { AXIS_LABEL_PX, dateTicks } from "../lib/chartText";
import { formatDate, formatMoney, todayIso } from "../lib/format";
import { usePrefersReducedMotion } from "../lib/motion";
import { useChartPalette } from "../lib/theme";
import type { ProjectionPoint } from "../types/commands";
import { extremes, nearestIndex, tickText, yRange, yTicks } from "./projection";

export interface ProjectionChartProps {
  points: readonly ProjectionPoint[];
  height?: number;
}

const MARGIN = { top: 20, right: 16, bottom: 4, left: 4 };
const Y_AXIS_PX = 48;
const X_AXIS_PX = 30;
// A tick's mark, and the room between the mark and its label.
const TICK_PX = 6;
const TICK_GAP_PX = 2;
const MARK_LABEL_PX = 11;
const DOT_R = 4;
// A mark's label sits this far off its line or dot.
const LABEL_OFFSET = 5;
// The day's box keeps this far from the point, and takes about this room.
const TIP_GAP = 10;
const TIP_ROOM = { w: 130, h: 50 };

export function ProjectionChart({ points, height = 260 }: ProjectionChartProps) {
  const [box, width] = useBoxWidth<HTMLDivElement>();
  const still = usePrefersReducedMotion();
  // The axes are fixed by the balances' range, so the area can come a frame after them.
  const area = useRevealedSeries(still || points.length < 2, width !== null);
  return (
    <div data-testid="projection-chart">
      <div ref={box} style={{ width: "100%", height, position: "relative" }}>
        {width !== null ? <Plot points={points} width={width} height={height} area={area} still={still} /> : null}
      </div>
      <p className="mt-1 text-center text-[11px] text-[var(--qv-text-tertiary)]">Hover any point for the projected balance on that date</p>
    </div>
  );
}

interface PlotProps {
  points: readonly ProjectionPoint[];
  width: number;
  height: number;
  area: boolean;
  still: boolean;
}

function Plot({ points, width, height, area, still }: PlotProps) {
  const palette = useChartPalette();
  // The point under the pointer, or the one the arrow keys moved to.
  const [active, setActive] = useState<number | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);

  const x0 = MARGIN.left + Y_AXIS_PX;
  const x1 = Math.max(x0 + 1, width - MARGIN.right);
  const y0 = MARGIN.top;
  const y1 = Math.max(y0 + 1, height - MARGIN.bottom - X_AXIS_PX);
  const n = points.length;
  const balances = points.map((p) => p.balance);
  const [bottom, top] = yRange(balances);
  const xAt = (i: number) => (n > 1 ? x0 + (i * (x1 - x0)) / (n - 1) : (x0 + x1) / 2);
  const yAt = (v: number) => y1 - ((v - bottom) / (top - bottom)) * (y1 - y0);
  const lo = Math.min(0, ...balances);
  const hi = Math.max(0, ...balances);
  const today = todayIso();
  const todayAt = points.findIndex((p) => p.date === today);
  const marks = extremes(points);
  const indexOf = new Map(points.map((p, i) => [p.date, i]));
  const xTicks = dateTicks(
    points.map((p) => p.date),
    width,
    x0,
    MARGIN.right,
  );
  const values = yTicks(bottom, top);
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
  const tick = { fill: palette.tick, fontSize: AXIS_LABEL_PX };
  const mark = (fill: string) => ({ fill, fontSize: MARK_LABEL_PX });

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    if (n === 0 || x < x0 || x > x1 || y < y0 || y > y1) {
      setActive(null);
      setPointer(null);
      return;
    }
    setActive(nearestIndex(x, x0, x1, n));
    setPointer({ x, y });
  };
  // As with the pointer, the arrow keys walk the days: from none, the first (right) or the last
  // (left); Enter hides or shows the day's balance again.
  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    if (n === 0) return;
    if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      const step = e.key === "ArrowRight" ? 1 : -1;
      const next = active === null ? (step > 0 ? 0 : n - 1) : Math.min(n - 1, Math.max(0, active + step));
      setActive(next);
      setPointer(null);
    } else if (e.key === "Enter") {
      setActive((a) => (a === null ? 0 : null));
      setPointer(null);
    }
  };
  const leave = () => {
    setActive(null);
    setPointer(null);
  };

  const shown = active !== null && active < n ? points[active] : null;
  const tipX = pointer?.x ?? (shown ? xAt(active!) : 0);
  const tipY = pointer?.y ?? (shown ? yAt(shown.balance) : 0);

  return (
    <>
      <svg
        width={width}
        height={height}
        tabIndex={0}
        role="application"
        aria-label="Balance projection"
        data-testid="projection-svg"
        onPointerMove={onPointerMove}
        onPointerLeave={leave}
        onKeyDown={onKeyDown}
        onBlur={leave}
        className="block outline-none focus-visible:outline-2 focus-visible:outline-[var(--qv-border-focus)]"
      >
        <g data-testid="projection-grid">
          <rect x={x0} y={y0} width={x1 - x0} height={y1 - y0} fill="none" stroke="none" data-testid="projection-plot" />
          {values.map((v) => (
            <line key={v} x1={x0} x2={x1} y1={yAt(v)} y2={yAt(v)} stroke={palette.grid} strokeDasharray="3 3" />
          ))}
        </g>
        <g>
          <line x1={x0} x2={x1} y1={y1} y2={y1} stroke={palette.grid} />
          {xTicks.values.map((d) => {
            const x = xAt(indexOf.get(d) ?? 0);
            const shift = d === xTicks.values[xTicks.values.length - 1] ? xTicks.lastShift : 0;
            return (
              <g key={d}>
                <line x1={x} x2={x} y1={y1} y2={y1 + TICK_PX} stroke={palette.grid} />
                <text x={x - shift} y={y1 + TICK_PX + TICK_GAP_PX} {...tick} textAnchor="middle" data-testid="projection-x-tick">
                  <tspan x={x - shift} dy="0.71em">
                    {formatDate(d)}
                  </tspan>
                </text>
              </g>
            );
          })}
        </g>
        <g>
          <line x1={x0} x2={x0} y1={y0} y2={y1} stroke={palette.grid} />
          {values.map((v) => (
            <g key={v}>
              <line x1={x0 - TICK_PX} x2={x0} y1={yAt(v)} y2={yAt(v)} stroke={palette.grid} />
              <text x={x0 - TICK_PX - TICK_GAP_PX} y={yAt(v)} {...tick} textAnchor="end" data-testid="projection-y-tick">
                <tspan x={x0 - TICK_PX - TICK_GAP_PX} dy="0.355em">
                  {tickText(v)}
                </tspan>
              </text>
            </g>
          ))}
        </g>
        {lo < 0 && hi > 0 ? (
          <g>
            <line x1={x0} x2={x1} y1={yAt(0)} y2={yAt(0)} stroke={palette.alert} strokeDasharray="4 4" />
            <text x={x0 - LABEL_OFFSET} y={yAt(0)} dy="0.355em" textAnchor="end" {...mark(palette.alert)} data-testid="projection-label">
              0
            </text>
          </g>
        ) : null}
        {todayAt >= 0 ? (
          <g>
            <line x1={xAt(todayAt)} x2={xAt(todayAt)} y1={y0} y2={y1} stroke={palette.refStrong} strokeDasharray="4 4" />
            <text x={xAt(todayAt) + LABEL_OFFSET} y={y0 + LABEL_OFFSET} dy="0.71em" textAnchor="start" {...mark(palette.label)} data-testid="projection-label">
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
            <line x1={xAt(active!)} x2={xAt(active!)} y1={y0} y2={y1} stroke={palette.cursorStroke} />
            <circle cx={xAt(active!)} cy={yAt(shown.balance)} r={DOT_R} fill={palette.accent} stroke={palette.halo} strokeWidth={2} />
          </g>
        ) : null}
        {marks ? (
          <g>
            <circle cx={xAt(indexOf.get(marks.max.date) ?? 0)} cy={yAt(marks.max.balance)} r={DOT_R} fill={palette.accent} stroke={palette.halo} />
            <text x={xAt(indexOf.get(marks.max.date) ?? 0)} y={yAt(marks.max.balance) - DOT_R - LABEL_OFFSET} textAnchor="middle" {...mark(palette.label)} data-testid="projection-label">
              {formatMoney(marks.max.balance)}
            </text>
            {marks.min !== marks.max ? (
              <>
                <circle cx={xAt(indexOf.get(marks.min.date) ?? 0)} cy={yAt(marks.min.balance)} r={DOT_R} fill={marks.min.balance < 0 ? palette.neg : palette.accent} stroke={palette.halo} />
                <text
                  x={xAt(indexOf.get(marks.min.date) ?? 0)}
                  y={yAt(marks.min.balance) + DOT_R + LABEL_OFFSET}
                  dy="0.71em"
                  textAnchor="middle"
                  {...mark(marks.min.balance < 0 ? palette.neg : palette.label)}
                  data-testid="projection-label"
                >
                  {formatMoney(marks.min.balance)}
                </text>
              </>
            ) : null}
          </g>
        ) : null}
      </svg>
      {shown ? (
        <div
          data-testid="projection-tip"
          className="pointer-events-none absolute z-10 rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1 text-[12px] shadow"
          style={{
            left: tipX,
            top: tipY,
            // Below and right of the point, or on the other side where the box would not fit.
            transform: `translate(${tipX + TIP_GAP + TIP_ROOM.w > width ? `calc(-100% - ${TIP_GAP}px)` : `${TIP_GAP}px`}, ${tipY + TIP_GAP + TIP_ROOM.h > height ? `calc(-100% - ${TIP_GAP}px)` : `${TIP_GAP}px`})`,
          }}
        >
          <div className="whitespace-nowrap text-[var(--qv-text-secondary)]">{formatDate(shown.date)}</div>
          <div className={`whitespace-nowrap tabular-nums ${shown.balance < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-text-primary)]"}`}>{formatMoney(shown.balance)}</div>
        </div>
      ) : null}
    </>
  );
}
