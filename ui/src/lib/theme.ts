// The light/dark theme store ("qr-theme") and the chart colours that follow it.
import { readStorage, writeStorage } from "./storage";
import { createStore } from "./store";

export type Theme = "light" | "dark";
const KEY = "qr-theme";

const store = createStore<Theme>("light");

function apply(theme: Theme): void {
  if (theme === store.get()) return;
  store.set(theme);
  const root = document.documentElement;
  if (theme === "dark") root.setAttribute("data-theme", "dark");
  else root.removeAttribute("data-theme");
  store.notify();
}

export function getTheme(): Theme {
  return store.get();
}

export function useTheme(): Theme {
  return store.use();
}

export function applyStoredTheme(): void {
  apply(readStorage(KEY) === "dark" ? "dark" : "light");
}

export function setTheme(theme: Theme): void {
  if (theme === store.get()) return;
  apply(theme);
  writeStorage(KEY, theme === "dark" ? "dark" : null);
}

/** Shows light without touching the stored choice (start, lock and first-run screens). */
export function forceLightTheme(): void {
  if (store.get() === "dark") apply("light");
}

export interface ChartPalette {
  grid: string;
  tick: string;
  tickMuted: string;
  label: string;
  refLine: string;
  refStrong: string;
  halo: string;
  cursorFill: string;
  cursorStroke: string;
  accent: string;
  accentSoft: string;
  pos: string;
  posDeep: string;
  neg: string;
  negDeep: string;
  alert: string;
  ink: string;
}

export const LIGHT_CHART_PALETTE: ChartPalette = {
  grid: "#e2e8f0",
  tick: "#475569",
  tickMuted: "#94a3b8",
  label: "#334155",
  refLine: "#cbd5e1",
  refStrong: "#64748b",
  halo: "#ffffff",
  cursorFill: "rgba(148, 163, 184, 0.15)",
  cursorStroke: "#94a3b8",
  accent: "#2563eb",
  accentSoft: "#93c5fd",
  pos: "#16a34a",
  posDeep: "#15803d",
  neg: "#dc2626",
  negDeep: "#b91c1c",
  alert: "#ef4444",
  ink: "#0f172a",
};

export const DARK_CHART_PALETTE: ChartPalette = {
  grid: "#334155",
  tick: "#cbd5e1",
  tickMuted: "#64748b",
  label: "#e2e8f0",
  refLine: "#475569",
  refStrong: "#94a3b8",
  halo: "#0f172a",
  cursorFill: "rgba(148, 163, 184, 0.12)",
  cursorStroke: "#64748b",
  accent: "#60a5fa",
  accentSoft: "#1e40af",
  pos: "#4ade80",
  posDeep: "#22c55e",
  neg: "#f87171",
  negDeep: "#ef4444",
  alert: "#f87171",
  ink: "#f1f5f9",
};

export function useChartPalette(): ChartPalette {
  return useTheme() === "dark" ? DARK_CHART_PALETTE : LIGHT_CHART_PALETTE;
}

export function resetThemeForTests(): void {
  store.set("light");
  document.documentElement.removeAttribute("data-theme");
}
