// A right-click menu drawn in a fixed layer and kept inside the window.
import { Fragment, useEffect, useRef } from "react";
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

  const { left, top } = contextMenuPosition(x, y, items.length, window.innerWidth, window.innerHeight);
  return createPortal(
    <div
      ref={ref}
      role="menu"
      data-testid="context-menu"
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
