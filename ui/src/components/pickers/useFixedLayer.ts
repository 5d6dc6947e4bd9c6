// Positions a list drawn in a fixed layer beside its anchor: measured when it opens and again two
// frames later, once the surrounding layout has settled. Nothing is drawn until then.
import { useLayoutEffect, useState, type RefObject } from "react";
import { fixedListPosition } from "./placement";

export type FixedPosition = ReturnType<typeof fixedListPosition>;

export function useFixedLayer(anchor: RefObject<HTMLElement | null>, open: boolean, enabled: boolean, minWidth?: number): FixedPosition | null {
  const [pos, setPos] = useState<FixedPosition | null>(null);
  useLayoutEffect(() => {
    if (!open || !enabled) {
      setPos(null);
      return;
    }
    const measure = () => {
      const el = anchor.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      setPos(fixedListPosition({ left: r.left, top: r.top, bottom: r.bottom, width: r.width }, window.innerHeight, minWidth));
    };
    measure();
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(measure);
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [anchor, open, enabled, minWidth]);
  return pos;
}

/** Runs fn after n animation frames; returns a cancel function. */
export function afterFrames(n: number, fn: () => void): () => void {
  let id = 0;
  let cancelled = false;
  const step = (left: number) => {
    if (cancelled) return;
    if (left <= 0) {
      fn();
      return;
    }
    id = requestAnimationFrame(() => step(left - 1));
  };
  step(n);
  return () => {
    cancelled = true;
    cancelAnimationFrame(id);
  };
}
