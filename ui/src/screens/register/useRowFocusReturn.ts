// Where focus goes once the rows are drawn after an edit, a delete or a bulk change: a row by
// id (scrolled to first when it is not drawn), or the list itself. An editor's close moves
// focus only when it was lost with the editor, not when a press outside put it elsewhere.
import { useEffect, type RefObject } from "react";
import type { Virtualizer, VirtualItem } from "@tanstack/react-virtual";
import type { Transaction } from "./types";

export interface FocusTarget {
  id: number | null;
  ifLost?: boolean;
}

export function useRowFocusReturn(
  listRef: RefObject<HTMLDivElement | null>,
  focusTarget: FocusTarget | null,
  setFocusTarget: (t: FocusTarget | null) => void,
  rows: readonly Transaction[],
  items: readonly VirtualItem[],
  virtualizer: Virtualizer<HTMLDivElement, Element>,
): void {
  useEffect(() => {
    if (!focusTarget) return;
    const list = listRef.current;
    if (!list) return;
    const active = document.activeElement;
    if (focusTarget.ifLost && active && active !== document.body && !list.contains(active)) {
      setFocusTarget(null);
      return;
    }
    if (focusTarget.id === null) {
      list.focus();
      setFocusTarget(null);
      return;
    }
    const el = list.querySelector<HTMLElement>(`[data-testid="register-row"][data-id="${focusTarget.id}"]`);
    if (el) {
      el.focus();
      setFocusTarget(null);
      return;
    }
    const index = rows.findIndex((r) => r.id === focusTarget.id);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
    else {
      list.focus();
      setFocusTarget(null);
    }
  }, [focusTarget, items, rows, virtualizer]);
}
