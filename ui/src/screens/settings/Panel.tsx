import type { ReactNode } from "react";

export function Panel({ title, children, testId }: { title: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-4">
      <h2 className="mb-3 text-[14px] font-semibold text-[var(--qv-text-primary)]">{title}</h2>
      {children}
    </section>
  );
}

export const fieldClass =
  "rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2.5 py-1.5 text-[13px] text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)]";
export const buttonClass =
  "inline-flex shrink-0 items-center gap-1.5 rounded-[6px] border border-[var(--qv-border-strong)] px-3 py-1.5 text-[13px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)] disabled:cursor-default disabled:opacity-50";
export const primaryClass =
  "inline-flex shrink-0 items-center gap-1.5 rounded-[6px] bg-[var(--qv-accent)] px-3 py-1.5 text-[13px] font-medium text-white hover:bg-[var(--qv-accent-hover)] disabled:cursor-default disabled:opacity-50";
