// Keeps Tab inside a modal dialog and gives focus back when it closes.
import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button",
  'input:not([type="hidden"])',
  "select",
  "textarea",
  "iframe",
  "audio[controls]",
  "video[controls]",
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]:not([tabindex="-1"])',
].join(",");

export function focusableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    if (el.getAttribute("tabindex") === "-1") return false;
    if (el.closest('[aria-hidden="true"]')) return false;
    if (el.getClientRects().length === 0) return false;
    return getComputedStyle(el).visibility !== "hidden";
  });
}

/** Whether this container is the topmost open modal on the page. */
function isTopmost(container: HTMLElement): boolean {
  const modals = document.querySelectorAll('[aria-modal="true"]');
  if (modals.length <= 1) return true;
  const last = modals[modals.length - 1];
  return last === container || container.contains(last);
}

function topBranch(el: Element): Element {
  let cur: Element = el;
  while (cur.parentElement && cur.parentElement !== document.body) cur = cur.parentElement;
  return cur;
}

const nameOf = (el: HTMLElement): string | null => el.getAttribute("aria-label") ?? (el.textContent?.trim() || null);

/** A control drawn again in place of the one that opened a dialog (the screen behind re-rendered it). */
function sameNamed(tag: string, name: string): HTMLElement | null {
  const found = Array.from(document.querySelectorAll<HTMLElement>(tag)).filter((el) => nameOf(el) === name && !el.closest('[aria-modal="true"]'));
  return found.find((el) => el.getClientRects().length > 0) ?? null;
}

/** The opener's ancestors that can hold focus (a register row, say), nearest first. */
function focusableAncestors(el: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (let n = el.parentElement; n && n !== document.body; n = n.parentElement) if (n.hasAttribute("tabindex")) out.push(n);
  return out;
}

/**
 * Focus back to an opener that left the page while the dialog was open (a row's actions drawn
 * only while the row holds focus): the same-named control drawn again, else the nearest
 * ancestor still on the page, and then the control once that ancestor draws it.
 */
function giveBack(opener: HTMLElement, name: string | null, holders: HTMLElement[]): void {
  const again = name ? sameNamed(opener.tagName, name) : null;
  if (again) {
    again.focus();
    return;
  }
  const holder = holders.find((h) => h.isConnected);
  if (!holder) return;
  holder.focus();
  requestAnimationFrame(() => {
    if (!name || document.activeElement !== holder) return;
    Array.from(holder.querySelectorAll<HTMLElement>(opener.tagName)).find((el) => nameOf(el) === name)?.focus();
  });
}

export interface FocusTrapOptions {
  initialFocus?: RefObject<HTMLElement | null> | HTMLElement | null;
  enabled?: boolean;
  skipInitialFocus?: boolean;
}

export function useFocusTrap(container: RefObject<HTMLElement | null>, options: FocusTrapOptions = {}): void {
  const { enabled = true, skipInitialFocus = false } = options;
  const initialRef = useRef(options.initialFocus);
  initialRef.current = options.initialFocus;
  const returnTo = useRef<HTMLElement | null>(null);
  const returnName = useRef<string | null>(null);
  const returnHolders = useRef<HTMLElement[]>([]);

  useEffect(() => {
    if (!enabled) return;
    const root = container.current;
    const active = document.activeElement as HTMLElement | null;
    if (active && root && !root.contains(active) && active !== document.body) {
      returnTo.current = active;
      returnName.current = nameOf(active);
      returnHolders.current = focusableAncestors(active);
    }

    const frame = requestAnimationFrame(() => {
      const el = container.current;
      if (!el || skipInitialFocus) return;
      const init = initialRef.current;
      const initial = init && "current" in init ? init.current : (init as HTMLElement | null | undefined);
      if (initial && el.contains(initial)) {
        initial.focus();
        return;
      }
      const first = focusableElements(el)[0];
      if (first) {
        first.focus();
        return;
      }
      if (!el.hasAttribute("tabindex")) el.setAttribute("tabindex", "-1");
      el.focus();
    });

    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab") return;
      const el = container.current;
      if (!el || !isTopmost(el)) return;
      const focused = document.activeElement;
      if (focused && !el.contains(focused) && focused !== document.body) {
        if (topBranch(focused) !== topBranch(el)) return;
      }
      const items = focusableElements(el);
      e.preventDefault();
      e.stopPropagation();
      if (items.length === 0) return;
      const idx = items.indexOf(focused as HTMLElement);
      let next: number;
      if (idx < 0) next = e.shiftKey ? items.length - 1 : 0;
      else if (e.shiftKey) next = idx === 0 ? items.length - 1 : idx - 1;
      else next = idx === items.length - 1 ? 0 : idx + 1;
      items[next].focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("keydown", onKey, true);
      const back = returnTo.current;
      if (back && back.isConnected) back.focus();
      else if (back) giveBack(back, returnName.current, returnHolders.current);
    };
  }, [enabled, skipInitialFocus, container]);
}
