// A titled card that groups one setting or one kind of record on a tab.
import type { ReactNode } from "react";

export function Panel({ title, children, testId }: { title: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-4">
      <h2 className="mb-3 text-[14px] font-semibold text-[var(--qv-text-primary)]">{title}</h2>
      {children}
    </section>
  );
}
