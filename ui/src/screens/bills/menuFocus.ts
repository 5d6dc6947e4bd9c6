// A menu opened from a button takes the focus on its first entry, and gives it back to the
// button when it closes, so the row menus work from the keyboard. An entry's action runs with
// the focus already back on the button, so a dialog it opens returns the focus there too.
export function focusMenuSoon(): void {
  requestAnimationFrame(() => {
    const first = document.querySelector<HTMLElement>('[data-testid="context-menu"] [role="menuitem"]:not([disabled])');
    first?.focus();
  });
}

export function menuAction(from: HTMLElement | null, action: () => void): () => void {
  return () => {
    if (from?.isConnected) from.focus();
    action();
  };
}

export function restoreFocus(from: HTMLElement | null): void {
  const active = document.activeElement;
  const inMenu = !active || active === document.body || !!active.closest('[data-testid="context-menu"]');
  if (inMenu && from?.isConnected) from.focus();
}
