// The balance projection chart's scale: its y range, its tick texts and its extreme points.
import type { ProjectionPoint } from "../types/commands";

/** The chart's y range. */
export function yRange(balances: readonly number[]): [number, number] {
  if (balances.length === 0) return [0, 1];
  const min = Math.min(...balances);
  const max = Math.max(...balances);
  const lo = Math.min(0, min);
  const hi = Math.max(0, max);
  const pad = (hi - lo) * 0.02 || 1;
  const top = hi + pad;
  const bottom = min >= 0 ? 0 : min - pad;
  return top <= bottom ? [bottom, bottom + 1] : [bottom, top];
}

const trimZero = (s: string) => s.replace(/\.0$/, "");

/** A y-axis tick: 0, whole numbers, thousands with "k" and millions with "M". */
export function tickText(v: number): string {
  if (v === 0) return "0";
  const sign = v < 0 ? "-" : "";
  const a = Math.abs(v);
  if (a >= 1_000_000) return sign + trimZero((a / 1_000_000).toFixed(a >= 10_000_000 ? 0 : 1)) + "M";
  if (a >= 1_000) return sign + trimZero((a / 1_000).toFixed(a >= 10_000 ? 0 : 1)) + "k";
  return sign + String(Math.round(a));
}

/** The first points holding the largest and the smallest balance. */
export function extremes(points: readonly ProjectionPoint[]): { max: ProjectionPoint; min: ProjectionPoint } | null {
  if (points.length === 0) return null;
  let max = points[0];
  let min = points[0];
  for (const p of points) {
    if (p.balance > max.balance) max = p;
    if (p.balance < min.balance) min = p;
  }
  return { max, min };
}

/**
 * The y axis' ticks over `[bottom, top]`: the multiples of a round step (1, 2, 2.5 or 5 times a
 * power of ten) inside the range, as near to `count` of them as a step gives (the fewer on a
 * tie), so zero is one whenever the range holds it.
 */
export function yTicks(bottom: number, top: number, count = 5): number[] {
  const span = top - bottom;
  if (!(span > 0) || !Number.isFinite(span)) return [bottom];
  const power = 10 ** Math.floor(Math.log10(span / (count - 1)));
  // Whole multiples of the step, without the float's drift (0.1 * 3 = 0.30000000000000004).
  const ticksOf = (step: number) => {
    const out: number[] = [];
    for (let k = Math.ceil(bottom / step - 1e-9); k * step <= top + step * 1e-9; k++) out.push(Number((k * step).toPrecision(12)) || 0);
    return out;
  };
  let best: number[] = [];
  for (const m of [10, 5, 2.5, 2, 1, 0.5]) {
    const ticks = ticksOf(m * power);
    if (best.length === 0 || Math.abs(ticks.length - count) < Math.abs(best.length - count)) best = ticks;
  }
  return best;
}

/** The point nearest to `x` of `n` points spread evenly from `from` to `to`. */
export function nearestIndex(x: number, from: number, to: number, n: number): number {
  if (n <= 1 || to <= from) return 0;
  const i = Math.round(((x - from) / (to - from)) * (n - 1));
  return Math.min(n - 1, Math.max(0, i));
}
