// Where a fixed-layer list or a context menu goes so that it stays inside the window.

export interface Rect {
  left: number;
  top: number;
  bottom: number;
  width: number;
}

const POPUP_MIN_WIDTH = 224;
const GAP = 4;
const ROOM_BELOW = 320;

/** A list under (or, with little room below, above) its anchor, at least 224 px wide. */
export function fixedListPosition(anchor: Rect, windowHeight: number, minWidth = POPUP_MIN_WIDTH): { left: number; top?: number; bottom?: number; width: number } {
  const width = Math.max(anchor.width, minWidth);
  if (windowHeight - anchor.bottom < ROOM_BELOW) return { left: anchor.left, bottom: windowHeight - anchor.top + GAP, width };
  return { left: anchor.left, top: anchor.bottom + GAP, width };
}

export const CONTEXT_MENU_WIDTH = 200;

/** A context menu at (x, y), moved up and left when it would leave the window. */
export function contextMenuPosition(x: number, y: number, itemCount: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  return {
    left: Math.min(x, windowWidth - CONTEXT_MENU_WIDTH - 4),
    top: Math.min(y, windowHeight - (32 * itemCount + 8) - 4),
  };
}
