// Toast notifications: plain page elements outside the React tree, so they survive navigation.
import { getTheme } from "./theme";

export type ToastKind = "success" | "error" | "info" | "warning";

interface Colours {
  bg: string;
  border: string;
  title: string;
  detail: string;
  icon: string;
}

const LIGHT: Record<ToastKind, Colours> = {
  success: { bg: "#f0fdf4", border: "#86efac", title: "#14532d", detail: "#166534", icon: "#16a34a" },
  error: { bg: "#fef2f2", border: "#fca5a5", title: "#7f1d1d", detail: "#991b1b", icon: "#dc2626" },
  info: { bg: "#eff6ff", border: "#93c5fd", title: "#1e3a8a", detail: "#1e40af", icon: "#2563eb" },
  warning: { bg: "#fffbeb", border: "#fcd34d", title: "#78350f", detail: "#92400e", icon: "#d97706" },
};
const DARK_DETAIL = "#cbd5e1";
const DARK: Record<ToastKind, Colours> = {
  success: { bg: "#052e16", border: "#166534", title: "#bbf7d0", detail: DARK_DETAIL, icon: "#4ade80" },
  error: { bg: "#450a0a", border: "#991b1b", title: "#fecaca", detail: DARK_DETAIL, icon: "#f87171" },
  info: { bg: "#172554", border: "#1e40af", title: "#bfdbfe", detail: DARK_DETAIL, icon: "#60a5fa" },
  warning: { bg: "#451a03", border: "#92400e", title: "#fde68a", detail: DARK_DETAIL, icon: "#fbbf24" },
};

const ICONS: Record<ToastKind, string> = { success: "✓", error: "!", info: "i", warning: "!" };

function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function container(): HTMLElement {
  if (!document.getElementById("toast-style")) {
    const style = document.createElement("style");
    style.id = "toast-style";
    style.textContent =
      "@keyframes toast-in{from{transform:translateX(16px);opacity:0}to{transform:translateX(0);opacity:1}}" +
      "@keyframes toast-out{from{transform:translateX(0);opacity:1}to{transform:translateX(16px);opacity:0}}";
    document.head.appendChild(style);
  }
  let el = document.getElementById("toast-container");
  if (!el || !el.isConnected) {
    el = document.createElement("div");
    el.id = "toast-container";
    Object.assign(el.style, {
      position: "fixed",
      top: "12px",
      right: "12px",
      zIndex: "2147483000",
      display: "flex",
      flexDirection: "column",
      gap: "8px",
      maxWidth: "420px",
      pointerEvents: "none",
    });
    document.body.appendChild(el);
  }
  return el;
}

export function showToast(title: string, detail?: string, kind: ToastKind = "success", duration = 6000): void {
  const dark = getTheme() === "dark";
  const c = (dark ? DARK : LIGHT)[kind];
  const toast = document.createElement("div");
  toast.className = "qr-toast";
  toast.setAttribute("role", kind === "error" ? "alert" : "status");
  toast.dataset.kind = kind;
  Object.assign(toast.style, {
    pointerEvents: "auto",
    display: "flex",
    alignItems: "flex-start",
    gap: "10px",
    padding: "10px 12px",
    borderRadius: "8px",
    border: `1px solid ${c.border}`,
    background: c.bg,
    boxShadow: dark ? "0 8px 24px rgba(0,0,0,0.5)" : "0 4px 12px rgba(15,23,42,0.12)",
    animation: "toast-in 0.2s ease-out",
    fontSize: "13px",
  });
  toast.innerHTML =
    `<span aria-hidden="true" style="color:${c.icon};font-weight:700;line-height:18px">${ICONS[kind]}</span>` +
    `<div style="flex:1;min-width:0">` +
    `<div class="qr-toast-title" style="font-weight:600;color:${c.title}">${escapeHtml(title)}</div>` +
    (detail
      ? `<div class="qr-toast-detail" style="font-size:12px;color:${c.detail};word-break:break-word;overflow-wrap:anywhere">${escapeHtml(detail)}</div>`
      : "") +
    `</div>` +
    `<button type="button" aria-label="Dismiss" style="border:0;background:none;cursor:pointer;color:${c.detail};font-size:16px;line-height:16px">×</button>`;
  let dismissed = false;
  const dismiss = () => {
    if (dismissed) return;
    dismissed = true;
    toast.style.animation = "toast-out 0.15s ease-in forwards";
    const remove = () => toast.remove();
    toast.addEventListener("animationend", remove, { once: true });
    // Environments without animations still remove the toast.
    setTimeout(remove, 200);
  };
  toast.querySelector("button")?.addEventListener("click", dismiss);
  setTimeout(dismiss, duration);
  container().appendChild(toast);
}
