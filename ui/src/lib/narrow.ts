// The narrow layout of small windows (a small window, or a large text size): compact register
// rows, and the sidebar as a drawer.
import { useEffect, useState } from "react";
import { usePageZoom } from "./zoom";

export const NARROW_QUERY = "(max-width: 767px)";

/** The query for a page zoomed by itself (a browser tab), whose window width is not in its CSS pixels. */
function narrowQuery(pageZoom: number): string {
  return pageZoom === 1 ? NARROW_QUERY : `(max-width: ${767 * pageZoom}px)`;
}

export function useIsNarrow(): boolean {
  const pageZoom = usePageZoom();
  const query = narrowQuery(pageZoom);
  const get = () => typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(query).matches;
  const [narrow, setNarrow] = useState(get);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const mq = window.matchMedia(query);
    const on = () => setNarrow(mq.matches);
    mq.addEventListener("change", on);
    on();
    return () => mq.removeEventListener("change", on);
  }, [query]);
  return narrow;
}
