// Focus back to where the person was once an inline editor, a step or a panel that took it
// closes: the control that opened it when it is still on the page, else the control drawn in
// its place (found after the screen has drawn again), so the next Tab goes on from there
// instead of from the top of the page.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { focusableElements } from "./useFocusTrap";

type Finder = () => HTMLElement | null | undefined;

/** Whether focus has nowhere to be: on the page body, or on an element that left the page. */
function focusIsLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

// How long to keep trying: the control can still be disabled by the write that just ended (a
// mutation's end reaches the screen a task after its answer), or the closing part still drawn.
const FOCUS_TRY_MS = 3000;

/**
 * Focuses what `find` answers from the next frame on, trying again each frame until the control
 * takes it, as long as focus is lost (with `fromHere`: or still where it was at the call, on the
 * part that is closing), so a place the person chose meanwhile is never taken from them.
 */
export function focusSoon(find: Finder, fromHere = false): void {
  const start = document.activeElement;
  const until = performance.now() + FOCUS_TRY_MS;
  const attempt = () => {
    if (!focusIsLost() && !(fromHere && document.activeElement === start)) return;
    const el = find();
    el?.focus();
    if (el && document.activeElement === el) return;
    if (performance.now() < until) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

export interface FocusReturn {
  /** Notes the focused control; `fallback` finds its stand-in once it has left the page. */
  remember: (fallback?: Finder) => void;
  /** Gives focus back on the next frame, unless the person has put it somewhere meanwhile. */
  giveBack: (fallback?: Finder) => void;
}

const nameOf = (el: HTMLElement): string => el.getAttribute("aria-label") ?? el.textContent?.trim() ?? "";

/**
 * A control drawn again in place of `el` (a tooltip wraps a button while it is disabled, so
 * the button itself is a new element once it is enabled again): the control of the same kind
 * and name inside the same marked part of the screen (by position, where rows share a mark).
 */
function redrawnAs(el: HTMLElement): Finder {
  const name = nameOf(el);
  const tag = el.tagName;
  const testid = el.closest("[data-testid]")?.getAttribute("data-testid");
  if (!testid || !name) return () => null;
  // Compared as attributes rather than built into a selector: no escaping, and no need for
  // `CSS.escape`, which not every page environment has.
  const marked = () => Array.from(document.querySelectorAll("[data-testid]")).filter((m) => m.getAttribute("data-testid") === testid);
  const at = marked().findIndex((m) => m.contains(el));
  return () => {
    const scope = marked()[at];
    if (!scope) return null;
    return Array.from(scope.querySelectorAll<HTMLElement>(tag)).find((c) => nameOf(c) === name) ?? null;
  };
}

export function useFocusReturn(): FocusReturn {
  const opener = useRef<HTMLElement | null>(null);
  const redrawn = useRef<Finder | undefined>(undefined);
  const stand = useRef<Finder | undefined>(undefined);
  const remember = useCallback((fallback?: Finder) => {
    const active = document.activeElement as HTMLElement | null;
    const el = active && active !== document.body ? active : null;
    opener.current = el;
    redrawn.current = el ? redrawnAs(el) : undefined;
    stand.current = fallback;
  }, []);
  const giveBack = useCallback((fallback?: Finder) => {
    const from = opener.current;
    const again = redrawn.current;
    const other = fallback ?? stand.current;
    opener.current = null;
    redrawn.current = undefined;
    stand.current = undefined;
    // The screen's own stand-in names the exact row; the redrawn look-up goes by kind and name.
    focusSoon(() => (from?.isConnected ? from : (other?.() ?? again?.())), true);
  }, []);
  return { remember, giveBack };
}

/**
 * Keeps focus in a list whose rows can go away under it (a row entered, skipped, deleted or
 * dismissed): when `change` moves and focus has been lost, the control at the same place in
 * the row now at the lost row's position (the next row, or the last one) takes it.
 */
export function useRowFocusKeeper(container: RefObject<HTMLElement | null>, rowSelector: string, change: unknown): void {
  const last = useRef<{ row: number; control: number } | null>(null);
  useEffect(() => {
    const box = container.current;
    if (!box) return;
    const onIn = (e: FocusEvent) => {
      const target = e.target as HTMLElement;
      const row = target.closest<HTMLElement>(rowSelector);
      if (!row || !box.contains(row)) return;
      last.current = { row: Array.from(box.querySelectorAll(rowSelector)).indexOf(row), control: focusableElements(row).indexOf(target) };
    };
    box.addEventListener("focusin", onIn);
    return () => box.removeEventListener("focusin", onIn);
  });
  useEffect(() => {
    const was = last.current;
    if (!was || was.row < 0) return;
    focusSoon(() => {
      const rows = Array.from(container.current?.querySelectorAll<HTMLElement>(rowSelector) ?? []);
      const row = rows[Math.min(was.row, rows.length - 1)];
      if (!row) return null;
      const controls = focusableElements(row);
      return controls[Math.min(Math.max(was.control, 0), controls.length - 1)] ?? null;
    });
  }, [change, container, rowSelector]);
}
