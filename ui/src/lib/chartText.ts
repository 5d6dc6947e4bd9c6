// Texts shared by the charts: axis ticks and month labels.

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
 * back from the last (which the axis keeps). The axis still drops candidates whose labels would
 * collide, so it labels about as densely as with every value, but it measures the text of these
 * few rather than of every point (a forced layout each). A short axis keeps every value.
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
