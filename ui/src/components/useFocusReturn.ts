// Focus back to where the person was once an inline editor, a step or a panel that took it
// closes: the control that opened it when it is still on the page, else the control drawn in
// its place (found after the screen has drawn again), so the next Tab goes on from there
// instead of from the top of the page.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { focusableElements } from "./useFocusTrap";

type Finder = () => HTMLElement | null | undefined;

/** Whether focus has nowhere to be: on the page body, or on an element that left the page. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/** Focuses what `find` answers on the next frame, when focus has been lost meanwhile (or always with `force`). */
export function focusSoon(find: Finder, force = false): void {
  requestAnimationFrame(() => {
    if (!force && !focusIsLost()) return;
    find()?.focus();
  });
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
 * and name inside the same marked part of the screen.
 */
function redrawnAs(el: HTMLElement, testid: string | null): Finder {
  const name = nameOf(el);
  const tag = el.tagName;
  return () => {
    const scope = testid ? document.querySelector(`[data-testid="${CSS.escape(testid)}"]`) : null;
    if (!scope || !name) return null;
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
    redrawn.current = el ? redrawnAs(el, el.closest("[data-testid]")?.getAttribute("data-testid") ?? null) : undefined;
    stand.current = fallback;
  }, []);
  const giveBack = useCallback((fallback?: Finder) => {
    const from = opener.current;
    const again = redrawn.current;
    const other = fallback ?? stand.current;
    opener.current = null;
    redrawn.current = undefined;
    stand.current = undefined;
    focusSoon(() => (from?.isConnected ? from : (again?.() ?? other?.())));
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
