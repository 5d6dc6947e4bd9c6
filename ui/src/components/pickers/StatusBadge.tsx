// The cleared / uncleared mark of a transaction.

export type StatusBadgeSize = "xs" | "sm" | "md";

const PX: Record<StatusBadgeSize, number> = { xs: 12, sm: 14, md: 16 };

export function statusLabel(status: string): string {
  return status === "cleared" ? "Cleared" : "Uncleared";
}

export function StatusBadge({ status, size = "sm" }: { status: string; size?: StatusBadgeSize }) {
  const px = PX[size];
  if (status === "cleared") {
    return (
      <span
        role="img"
        aria-label={statusLabel(status)}
        data-status="cleared"
        style={{
          width: px,
          height: px,
          fontSize: Math.round(px * 0.62),
          color: "var(--qv-status-success)",
          background: "var(--qv-status-success-bg)",
          border: "1px solid var(--qv-status-success)",
        }}
        className="inline-flex shrink-0 items-center justify-center rounded-full font-bold leading-none"
      >
        C
      </span>
    );
  }
  const dot = Math.max(4, Math.round(px * 0.43));
  return (
    <span role="img" aria-label={statusLabel(status)} data-status="uncleared" style={{ width: px, height: px }} className="inline-flex shrink-0 items-center justify-center">
      <span style={{ width: dot, height: dot, background: "var(--qv-status-warning)", opacity: 0.55 }} className="rounded-full" />
    </span>
  );
}
