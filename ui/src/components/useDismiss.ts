// Escape and a press on the backdrop close a modal dialog; only the topmost dialog answers Escape.
import { useEffect, useRef, type MouseEvent, type RefObject } from "react";

/** Whether el is the last open modal dialog on the page: a dialog opened above it takes Escape. */
function isTopDialog(el: HTMLElement): boolean {
  const modals = document.querySelectorAll('[aria-modal="true"]');
  return modals.length === 0 || modals[modals.length - 1] === el;
}

/** Escape anywhere closes the dialog in `box` while it is the topmost one and `enabled` holds. */
export function useEscapeToClose(box: RefObject<HTMLElement | null>, onClose: () => void, enabled = true): void {
  const close = useRef(onClose);
  close.current = onClose;
  const on = useRef(enabled);
  on.current = enabled;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !on.current) return;
      const el = box.current;
      if (el && !isTopDialog(el)) return;
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [box]);
}

/** The backdrop's onMouseDown: a press on the backdrop itself (not inside the dialog) closes it. */
export function backdropPress(onClose: () => void, enabled = true) {
  return (e: MouseEvent) => {
    if (enabled && e.target === e.currentTarget) onClose();
  };
}
