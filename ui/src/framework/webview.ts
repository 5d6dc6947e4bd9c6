import { plugin } from "./core";

export const setZoom = (factor: number) => plugin("webview.set_zoom", { label: "main", factor });
