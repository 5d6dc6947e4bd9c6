import type { ReactNode } from "react";

export function ViewHeader({ title, sub, actions }: { title: ReactNode; sub?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-5 py-3">
      <div className="min-w-0">
        <h1 className="truncate text-[18px] font-semibold text-[var(--qv-text-primary)]">{title}</h1>
        {sub !== undefined && sub !== null && sub !== "" ? (
          <p className="mt-0.5 text-[12px] text-[var(--qv-text-secondary)]">{sub}</p>
        ) : null}
      </div>
      {actions ? <div className="flex flex-wrap items-center gap-2">{actions}</div> : null}
    </header>
  );
}
