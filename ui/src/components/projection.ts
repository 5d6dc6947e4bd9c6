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
