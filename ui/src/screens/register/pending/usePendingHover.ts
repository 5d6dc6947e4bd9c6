// The register highlight follows the pointer over the pane, also when rows slide under a resting
// pointer after a decision; it clears when the pane goes.
import { useEffect, useRef, type RefObject } from "react";

export function usePendingHover(paneRef: RefObject<HTMLElement | null>, count: number, onHoverMatch: (localId: number | null) => void) {
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const hoverRef = useRef(onHoverMatch);
  hoverRef.current = onHoverMatch;
  const firstCount = useRef(count);
  useEffect(() => {
    if (firstCount.current === count) return;
    firstCount.current = count;
    const id = requestAnimationFrame(() => {
      const p = pointer.current;
      if (!p) return;
      const el = document.elementFromPoint(p.x, p.y)?.closest<HTMLElement>("[data-pending-row]");
      const local = el && paneRef.current?.contains(el) ? el.dataset.matchLocal : undefined;
      hoverRef.current(local ? Number(local) : null);
    });
    return () => cancelAnimationFrame(id);
  }, [count, paneRef]);
  useEffect(() => () => hoverRef.current(null), []);
  return {
    onPointerMove: (e: { clientX: number; clientY: number }) => (pointer.current = { x: e.clientX, y: e.clientY }),
    onPointerLeave: () => (pointer.current = null),
  };
}
