// The rows of a long table that scrolls with its screen (not in a box of its own): only those in
// view, and a few either side, are drawn; blank rows above and below keep the scroll height.
import { useVirtualizer, type ScrollToOptions, type VirtualItem } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

// The nearest box that scrolls the rows up and down. A box scrolling sideways only (overflow-x)
// computes overflow-y "auto" too, but grows with its rows instead of scrolling them; the blank
// rows make the real one taller than its view from the first frame.
function scrollParentOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if ((overflowY === "auto" || overflowY === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

// Without a scrolling box the window stands in for the view, so the rows at the top of the table are drawn.
const windowRect = () => ({ width: typeof window === "undefined" ? 1280 : window.innerWidth, height: typeof window === "undefined" ? 800 : window.innerHeight });

export interface RowsInView<E extends HTMLElement> {
  /** Goes on the element the rows start in (the tbody). */
  anchor: React.RefObject<E | null>;
  items: VirtualItem[];
  /** Heights of the blank rows above and below the drawn ones. */
  before: number;
  after: number;
  /** Scrolls the box to a row, drawn or not. */
  scrollToIndex: (index: number, options?: ScrollToOptions) => void;
}

export function useRowsInView<E extends HTMLElement>(count: number, rowPx: number, overscan = 8): RowsInView<E> {
  const anchor = useRef<E>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  // The rows wait for the first layout, which finds the box and where they start in it: drawn
  // before, they would be the window's worth, laid out and replaced in the same frame. One blank
  // row of their whole height stands in meanwhile.
  const [placed, setPlaced] = useState(false);
  const view = useRef<{ width: number; height: number } | null>(null);
  const [margin, setMargin] = useState(0);
  // Where the rows start inside the scrolling content; what lies above them can grow or shrink.
  const place = useCallback(() => {
    const el = anchor.current;
    if (!el) return;
    const parent = scroller ?? scrollParentOf(el);
    setPlaced(true);
    if (parent !== scroller) {
      // The box's size as laid out now, so the first rows drawn are those it shows.
      if (parent && !view.current) view.current = { width: parent.clientWidth, height: parent.clientHeight };
      setScroller(parent);
    }
    if (!parent) return;
    const top = Math.round(el.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop);
    setMargin((m) => (Math.abs(m - top) > 1 ? top : m));
  }, [scroller]);
  useLayoutEffect(place);
  useEffect(() => {
    if (!scroller) return;
    const ro = new ResizeObserver(place);
    ro.observe(scroller);
    if (scroller.firstElementChild) ro.observe(scroller.firstElementChild);
    return () => ro.disconnect();
  }, [scroller, place]);
  const v = useVirtualizer({
    count,
    getScrollElement: () => scroller,
    estimateSize: () => rowPx,
    scrollMargin: margin,
    overscan,
    initialRect: view.current ?? windowRect(),
  });
  const scrollToIndex = v.scrollToIndex;
  if (!placed) return { anchor, items: [], before: 0, after: v.getTotalSize(), scrollToIndex };
  // Rows either side of those in view are drawn only where the list meets the view: the range of
  // a list lying wholly below (or above) it is its nearest row, which the overscan would give
  // eight more nobody sees.
  const all = v.getVirtualItems(); // sets the range, offset and size read below
  const top = v.scrollOffset ?? 0;
  const reach = overscan * rowPx;
  const seen = v.range;
  const items = all.filter(
    (item) =>
      (seen !== null && item.index >= seen.startIndex && item.index <= seen.endIndex) ||
      (item.end > top - reach && item.start < top + (v.scrollRect?.height ?? 0) + reach),
  );
  const before = items.length ? items[0].start - margin : 0;
  const after = items.length ? v.getTotalSize() - (items[items.length - 1].end - margin) : 0;
  return { anchor, items, before, after, scrollToIndex };
}
