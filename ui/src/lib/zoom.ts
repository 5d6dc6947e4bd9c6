// The page zoom (text size): remembered under "qr-zoom", applied to the web view, and kept
// in step with the host's "zoom-factor-changed" event (the web view's own zoom keys).
import { inWindowHost } from "../framework/host";
import { readStorage, writeStorage } from "./storage";
import { createStore } from "./store";

export const ZOOM_LEVELS = [0.8, 0.9, 1, 1.1, 1.25, 1.5] as const;
export const ZOOM_LABELS: Record<number, string> = {
  0.8: "Smaller (80%)",
  0.9: "Small (90%)",
  1: "Standard (100%)",
  1.1: "Large (110%)",
  1.25: "Larger (125%)",
  1.5: "Largest (150%)",
};

const KEY = "qr-zoom";
const MIN = 0.25;
const MAX = 5;
const EPS = 0.001;

const store = createStore<number>(1);

const same = (a: number, b: number) => Math.abs(a - b) < EPS;
const inRange = (f: number) => Number.isFinite(f) && f >= MIN && f <= MAX;

export function zoomPreset(factor: number): number | null {
  return ZOOM_LEVELS.find((z) => same(z, factor)) ?? null;
}

export function zoomLabel(factor: number): string {
  const p = zoomPreset(factor);
  if (p !== null) return ZOOM_LABELS[p];
  return `Custom (${Math.round(factor * 100)}%)`;
}

export function readStoredZoom(): number {
  const text = readStorage(KEY);
  if (text === null) return 1;
  const f = Number(text);
  return inRange(f) && text.trim() !== "" ? f : 1;
}

function storeZoom(factor: number): void {
  writeStorage(KEY, same(factor, 1) ? null : String(factor));
}

// In a browser tab there is no web view to zoom: the page zooms its own root instead.
function applyPageZoom(factor: number): void {
  document.documentElement.style.zoom = same(factor, 1) ? "" : String(factor);
}

async function applyToWebView(factor: number): Promise<void> {
  if (!inWindowHost()) {
    applyPageZoom(factor);
    return;
  }
  try {
    const webview = await import("../framework/webview");
    await webview.setZoom(factor);
  } catch {
    // Ignored: the page still shows the chosen size on the next start.
  }
}

/** The zoom the page applies itself (in a browser tab), which the window's width does not show. */
export function usePageZoom(): number {
  const f = store.use();
  return inWindowHost() ? 1 : f;
}

export function getZoom(): number {
  return store.get();
}

export function useZoom(): number {
  return store.use();
}

/** Handles a factor the host reports after the web view's zoom changed. */
export function onZoomFactorChanged(p: unknown): void {
  if (typeof p !== "number" || !inRange(p) || same(p, store.get())) return;
  store.set(p);
  storeZoom(p);
  store.notify();
}

export function setZoomLevel(factor: number): void {
  if (same(factor, store.get())) return;
  store.set(factor);
  void applyToWebView(factor);
  store.notify();
  storeZoom(factor);
}

export async function initZoom(): Promise<void> {
  const f = readStoredZoom();
  if (!same(f, 1)) {
    store.set(f);
    void applyToWebView(f);
    store.notify();
  }
  try {
    const event = await import("../framework/event");
    await event.listen("zoom-factor-changed", onZoomFactorChanged);
  } catch {
    // Without the event the zoom keys go unnoticed; Settings still works.
  }
}

/** Test hook: back to a fresh page's state. */
export function resetZoomForTests(): void {
  store.set(1);
}
