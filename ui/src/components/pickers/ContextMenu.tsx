// A right-click menu drawn in a fixed layer and kept inside the window. From the keyboard: it
// opens with focus on its first item, the arrow keys, Home and End move between items, Tab
// closes it, and focus goes back to where it was when it closes.
import { Fragment, useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { CONTEXT_MENU_WIDTH, contextMenuPosition } from "./placement";

export type ContextMenuItem =
  | { separator: true }
  | { separator?: false; label: string; action: () => void; disabled?: boolean; danger?: boolean };

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly ContextMenuItem[];
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) closeRef.current();
    };
    // Capture phase so that no other Escape handler (an open editor) sees the key.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      closeRef.current();
    };
    document.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);

  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    enabledItems(ref.current)[0]?.focus();
    const menu = ref.current;
    return () => {
      // Only a focus the menu held (or lost with it) goes back; a press elsewhere keeps its own.
      const active = document.activeElement;
      if (opener?.isConnected && (!active || active === document.body || menu?.contains(active))) opener.focus();
    };
  }, []);

  const onMenuKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    const items = enabledItems(ref.current);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    let next: number | null = null;
    if (e.key === "ArrowDown") next = (at + 1) % items.length;
    else if (e.key === "ArrowUp") next = at <= 0 ? items.length - 1 : at - 1;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = items.length - 1;
    else if (e.key === "Tab") {
      e.preventDefault();
      closeRef.current();
      return;
    }
    if (next === null) return;
    e.preventDefault();
    items[next].focus();
  };

  const { left, top } = contextMenuPosition(x, y, items.length, window.innerWidth, window.innerHeight);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid="context-menu"
      onKeyDown={onMenuKey}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      style={{ left, top, minWidth: CONTEXT_MENU_WIDTH }}
      className="fixed z-[1200] rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] py-1 text-[13px] shadow-lg"
    >
      {items.map((item, i) =>
        item.separator ? (
          <div key={`sep${i}`} role="separator" className="my-1 h-px bg-[var(--qv-border-subtle)]" />
        ) : (
          <Fragment key={`${item.label}${i}`}>
            <button
              type="button"
              role="menuitem"
              tabIndex={-1}
              disabled={item.disabled}
              onClick={() => {
                if (item.disabled) return;
                item.action();
                closeRef.current();
              }}
              className={`block w-full px-3 py-1.5 text-left hover:bg-[var(--qv-row-hover)] disabled:cursor-default disabled:opacity-40 disabled:hover:bg-transparent ${
                item.danger ? "text-[var(--qv-status-danger)]" : "text-[var(--qv-text-primary)]"
              }`}
            >
              {item.label}
            </button>
          </Fragment>
        ),
      )}
    </div>,
    document.body,
  );
}

function enabledItems(menu: HTMLElement | null): HTMLButtonElement[] {
  return menu ? [...menu.querySelectorAll<HTMLButtonElement>('[role="menuitem"]:not(:disabled)')] : [];
}
