// Small pieces of the pane and its dialog: the tinted badge, the tone of each row kind and the
// amount colour.
import type { ReactNode } from "react";
import type { PendingKind } from "./pendingLogic";

export type BadgeTone = "success" | "warning" | "neutral";

const TONES: Record<BadgeTone, string> = {
  success: "bg-[var(--qv-status-success-bg)] text-[var(--qv-status-success)]",
  warning: "bg-[var(--qv-status-warning-bg)] text-[var(--qv-status-warning)]",
  neutral: "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)] ring-1 ring-inset ring-[var(--qv-border-subtle)]",
};

export function Badge({ tone, children }: { tone: BadgeTone; children: ReactNode }) {
  return <span className={`inline-flex items-center rounded-full px-1.5 py-px text-[11px] font-medium leading-4 ${TONES[tone]}`}>{children}</span>;
}

export const KIND_TONE: Record<PendingKind, BadgeTone> = { match: "success", suggest: "warning", new: "neutral" };

export const amountClass = (amount: number) => (amount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]");
