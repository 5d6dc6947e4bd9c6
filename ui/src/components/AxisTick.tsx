// An axis tick label drawn as the chart library draws one (a text with one line in a tspan,
// the same classes), without its text component: that one measures every word of a label and
// its box as it mounts, a forced layout each, which a one-line tick never needs.

interface TickArgs {
  x?: number | string;
  y?: number | string;
  payload?: { value?: unknown };
}

/** Where the line sits against the tick's point: under it (a bottom axis) or centred on it (a side axis). */
export type TickPlace = "below" | "beside";

/**
 * A `tick` render function for an x axis at the bottom ("below") or a y axis at the left
 * ("beside"); `shiftOf(value)` moves a label that many pixels to the left of its tick.
 */
export function axisTick<V>(format: (value: V) => string, place: TickPlace, style: { fill: string; fontSize: number }, shiftOf?: (value: V) => number) {
  const anchor = place === "below" ? "middle" : "end";
  const dy = place === "below" ? "0.71em" : "0.355em";
  return function AxisTick({ x, y, payload }: TickArgs) {
    const shift = shiftOf?.(payload?.value as V) ?? 0;
    if (shift !== 0 && x !== undefined) x = Number(x) - shift;
    return (
      <text x={x} y={y} fill={style.fill} fontSize={style.fontSize} stroke="none" textAnchor={anchor} className="recharts-text recharts-cartesian-axis-tick-value">
        <tspan x={x} dy={dy}>
          {format(payload?.value as V)}
        </tspan>
      </text>
    );
  };
}
