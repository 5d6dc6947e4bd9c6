// The register's grid: the virtualised rows (the overscan a frame after the first rows), the
// next page asked for near the end, focus given back to a row, the header that follows the list
// sideways with the pinned columns, a focused field scrolled into view, and the navigation's
// transaction and the hovered match scrolled to.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent } from "react";
import { OVERSCAN, PREFETCH_ROWS, PULSE_MS, ROW_HEIGHT_COMPACT, ROW_HEIGHT_GRID } from "./registerLogic";
import { gridLayout, isTightPanel, PINNED } from "./shared";
import type { useRegisterListing } from "./useRegisterListing";
import { useRowFocusReturn, type FocusTarget } from "./useRowFocusReturn";

// The list's last measured widths: a register's first render takes the column widths (tight or
// not) and the header's scrollbar gap they give, so its measure before the first paint finds
// them right and the rows are not styled and laid out twice. The window's width until a first
// list has been measured.
let lastListWidth: number | null = null;
let lastScrollbarW = 0;
// The same for the rows: the list's last measured height, so a register opened again draws the
// rows that fit at once (sized by the window, a third more were drawn, laid out and dropped).
let lastListHeight: number | null = null;

type Listing = ReturnType<typeof useRegisterListing>;

export interface RegisterGridInput {
  listing: Pick<Listing, "rows" | "isInvestment" | "account" | "hasNextPage" | "isFetching" | "fetchNextPage" | "requestNextPage" | "pulseId" | "setPulseId" | "pulsing" | "setPulsing">;
  narrow: boolean;
  focusTarget: FocusTarget | null;
  setFocusTarget: (t: FocusTarget | null) => void;
  /** The ledger row the downloaded row under the pointer would match. */
  hoverMatch: number | null;
}

