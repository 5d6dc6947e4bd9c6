import { useEffect, useRef, type RefObject } from "react";

/** Calls the handler when a press or a focus move lands outside all the given elements. */
export function useClickOutside(
  elements: ReadonlyArray<RefObject<HTMLElement | null>>,
  enabled: boolean,
  handler: (e: Event) => void,
): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  const elementsRef = useRef(elements);
  elementsRef.current = elements;
  useEffect(() => {
    if (!enabled) return;
    const listener = (e: Event) => {
      const target = e.target as Node | null;
      if (!target) return;
      const inside = elementsRef.current.some((r) => r.current && r.current.contains(target));
      if (!inside) handlerRef.current(e);
    };
    document.addEventListener("mousedown", listener, true);
    document.addEventListener("focusin", listener, true);
    return () => {
      document.removeEventListener("mousedown", listener, true);
      document.removeEventListener("focusin", listener, true);
    };
  }, [enabled]);
}
