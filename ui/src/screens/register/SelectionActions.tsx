// The register header's actions on the selected rows: their count, mark cleared or uncleared,
// delete and clear the selection.
import type { ReactNode } from "react";

export interface SelectionActionsProps {
  count: number;
  busy: boolean;
  onStatus: (status: "cleared" | "uncleared") => void;
  onDelete: () => void;
  onClear: () => void;
}

export function SelectionActions({ count, busy, onStatus, onDelete, onClear }: SelectionActionsProps) {
  return (
    <>
      <span className="text-[12px] text-[var(--qv-text-secondary)]" data-testid="selection-count">
        {count} selected
      </span>
      <HeaderButton disabled={busy} onClick={() => onStatus("cleared")}>
        Mark Cleared
      </HeaderButton>
      <HeaderButton disabled={busy} onClick={() => onStatus("uncleared")}>
        Mark Uncleared
      </HeaderButton>
      <HeaderButton danger onClick={onDelete}>
        Delete
      </HeaderButton>
      <HeaderButton onClick={onClear}>Clear</HeaderButton>
    </>
  );
}

function HeaderButton({ children, onClick, disabled, danger }: { children: ReactNode; onClick: () => void; disabled?: boolean; danger?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={`rounded-[5px] border px-2 py-1 text-[12px] disabled:opacity-50 ${
        danger ? "border-[var(--qv-status-danger)] text-[var(--qv-status-danger)]" : "border-[var(--qv-border-strong)] text-[var(--qv-text-primary)]"
      }`}
    >
      {children}
    </button>
  );
}