export function useRegisterGrid({ listing, narrow, focusTarget, setFocusTarget, hoverMatch }: RegisterGridInput) {
  const { rows, isInvestment, hasNextPage, isFetching, fetchNextPage, requestNextPage, pulseId, setPulseId, pulsing, setPulsing } = listing;
  const accountLoaded = listing.account !== undefined;
  const listRef = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  const rowHeight = narrow ? ROW_HEIGHT_COMPACT : ROW_HEIGHT_GRID;
  // A new key function makes the virtualizer rebuild the estimates of every loaded row, so it
  // changes only with the rows and the row height (a switch of layout re-estimates them).
  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const getItemKey = useCallback((i: number) => rows[i]?.id ?? i, [rows, rowHeight]);
  // The first frame with rows draws only the rows in view; the overscan is rendered once that
  // frame is out (the second animation frame: a render asked for in the first would still run
  // before the frame after it). The rows are drawn only once the account is in, so a first page
  // that comes before it does not start the count.
  const [overscan, setOverscan] = useState(0);
  const rowsDrawn = rows.length > 0 && accountLoaded;
  useEffect(() => {
    if (!rowsDrawn) return;
    let id = requestAnimationFrame(() => {
      id = requestAnimationFrame(() => setOverscan(OVERSCAN));
    });
    return () => cancelAnimationFrame(id);
  }, [rowsDrawn]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => listRef.current,
    estimateSize,
    overscan,
    getItemKey,
    // The list mounts in the same render as its first rows when the account and the page
    // arrive together; sized as it last was (by the window the first time) until it is
    // measured, those rows show at once instead of one render later.
    initialRect: { width: 0, height: lastListHeight ?? (typeof window !== "undefined" ? window.innerHeight : 0) },
  });
  const items = virtualizer.getVirtualItems();
  const focusList = useCallback(() => listRef.current?.focus(), []);
  useRowFocusReturn(listRef, focusTarget, setFocusTarget, rows, items, virtualizer);
  const lastIndex = items.length > 0 ? items[items.length - 1].index : -1;
  useEffect(() => {
    if (rows.length > 0 && lastIndex >= rows.length - 1 - OVERSCAN) requestNextPage();
  }, [lastIndex, rows.length, requestNextPage]);

  const [scrollbarW, setScrollbarW] = useState(lastScrollbarW);
  const [listWidth, setListWidth] = useState(() => lastListWidth ?? (typeof window !== "undefined" ? window.innerWidth : 0));
  // What the last render drew with: a size that has not changed sets no state, since even an
  // update to the same value can render the whole register again (the list's first resize
  // observation, a frame after its first rows, did).
  const drawnWith = useRef({ scrollbarW, listWidth });
  drawnWith.current = { scrollbarW, listWidth };
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const measure = () => {
      lastScrollbarW = el.offsetWidth - el.clientWidth;
      lastListWidth = el.clientWidth;
      lastListHeight = el.clientHeight;
      if (lastScrollbarW !== drawnWith.current.scrollbarW) setScrollbarW(lastScrollbarW);
      if (lastListWidth !== drawnWith.current.listWidth) setListWidth(lastListWidth);
    };
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, [narrow, accountLoaded]);
  const layout = gridLayout(isInvestment, isTightPanel(listWidth, isInvestment));
  const template = layout.template;

  // The header follows the list sideways; the pinned columns are shifted back by what is
  // left to scroll, so they stay at the right edge.
  const rootRef = useRef<HTMLDivElement>(null);
  const syncSideways = useCallback(() => {
    const el = listRef.current;
    if (!el) return;
    const left = el.scrollLeft;
    const pin = Math.min(0, left - Math.max(0, el.scrollWidth - el.clientWidth));
    // Only changes are written: a new --qr-pin restyles every row below the root.
    const head = headRef.current;
    const shift = `translateX(${-left}px)`;
    if (head && head.style.transform !== shift) head.style.transform = shift;
    // Unset reads as 0px (the stylesheet's fallback), so a grid that is not scrolled sideways
    // never writes it.
    const root = rootRef.current;
    if (root && (root.style.getPropertyValue("--qr-pin") || "0px") !== `${pin}px`) root.style.setProperty("--qr-pin", `${pin}px`);
  }, []);
  useLayoutEffect(syncSideways, [syncSideways, listWidth, layout.minWidth, narrow, accountLoaded]);

  const onScroll = () => {
    const el = listRef.current;
    if (!el) return;
    requestAnimationFrame(syncSideways);
    if (el.scrollHeight - el.scrollTop - el.clientHeight < PREFETCH_ROWS * rowHeight) requestNextPage();
  };

  // A field that takes focus under the pinned columns, or left of the view, is scrolled into
  // the part of the grid that shows.
  const revealFocused = (e: FocusEvent) => {
    const el = listRef.current;
    const target = e.target as HTMLElement;
    if (narrow || !el || el.scrollWidth <= el.clientWidth || target.closest(`.${PINNED}`)) return;
    // Controls only: a row that takes focus keeps the scroll it has.
    if (!target.matches("input, button, select, textarea, a[href]")) return;
    if (!target.closest('[data-testid="entry-row"], [data-testid="inline-editor"], [data-testid="register-row"], [data-testid="column-header"]')) return;
    const view = el.getBoundingClientRect();
    const box = target.getBoundingClientRect();
    const right = view.left + el.clientWidth - layout.pinnedWidth;
    if (box.right > right) el.scrollLeft += Math.min(box.right - right, box.left - view.left);
    else if (box.left < view.left) {
      el.scrollLeft -= view.left - box.left;
      // Near the start, show the start (the select column too).
      if (el.scrollLeft < 48) el.scrollLeft = 0;
    }
    syncSideways();
  };

  // The navigation's transaction: page until it is loaded, centre it, pulse for 3 s.
  useEffect(() => {
    if (pulseId === null || pulsing) return;
    const index = rows.findIndex((r) => r.id === pulseId);
    if (index < 0) {
      if (hasNextPage && !isFetching) void fetchNextPage({ cancelRefetch: false });
      return;
    }
    virtualizer.scrollToIndex(index, { align: "center" });
    setPulsing(true);
  }, [pulseId, pulsing, rows, hasNextPage, isFetching, fetchNextPage, virtualizer]);
  useEffect(() => {
    if (!pulsing) return;
    const t = setTimeout(() => {
      setPulseId(null);
      setPulsing(false);
    }, PULSE_MS);
    return () => clearTimeout(t);
  }, [pulsing]);

  // A highlighted row outside the visible part of the list is scrolled to the centre.
  useEffect(() => {
    if (hoverMatch === null) return;
    const el = listRef.current;
    const index = rows.findIndex((r) => r.id === hoverMatch);
    if (!el || index < 0) return;
    const top = index * rowHeight;
    if (top < el.scrollTop || top + rowHeight > el.scrollTop + el.clientHeight) virtualizer.scrollToIndex(index, { align: "center" });
  }, [hoverMatch, rows, rowHeight, virtualizer]);

  return { listRef, headRef, rootRef, virtualizer, items, rowHeight, focusList, scrollbarW, layout, template, onScroll, revealFocused };
}
