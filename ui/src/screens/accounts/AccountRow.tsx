// An account's row in the account manager's tables: its drag handle, name (opening its
// register), type, institution, balance and actions; and the label that follows a drag.
import { CircleDollarSign, Eye, EyeOff, GripVertical, Landmark, Pencil, Trash2, Zap } from "lucide-react";
import type { DragEvent } from "react";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { accountTypeLabel } from "../../api/account-types";
import { formatMoney, isNegativeAmount } from "../../lib/format";
import type { Account } from "./types";

export function DragHandle() {
  return (
    <Tooltip content="Drag to reorder">
      <span role="img" aria-label="Drag to reorder" tabIndex={-1} className="inline-flex cursor-grab text-[var(--qv-text-tertiary)]">
        <GripVertical size={14} aria-hidden />
      </span>
    </Tooltip>
  );
}

export interface RowProps {
  account: Account;
  muted?: boolean;
  dragging: boolean;
  dropLine: boolean;
  canUpdateBalance: boolean;
  hideBusy: boolean;
  onOpen: () => void;
  onEdit: () => void;
  onBalance: () => void;
  onLoan: () => void;
  onHide: () => void;
  onDelete: () => void;
  onDragStart: (e: DragEvent) => void;
  onDragEnd: () => void;
  onDragOver: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
}

export function AccountRow(p: RowProps) {
  const a = p.account;
  return (
    <tr
      data-testid={`account-row-${a.id}`}
      draggable
      onDragStart={p.onDragStart}
      onDragEnd={p.onDragEnd}
      onDragOver={p.onDragOver}
      onDrop={p.onDrop}
      className={`border-b border-[var(--qv-border-subtle)] last:border-b-0 hover:bg-[var(--qv-row-hover)] ${p.dragging ? "opacity-50" : ""} ${
        p.dropLine ? "shadow-[inset_0_2px_0_var(--qv-accent)]" : ""
      } ${p.muted ? "text-[var(--qv-text-tertiary)]" : ""}`}
    >
      <td className="w-6 pl-2">
        <DragHandle />
      </td>
      <td className="px-2 py-1.5">
        <button type="button" className="text-left font-medium text-[var(--qv-text-link)] hover:underline" onClick={p.onOpen}>
          {a.name}
        </button>
      </td>
      <td className="px-2 py-1.5">
        <span className="inline-flex items-center gap-1">
          {accountTypeLabel(a.accountType)}
          {a.autoAddImports && (
            <Tooltip content="Downloaded transactions are added to the register automatically">
              <span role="img" aria-label="Auto-add" tabIndex={0} className="inline-flex text-[var(--qv-text-tertiary)]">
                <Zap size={12} aria-hidden />
              </span>
            </Tooltip>
          )}
        </span>
      </td>
      <td className="px-2 py-1.5">{a.institution ?? "—"}</td>
      <td className={`px-2 py-1.5 text-right tabular-nums ${isNegativeAmount(a.balanceThroughToday) ? "text-[var(--qv-amount-negative)]" : ""}`}>
        {formatMoney(a.balanceThroughToday)}
      </td>
      <td className="px-2 py-1.5">
        <div className="flex justify-end gap-0.5">
          {p.canUpdateBalance && <IconButton icon={CircleDollarSign} label="Update balance" onClick={p.onBalance} />}
          {a.accountType === "loan" && <IconButton icon={Landmark} label="Loan terms & schedule" onClick={p.onLoan} />}
          <IconButton icon={Pencil} label="Edit account" onClick={p.onEdit} />
          {a.isActive ? (
            <IconButton icon={EyeOff} label="Hide account" disabled={p.hideBusy} onClick={p.onHide} />
          ) : (
            <IconButton icon={Eye} label="Unhide account" disabled={p.hideBusy} onClick={p.onHide} />
          )}
          {a.isActive && <IconButton icon={Trash2} label="Delete account" tone="danger" onClick={p.onDelete} />}
        </div>
      </td>
    </tr>
  );
}

export function DragLabel({ name, x, y }: { name: string; x: number; y: number }) {
  return (
    <div
      aria-hidden
      data-testid="drag-label"
      className="pointer-events-none fixed z-[1300] flex max-w-[24rem] items-center gap-1 truncate whitespace-nowrap rounded-[5px] bg-[var(--qv-bg-surface)] px-2 py-1 text-[12px] text-[var(--qv-text-primary)] shadow-md"
      style={{ left: x + 14, top: y + 12 }}
    >
      <GripVertical size={12} aria-hidden />
      <span className="truncate">{name}</span>
    </div>
  );
}
