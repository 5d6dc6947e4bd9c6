// The pane's rows drawn in view only, so a first sync of thousands of rows stays quick, and the
// focus handed to the row a decision left in place (scrolled into view first when it is not drawn).
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { PendingImport } from "../../../types/commands";
import { ROW_HEIGHT } from "./PendingRow";

// Of the pane's greatest height, what is never rows: its top border, its header (12px padding
// around a 20px button at least) and the table's 24px column header, which scrolls with the list.
const PANE_CHROME = 2 + 32 + 24;
const OVERSCAN = 6;

// The list's size from its ResizeObserver, whose first report comes with the first frame's
// layout. Read in the commit instead, as the stock observer does, a size unlike `initialRect`
// renders the rows a second time before that frame is painted. Until the report the range comes
// from `initialRect`, the most room the rows can have in the pane, so the first frame misses no row.
function observeListRect(instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: { width: number; height: number }) => void) {
  const el = instance.scrollElement;
  if (!el || typeof ResizeObserver === "undefined") return observeElementRect(instance, cb);
  const ro = new ResizeObserver(() => cb({ width: el.clientWidth, height: el.clientHeight }));
  ro.observe(el);
  return () => ro.disconnect();
}

interface PendingListOptions {
  rows: PendingImport[];
  collapsed: boolean;
  narrow: boolean;
  paneRef: RefObject<HTMLElement | null>;
  /** The row to focus once drawn; set back to null when it has the focus. */
  focusIndex: number | null;
  setFocusIndex: (index: number | null) => void;
}

export function usePendingList({ rows, collapsed, narrow, paneRef, focusIndex, setFocusIndex }: PendingListOptions) {
  const listRef = useRef<HTMLDivElement>(null);
  const estimateSize = useCallback(() => ROW_HEIGHT, []);
  const getItemKey = useCallback((i: number) => rows[i]?.importedId ?? i, [rows]);
  // The first frame draws only the rows in view; the overscan follows a frame later.
  const [overscan, setOverscan] = useState(0);
  useEffect(() => {
    const id = requestAnimationFrame(() => setOverscan(OVERSCAN));
    return () => cancelAnimationFrame(id);
  }, []);
  const [initialRect] = useState(() => ({ width: 0, height: Math.max(ROW_HEIGHT, Math.round(window.innerHeight * (narrow ? 0.5 : 0.4)) - PANE_CHROME) }));
  const virtualizer = useVirtualizer({
    count: collapsed ? 0 : rows.length,
    getScrollElement: () => listRef.current,
    estimateSize,
    getItemKey,
    overscan,
    // Until the list is measured: the rows that fit below the chrome of the pane at its greatest.
    initialRect,
    observeElementRect: observeListRect,
  });
  const items = virtualizer.getVirtualItems();

  useLayoutEffect(() => {
    if (focusIndex === null) return;
    const list = listRef.current;
    const index = Math.min(focusIndex, rows.length - 1);
    if (!list || index < 0) {
      paneRef.current?.querySelector<HTMLElement>('[data-testid="pending-toggle"]')?.focus();
      setFocusIndex(null);
      return;
    }
    const el = list.querySelector<HTMLElement>(`[data-index="${index}"] [data-row-action]`);
    if (el) {
      el.focus();
      setFocusIndex(null);
    } else virtualizer.scrollToIndex(index, { align: "auto" });
  }, [focusIndex, items, rows.length, virtualizer, paneRef, setFocusIndex]);

  return { listRef, virtualizer, items };
}
