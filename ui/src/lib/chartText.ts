// Texts shared by the charts: axis ticks and month labels.
import { formatDate } from "./format";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "YYYY-MM" (or a longer date) as "Jan '25". */
export function monthTick(period: string): string {
  const m = Number(period.slice(5, 7));
  const name = m >= 1 && m <= 12 ? MONTHS[m - 1] : period.slice(5, 7);
  return `${name} '${period.slice(2, 4)}`;
}

/** "YYYY-MM" as "Jan 25" (a month outside 1 to 12 shows its digits). */
export function monthColumn(period: string): string {
  const m = Number(period.slice(5, 7));
  const name = m >= 1 && m <= 12 ? MONTHS[m - 1] : period.slice(5, 7);
  return `${name} ${period.slice(2, 4)}`;
}

function scaled(abs: number, unit: number, letter: string): string {
  const v = abs / unit;
  return `${abs >= unit * 10 ? Math.round(v) : v.toFixed(1)}${letter}`;
}

/** An axis tick: 0, whole numbers, then 1.5k / 15k and 1.5M / 15M. */
export function compactTick(v: number): string {
  if (v === 0) return "0";
  const abs = Math.abs(v);
  const sign = v < 0 ? "-" : "";
  if (abs >= 1_000_000) return sign + scaled(abs, 1_000_000, "M");
  if (abs >= 1_000) return sign + scaled(abs, 1_000, "k");
  return String(Math.round(v));
}

/**
 * Of a value axis' ticks, those `compactTick` writes apart: under 1,000 it writes whole numbers,
 * so on a narrow range (a few dollars) the ticks between them would repeat a label.
 */
export function compactTicks(ticks: readonly number[]): number[] {
  return ticks.filter((t) => Math.abs(t) >= 1000 || Number.isInteger(t));
}

/**
 * The candidate ticks of a long category axis: about `max` of its values, every k-th counted
 * back from the last (which the axis keeps). Those whose labels would collide are dropped after
 * (see `shownTicks`), so the axis labels about as densely as with every value, but only these
 * few labels are measured. A short axis keeps every value.
 */
export function tickCandidates<T>(values: readonly T[], max = 40): T[] {
  if (values.length <= max) return [...values];
  const step = Math.ceil(values.length / max);
  const out: T[] = [];
  for (let i = values.length - 1; i >= 0; i -= step) out.push(values[i]);
  return out.reverse();
}

/** The x axis' labels that show, and how far the last one moves in to stay inside the plot. */
export interface ShownTicks<T> {
  values: T[];
  /** Pixels the last shown label is drawn to the left of its tick; 0 when it fits. */
  lastShift: number;
}

/**
 * The labels a date axis shows out of `candidates` (values of `all`, in order): from the last,
 * each label that lies wholly inside the chart (0 to `width`) and keeps `minGap` pixels from the
 * one after it; the last is moved in rather than cut at the right edge. The points of `all` sit
 * evenly over the plot, from `from` to `to`. `labelPx(value)` is a label's drawn width (see
 * `labelWidth`), so no label is measured in the page.
 */
export function shownTicks<T>(
  all: readonly T[],
  candidates: readonly T[],
  { from, to, width, minGap, labelPx }: { from: number; to: number; width: number; minGap: number; labelPx: (value: T) => number },
): ShownTicks<T> {
  const index = new Map(all.map((v, i) => [v, i]));
  const step = all.length > 1 ? (to - from) / (all.length - 1) : 0;
  const at = (v: T) => (all.length > 1 ? from + (index.get(v) ?? 0) * step : (from + to) / 2);
  const shown: T[] = [];
  let lastShift = 0;
  let end = width;
  for (let i = candidates.length - 1; i >= 0; i--) {
    const v = candidates[i];
    const last = i === candidates.length - 1;
    let x = at(v);
    let size: number | undefined;
    const sizeOf = () => (size ??= labelPx(v));
    let shift = 0;
    if (last) {
      shift = Math.max(0, x + sizeOf() / 2 - end);
      x -= shift;
    }
    if (x < 0 || x > end) continue;
    if (x - sizeOf() / 2 < 0 || x + sizeOf() / 2 > end) continue;
    end = x - (sizeOf() / 2 + minGap);
    if (last) lastShift = shift;
    shown.push(v);
  }
  return { values: shown.reverse(), lastShift };
}

