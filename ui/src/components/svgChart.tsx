// The parts of the charts drawn as one SVG of our own (the balance projection, net worth over
// time, the dashboard's cash flow): a plot over evenly spread days or months with value axes
// beside it and date labels under it, the grid, and the point under the pointer or the arrow
// keys with its box.
import { useState, type CSSProperties, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { AXIS_LABEL_PX, dateTicks, type ShownTicks } from "../lib/chartText";
import { formatDate } from "../lib/format";
import type { ChartPalette } from "../lib/theme";

// A tick's mark, and the room between the mark and its label.
const TICK_PX = 6;
const TICK_GAP_PX = 2;
/** The date labels' band under the plot. */
const X_AXIS_PX = 30;
/** A mark's label sits this far off its line or dot. */
export const LABEL_OFFSET = 5;
export const MARK_LABEL_PX = 11;
// The day's box keeps this far from the point, and takes about this room.
const TIP_GAP = 10;

export interface Margin {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

/** Where the plot lies in a chart `width` × `height` and where a day and a value fall in it. */
export interface Plot {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
  n: number;
  xAt: (i: number) => number;
  yAt: (v: number) => number;
  /** The point under `x` inside the plot; the nearest of the evenly spread ones when absent. */
  indexAt?: (x: number) => number;
}

/** The plot of `n` days over the values `[bottom, top]`, inside `margin` and the axes' room. */
export function plotOf(width: number, height: number, margin: Margin, yAxisPx: number, n: number, [bottom, top]: readonly [number, number]): Plot {
  const x0 = margin.left + yAxisPx;
  const x1 = Math.max(x0 + 1, width - margin.right);
  const y0 = margin.top;
  const y1 = Math.max(y0 + 1, height - margin.bottom - X_AXIS_PX);
  const span = top - bottom || 1;
  return {
    x0,
    x1,
    y0,
    y1,
    n,
    xAt: (i) => (n > 1 ? x0 + (i * (x1 - x0)) / (n - 1) : (x0 + x1) / 2),
    yAt: (v) => y1 - ((v - bottom) / span) * (y1 - y0),
  };
}

/**
 * The plot of `n` months as bands side by side over the values `[bottom, top]`: a month's
 * point is its band's middle, and the pointer anywhere in the band is on it.
 */
export function bandPlotOf(width: number, height: number, margin: Margin, yAxisPx: number, n: number, range: readonly [number, number]): Plot & { band: number } {
  const plot = plotOf(width, height, margin, yAxisPx, n, range);
  const band = (plot.x1 - plot.x0) / Math.max(1, n);
  return {
    ...plot,
    band,
    xAt: (i) => plot.x0 + (i + 0.5) * band,
    indexAt: (x) => Math.min(n - 1, Math.max(0, Math.floor((x - plot.x0) / band))),
  };
}

/** The point nearest to `x` of `n` points spread evenly from `from` to `to`. */
export function nearestIndex(x: number, from: number, to: number, n: number): number {
  if (n <= 1 || to <= from) return 0;
  const i = Math.round(((x - from) / (to - from)) * (n - 1));
  return Math.min(n - 1, Math.max(0, i));
}

/** The dashed lines at the value ticks, and the plot's box (what a pointer test aims at). */
export function GridRows({ plot, values, palette }: { plot: Plot; values: readonly number[]; palette: ChartPalette }) {
  return (
    <g>
      <rect x={plot.x0} y={plot.y0} width={plot.x1 - plot.x0} height={plot.y1 - plot.y0} fill="none" stroke="none" data-testid="chart-plot" />
      {values.map((v) => (
        <line key={v} x1={plot.x0} x2={plot.x1} y1={plot.yAt(v)} y2={plot.yAt(v)} stroke={palette.grid} strokeDasharray="3 3" />
      ))}
    </g>
  );
}

/**
 * The date axis under the plot: the labels that fit at the chart's width, the last moved in
 * (or the `shown` ones), each date written by `format`.
 */
export function DateAxis({
  plot,
  dates,
  width,
  right,
  palette,
  shown,
  format = formatDate,
}: {
  plot: Plot;
  dates: readonly string[];
  width: number;
  right: number;
  palette: ChartPalette;
  shown?: ShownTicks<string>;
  format?: (date: string) => string;
}) {
  const ticks = shown ?? dateTicks(dates, width, plot.x0, right);
  const indexOf = new Map(dates.map((d, i) => [d, i]));
  const last = ticks.values[ticks.values.length - 1];
  return (
    <g>
      <line x1={plot.x0} x2={plot.x1} y1={plot.y1} y2={plot.y1} stroke={palette.grid} />
      {ticks.values.map((d) => {
        const x = plot.xAt(indexOf.get(d) ?? 0);
        const lx = d === last ? x - ticks.lastShift : x;
        return (
          <g key={d}>
            <line x1={x} x2={x} y1={plot.y1} y2={plot.y1 + TICK_PX} stroke={palette.grid} />
            <text x={lx} y={plot.y1 + TICK_PX + TICK_GAP_PX} fill={palette.tick} fontSize={AXIS_LABEL_PX} textAnchor="middle" data-testid="chart-x-tick">
              <tspan x={lx} dy="0.71em">
                {format(d)}
              </tspan>
            </text>
          </g>
        );
      })}
    </g>
  );
}

/** A value axis on the plot's left (or right), a label at each of `values` in `fill`. */
export function ValueAxis({
  plot,
  values,
  format,
  palette,
  side = "left",
  fill = palette.tick,
}: {
  plot: Plot;
  values: readonly number[];
  format: (v: number) => string;
  palette: ChartPalette;
  side?: "left" | "right";
  fill?: string;
}) {
  const x = side === "left" ? plot.x0 : plot.x1;
  const out = side === "left" ? -1 : 1;
  const lx = x + out * (TICK_PX + TICK_GAP_PX);
  return (
    <g>
      <line x1={x} x2={x} y1={plot.y0} y2={plot.y1} stroke={palette.grid} />
      {values.map((v) => (
        <g key={v}>
          <line x1={x + out * TICK_PX} x2={x} y1={plot.yAt(v)} y2={plot.yAt(v)} stroke={palette.grid} />
          <text x={lx} y={plot.yAt(v)} fill={fill} fontSize={AXIS_LABEL_PX} textAnchor={side === "left" ? "end" : "start"} data-testid="chart-y-tick">
            <tspan x={lx} dy="0.355em">
              {format(v)}
            </tspan>
          </text>
        </g>
      ))}
    </g>
  );
}

/**
 * The day a person points at or moves to with the arrow keys (from none, right goes to the first
 * and left to the last; Enter hides or shows it again, or with `onEnter` opens the one shown),
 * with the handlers for the chart's SVG.
 */
export function useChartDay(plot: Plot, onEnter?: (i: number) => void) {
  const [active, setActive] = useState<number | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const clear = () => {
    setActive(null);
    setPointer(null);
  };
  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    if (plot.n === 0 || x < plot.x0 || x > plot.x1 || y < plot.y0 || y > plot.y1) return clear();
    setActive(plot.indexAt ? plot.indexAt(x) : nearestIndex(x, plot.x0, plot.x1, plot.n));
    setPointer({ x, y });
  };
  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    if (plot.n === 0) return;
    if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      const step = e.key === "ArrowRight" ? 1 : -1;
      setActive((a) => (a === null ? (step > 0 ? 0 : plot.n - 1) : Math.min(plot.n - 1, Math.max(0, a + step))));
      setPointer(null);
    } else if (e.key === "Enter") {
      if (onEnter && active !== null && active < plot.n) return onEnter(active);
      setActive((a) => (a === null ? 0 : null));
      setPointer(null);
    }
  };
  const day = active !== null && active < plot.n ? active : null;
  return {
    day,
    pointer,
    svgProps: { tabIndex: 0, role: "application", onPointerMove, onPointerLeave: clear, onKeyDown, onBlur: clear },
  };
}

