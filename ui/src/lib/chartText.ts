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

/**
 * For a grid drawn without vertical lines: the grid works out their places from the x axis
 * anyway, measuring every point's label to do it; this gives it none to work out.
 */
export const noGridLines = (): number[] => [];

/** The x axis' labels that show, and how far the last one moves in to stay inside the plot. */
export interface ShownTicks<T> {
  values: T[];
  /** Pixels the last shown label is drawn to the left of its tick; 0 when it fits. */
  lastShift: number;
}

/**
 * The labels a category x axis shows out of `candidates` (values of `all`, in order), as the
 * chart library picks them at its default interval: from the last, each label that lies wholly
 * inside the chart (0 to `width`) and keeps `minGap` pixels from the one after it; the last is
 * moved in rather than cut at the right edge. The points of `all` sit evenly over the plot, from
 * `from` to `to`. `labelPx(value)` is a label's drawn width: the library measures each in the
 * page, a forced layout apiece, which this leaves to the caller (see `labelWidth`).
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
 * The width in pixels of `text` in the page's own font at `fontPx`, as the chart library
 * measures an axis label (a span in the page's body, so times the page's CSS zoom); read from a
 * canvas, so no layout is forced. 0 where the page has no canvas (jsdom).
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

/** For `axisTick`: how far each label of `ticks` moves left of its tick (only the last may). */
export const lastLabelShift =
  <T>({ values, lastShift }: ShownTicks<T>) =>
  (value: T): number =>
    value === values[values.length - 1] ? lastShift : 0;
