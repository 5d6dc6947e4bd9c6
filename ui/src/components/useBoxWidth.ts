// The width of a chart's box, so the chart is drawn at a known size: read once the box is laid
// out (before the frame is painted) and again whenever it is resized.
import { useCallback, useLayoutEffect, useRef, useState } from "react";

/**
 * A ref for the box and its content width in whole pixels; null until the box is laid out (and
 * in jsdom, which lays nothing out: 0 is never returned).
 */
export function useBoxWidth<E extends HTMLElement>(): [React.RefCallback<E>, number | null] {
  const [width, setWidth] = useState<number | null>(null);
  const box = useRef<E | null>(null);
  const read = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const w = Math.round(el.clientWidth);
    setWidth(w > 0 ? w : null);
  }, []);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback(
    (el: E | null) => {
      observer.current?.disconnect();
      observer.current = null;
      box.current = el;
      if (!el || typeof ResizeObserver === "undefined") return;
      observer.current = new ResizeObserver(read);
      observer.current.observe(el);
    },
    [read],
  );
  useLayoutEffect(read, [read]);
  return [ref, width];
}