/** The day's line across the plot. */
export function DayCursor({ plot, day, palette }: { plot: Plot; day: number; palette: ChartPalette }) {
  return <line x1={plot.xAt(day)} x2={plot.xAt(day)} y1={plot.y0} y2={plot.y1} stroke={palette.cursorStroke} pointerEvents="none" />;
}

/**
 * The day's box beside `at` (the pointer, or the point the keys moved to): below and right of
 * it, or on the other side where `room` would not fit in the chart.
 */
export function ChartTip({ at, width, height, room, className, style, children }: { at: { x: number; y: number }; width: number; height: number; room: { w: number; h: number }; className: string; style?: CSSProperties; children: ReactNode }) {
  const dx = at.x + TIP_GAP + room.w > width ? `calc(-100% - ${TIP_GAP}px)` : `${TIP_GAP}px`;
  const dy = at.y + TIP_GAP + room.h > height ? `calc(-100% - ${TIP_GAP}px)` : `${TIP_GAP}px`;
  return (
    <div data-testid="chart-tip" className={`pointer-events-none absolute z-10 ${className}`} style={{ ...style, left: at.x, top: at.y, transform: `translate(${dx}, ${dy})` }}>
      {children}
    </div>
  );
}

/**
 * The day's box of figures: its `title`, then a line each, edged in the colour of `total`'s
 * sign (the figure the others add up to).
 */
export function FiguresTip({ at, width, height, room, total, title, lines }: { at: { x: number; y: number }; width: number; height: number; room: { w: number; h: number }; total: number; title: string; lines: readonly string[] }) {
  return (
    <ChartTip
      at={at}
      width={width}
      height={height}
      room={room}
      className="rounded-[6px] border-l-4 bg-[var(--qv-bg-surface)] px-3 py-2 text-[12px] shadow-md"
      style={{ borderLeftColor: total < 0 ? "var(--qv-amount-negative)" : "var(--qv-amount-positive)" }}
    >
      <div className="whitespace-nowrap font-semibold">{title}</div>
      {lines.map((line) => (
        <div key={line} className="whitespace-nowrap">
          {line}
        </div>
      ))}
    </ChartTip>
  );
}
