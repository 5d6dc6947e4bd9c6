// The open row menu of a list and where it was opened from. A menu opened from a control (a
// row's menu button, or the keyboard) takes the focus on its first entry and gives it back to
// that control when it closes; an entry's action runs with the focus already back there, so a
// dialog it opens returns the focus there too. A menu opened by a right-click leaves the focus
// to the menu itself.
import { useCallback, useState, type KeyboardEvent } from "react";

export interface OpenMenu<T> {
  target: T;
  x: number;
  y: number;
  from: HTMLElement | null;
}

function focusMenuSoon(): void {
  requestAnimationFrame(() => {
    const first = document.querySelector<HTMLElement>('[data-testid="context-menu"] [role="menuitem"]:not([disabled])');
    first?.focus();
  });
}

function restoreFocus(from: HTMLElement | null): void {
  const active = document.activeElement;
  const inMenu = !active || active === document.body || !!active.closest('[data-testid="context-menu"]');
  if (inMenu && from?.isConnected) from.focus();
}

export function useContextMenu<T>() {
  const [menu, setMenu] = useState<OpenMenu<T> | null>(null);
  const open = useCallback((target: T, x: number, y: number, from: HTMLElement | null = null) => {
    setMenu({ target, x, y, from });
    if (from) focusMenuSoon();
  }, []);
  const from = menu?.from ?? null;
  const close = () => {
    restoreFocus(from);
    setMenu(null);
  };
  /** An entry's action, run with the focus back on the control that opened the menu. */
  const action = (run: () => void) => () => {
    if (from?.isConnected) from.focus();
    run();
  };
  return { menu, open, close, action };
}

/** Whether a key opens a row's menu from the keyboard: the context-menu key or Shift+F10. */
export function isMenuKey(e: KeyboardEvent<HTMLElement>): boolean {
  return e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey);
}
