// When a chart's revealed series are drawn. A series that is revealed (a clip the browser
// animates from nothing, see "nw-reveal" in the style sheet) shows nothing in the frame it first
// appears in, so the frame that first shows its chart can do without it: the axes, grid and
// marks come a render earlier, without the series' share of that render.
import { useEffect, useState } from "react";

/**
 * True at once when `atOnce`: for a person who asks for less motion (the series are drawn whole,
 * with no reveal) and for a single point (the library marks it with a dot outside the revealed
 * group, in the layer of the chart's own marks). Else false until `drawn` (the chart itself is
 * rendered), then true from the task after the second frame from there, so the frame that first
 * shows the chart is done before the series' render starts.
 */
export function useRevealedSeries(atOnce: boolean, drawn: boolean): boolean {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (atOnce || !drawn || shown) return;
    let timer = 0;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        // A timeout set in a frame's callback runs after that frame is painted.
        timer = window.setTimeout(() => setShown(true));
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [atOnce, drawn, shown]);
  return atOnce || shown;
}
