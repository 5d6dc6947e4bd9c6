// Small pieces the import steps share: the line naming the file, and the grey badge.
export function FileLine({ name }: { name: string }) {
  return (
    <p className="text-[13px] text-[var(--qv-text-secondary)]">
      File: <b className="text-[var(--qv-text-primary)]">{name}</b>
    </p>
  );
}

export function Badge({ children }: { children: string }) {
  return <span className="rounded-full bg-[var(--qv-bg-sunken)] px-2 py-0.5 text-[11px] font-medium text-[var(--qv-text-secondary)]">{children}</span>;
}
