import { describe, expect, it } from "vitest";
import { roundRange, roundTicks } from "../lib/chartText";
import { bandPlotOf, nearestIndex, plotOf } from "./svgChart";

describe("the SVG charts' scales", () => {
  it("puts a fixed range's ticks on round steps inside it, zero among them", () => {
    const cases: Array<[number, number, number[]]> = [
      [0, 510, [0, 100, 200, 300, 400, 500]],
      [-210, 310, [-200, -100, 0, 100, 200, 300]],
      [0, 2472.5, [0, 500, 1000, 1500, 2000]],
      [-1020, 2470, [-1000, 0, 1000, 2000]],
      [0, 1, [0, 0.25, 0.5, 0.75, 1]],
      [0.1, 0.7, [0.2, 0.4, 0.6]],
      [-51, 1, [-50, -40, -30, -20, -10, 0]],
      [5, 5, [5]],
    ];
    for (const [bottom, top, ticks] of cases) expect(roundTicks(bottom, top), `${bottom}..${top}`).toEqual(ticks);
    for (const t of roundTicks(-1_234_567, 9_876_543)) expect(t % 2_000_000, String(t)).toBe(0);
  });

  it("widens a range of values to round ends, its ticks from end to end", () => {
    const cases: Array<[number, number, [number, number], number[]]> = [
      [-180_000, 640_000, [-250_000, 750_000], [-250_000, 0, 250_000, 500_000, 750_000]],
      [12, 97, [0, 100], [0, 25, 50, 75, 100]],
      [1500, 1500, [1300, 1700], [1300, 1400, 1500, 1600, 1700]],
      [-40, -3, [-40, 0], [-40, -30, -20, -10, 0]],
    ];
    for (const [min, max, range, ticks] of cases) expect(roundRange(min, max), `${min}..${max}`).toEqual({ range, ticks });
    expect(roundRange(Infinity, -Infinity)).toEqual({ range: [0, 1], ticks: [0, 1] });
  });

  it("spreads the days over the plot and finds the one under the pointer", () => {
    const plot = plotOf(300, 200, { top: 20, right: 48, bottom: 16, left: 4 }, 48, 5, [-100, 100]);
    expect([plot.x0, plot.x1, plot.y0, plot.y1]).toEqual([52, 252, 20, 154]);
    expect([0, 2, 4].map(plot.xAt)).toEqual([52, 152, 252]);
    expect([100, 0, -100].map(plot.yAt)).toEqual([20, 87, 154]);
    expect(plotOf(300, 200, { top: 0, right: 0, bottom: 0, left: 0 }, 0, 1, [0, 1]).xAt(0)).toBe(150);
    const cases: Array<[number, number]> = [
      [52, 0],
      [10, 0],
      [101, 1],
      [152, 2],
      [252, 4],
      [900, 4],
    ];
    for (const [x, i] of cases) expect(nearestIndex(x, 52, 252, 5), String(x)).toBe(i);
    expect(nearestIndex(80, 52, 252, 1)).toBe(0);
  });

  it("sets months side by side in bands, the pointer anywhere in one on it", () => {
    const plot = bandPlotOf(300, 200, { top: 0, right: 40, bottom: 0, left: 0 }, 20, 4, [0, 100]);
    expect([plot.x0, plot.x1, plot.band]).toEqual([20, 260, 60]);
    expect([0, 3].map(plot.xAt)).toEqual([50, 230]);
    const cases: Array<[number, number]> = [
      [0, 0],
      [20, 0],
      [79.9, 0],
      [80, 1],
      [259, 3],
      [400, 3],
    ];
    for (const [x, i] of cases) expect(plot.indexAt!(x), String(x)).toBe(i);
  });
});
