// Behaviour the host gives every page: window drag regions and links that open outside.
import { plugin } from "./core";

export const DRAG_REGION_ATTR = "data-quillora-drag-region";

function dragRegion(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const el = target.closest(`[${DRAG_REGION_ATTR}]`);
  if (!el || el.getAttribute(DRAG_REGION_ATTR) === "false") return null;
  // Buttons and other controls inside a region stay clickable.
  if (target.closest("button, a, input, select, textarea, [role=button]")) return null;
  return el;
}

export function installPageScripts(win: Window = window): void {
  win.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !dragRegion(e.target)) return;
    if (e.detail === 2) {
      void plugin("window.internal_toggle_maximize", { label: "main" }).catch(() => undefined);
    } else {
      void plugin("window.start_dragging", { label: "main" }).catch(() => undefined);
    }
  });

  win.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!(a instanceof HTMLAnchorElement)) return;
    const external = a.target === "_blank" || e.ctrlKey || e.shiftKey;
    if (!external) return;
    let url: URL;
    try {
      url = new URL(a.href, win.location.href);
    } catch {
      return;
    }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    e.preventDefault();
    void plugin("opener.open_url", { url: url.href, with: null }).catch(() => undefined);
  });
}
