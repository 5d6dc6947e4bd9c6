// The main window's controls, as the title bar uses them.
import { listen, plugin } from "./core";

const label = "main";

export const minimize = () => plugin("window.minimize", { label });
export const toggleMaximize = () => plugin("window.toggle_maximize", { label });
export const close = () => plugin("window.close", { label });
export const startDragging = () => plugin("window.start_dragging", { label });
export const internalToggleMaximize = () => plugin("window.internal_toggle_maximize", { label });
export async function isMaximized(): Promise<boolean> {
  return (await plugin("window.is_maximized", { label })) === true;
}
export function onResized(cb: () => void): Promise<() => void> {
  return listen("window-resized", () => cb());
}