let measureContext: CanvasRenderingContext2D | null | undefined;
let measureFont = "";

/**
 * The width in pixels of `text` in the page's own font at `fontPx` as the page draws it (times
 * its CSS zoom); read from a canvas, so no layout is forced. 0 where the page has no canvas
 * (jsdom).
 */
export function labelWidth(text: string, fontPx: number): number {
  if (measureContext === undefined) {
    measureContext = typeof document === "undefined" ? null : (document.createElement("canvas").getContext?.("2d") ?? null);
    if (measureContext) measureFont = getComputedStyle(document.body).fontFamily;
  }
  if (!measureContext) return 0;
  measureContext.font = `${fontPx}px ${measureFont}`;
  const zoom = (document.body as HTMLElement & { currentCSSZoom?: number }).currentCSSZoom ?? 1;
  return measureContext.measureText(text).width * zoom;
}

/** Pixels of the charts' axis labels, and the least room between two date labels. */
export const AXIS_LABEL_PX = 11;
const DATE_LABEL_GAP = 48;

/**
 * The date labels under a chart `width` px wide whose plot runs from `left` to `width - right`
 * (a y axis counted in its side), one point per date.
 */
export function dateTicks(dates: readonly string[], width: number, left: number, right: number): ShownTicks<string> {
  return shownTicks(dates, tickCandidates(dates), {
    from: left,
    to: width - right,
    width,
    minGap: DATE_LABEL_GAP,
    labelPx: (d) => labelWidth(formatDate(d), AXIS_LABEL_PX),
  });
}

// Whole multiples of `step` from `bottom` to `top`, without the float's drift (0.1 * 3 is
// 0.30000000000000004).
function multiples(bottom: number, top: number, step: number): number[] {
  const out: number[] = [];
  for (let k = Math.ceil(bottom / step - 1e-9); k * step <= top + step * 1e-9; k++) out.push(Number((k * step).toPrecision(12)) || 0);
  return out;
}

// The round steps (1, 2, 2.5 or 5 times a power of ten) near a `span` cut in `count - 1`.
function roundSteps(span: number, count: number): number[] {
  const power = 10 ** Math.floor(Math.log10(span / (count - 1)));
  return [10, 5, 2.5, 2, 1, 0.5].map((m) => m * power);
}

// Of `choices`, the one with nearest to `count` ticks; the fewer on a tie (the larger step).
function nearestCount<T extends { ticks: number[] }>(choices: T[], count: number): T {
  return choices.reduce((best, c) => (Math.abs(c.ticks.length - count) < Math.abs(best.ticks.length - count) ? c : best));
}

/**
 * A value axis' ticks over the fixed range `[bottom, top]`: the multiples of a round step inside
 * it, as near to `count` of them as a step gives, so zero is one whenever the range holds it.
 */
export function roundTicks(bottom: number, top: number, count = 5): number[] {
  const span = top - bottom;
  if (!(span > 0) || !Number.isFinite(span)) return [bottom];
  return nearestCount(roundSteps(span, count).map((step) => ({ ticks: multiples(bottom, top, step) })), count).ticks;
}

/**
 * A value axis over the values from `min` to `max`: the range widened to the round step's
 * multiples around them, and its ticks, as near to `count` as a step gives.
 */
export function roundRange(min: number, max: number, count = 5): { range: [number, number]; ticks: number[] } {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return { range: [0, 1], ticks: [0, 1] };
  if (max <= min) {
    const pad = Math.abs(min) * 0.1 || 1;
    return roundRange(min - pad, max + pad, count);
  }
  const choices = roundSteps(max - min, count).map((step) => {
    const range: [number, number] = [Math.floor(min / step + 1e-9) * step || 0, Math.ceil(max / step - 1e-9) * step || 0];
    return { range, ticks: multiples(range[0], range[1], step) };
  });
  return nearestCount(choices, count);
}
