// What a key does in a payee input whose suggestion list may be shown.

export type PayeeKeyAction = { kind: "move"; index: number } | { kind: "pick" } | { kind: "close" } | { kind: "pass" };

/**
 * Arrow keys move (wrapping), Tab and Enter pick the active suggestion unless its payee is what
 * was typed (ignoring case: the key then goes on, so Enter still saves the row), Escape closes.
 * Everything else, and every key while no list is shown, passes to the caller.
 */
export function payeeKeyAction(key: string, shown: boolean, items: readonly { payee: string }[], active: number, typed: string): PayeeKeyAction {
  if (!shown || items.length === 0) return { kind: "pass" };
  const n = items.length;
  if (key === "ArrowDown") return { kind: "move", index: (active + 1) % n };
  if (key === "ArrowUp") return { kind: "move", index: (active - 1 + n) % n };
  if (key === "Tab" || key === "Enter") {
    const s = items[active];
    if (!s || s.payee.toLowerCase() === typed.toLowerCase()) return { kind: "pass" };
    return { kind: "pick" };
  }
  if (key === "Escape") return { kind: "close" };
  return { kind: "pass" };
}
