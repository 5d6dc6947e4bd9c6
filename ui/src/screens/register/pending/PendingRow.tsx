// One downloaded row of the pane: its kind, the bank's date, payee, category and amount, the
// match it would take, and the action its kind calls for.
import { MoreVertical, Pencil } from "lucide-react";
import { memo } from "react";
import { IconButton } from "../../../components/IconButton";
import { Tooltip } from "../../../components/Tooltip";
import { CategoryPicker } from "../../../components/pickers";
import { Button } from "../../../components/ui/button";
import { formatDate, formatMoney } from "../../../lib/format";
import type { Category, PendingImport } from "../../../types/commands";
import { amountClass, Badge, KIND_TONE } from "./PendingBits";
import { acceptTooltip, KIND_BADGE, pendingKind, possibleMatches, scorePercent } from "./pendingLogic";

export const ROW_HEIGHT = 44;
export const COLUMNS = "56px 78px minmax(90px,1.3fr) minmax(100px,1fr) 80px minmax(120px,1.4fr) 118px";

interface PendingRowProps {
  row: PendingImport;
  categories: readonly Category[];
  disabled: boolean;
  onHoverMatch: (localId: number | null) => void;
  onAccept: (row: PendingImport) => void;
  onReview: (row: PendingImport) => void;
  onAddNew: (row: PendingImport) => void;
  onEdit: (row: PendingImport) => void;
  onCategory: (row: PendingImport, id: number | null) => void;
  onMenu: (row: PendingImport, x: number, y: number) => void;
}

export const PendingRow = memo(function PendingRow({ row, categories, disabled, onHoverMatch, onAccept, onReview, onAddNew, onEdit, onCategory, onMenu }: PendingRowProps) {
  const kind = pendingKind(row);
  const match = row.autoMatch;
  return (
    <div
      role="row"
      data-testid="pending-row"
      data-pending-row
      data-kind={kind}
      data-id={row.importedId}
      data-match-local={match ? match.localId : undefined}
      onMouseEnter={() => onHoverMatch(match ? match.localId : null)}
      onMouseLeave={() => onHoverMatch(null)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(row, e.clientX, e.clientY);
      }}
      className="group grid items-center gap-x-2 border-b border-[var(--qv-border-subtle)] px-3 text-[12px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-row-hover)]"
      style={{ gridTemplateColumns: COLUMNS, height: ROW_HEIGHT }}
    >
      <span role="cell">
        <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
      </span>
      <span role="cell" className="tabular-nums" data-testid="pending-date">
        {formatDate(row.date)}
      </span>
      <span role="cell" className="flex min-w-0 items-center gap-1">
        <span className="truncate" title={row.payee} data-testid="pending-payee">
          {row.payee}
        </span>
        <Tooltip content="Edit date / payee / memo">
          <button
            type="button"
            aria-label="Edit date, payee and memo"
            onClick={() => onEdit(row)}
            className="inline-flex h-5 w-5 shrink-0 items-center justify-center rounded-[3px] text-[var(--qv-text-secondary)] opacity-0 hover:bg-[var(--qv-bg-sunken)] focus:opacity-100 group-hover:opacity-100"
          >
            <Pencil size={12} aria-hidden />
          </button>
        </Tooltip>
      </span>
      <span role="cell" className="min-w-0">
        <CategoryPicker className="max-w-full" categories={categories} value={row.categoryId} onChange={(id) => onCategory(row, id)} size="xs" portalFixed ariaLabel="Category" />
      </span>
      <span role="cell" className={`text-right tabular-nums ${amountClass(row.amount)}`} data-testid="pending-amount">
        {formatMoney(row.amount)}
      </span>
      <span role="cell" className="min-w-0 text-[11px]" data-testid="pending-candidate">
        {kind === "match" && match ? (
          <>
            <span className="flex min-w-0 gap-1 text-[12px]">
              <span className="truncate" title={match.localPayee}>
                {match.localPayee}
              </span>
              <span className="shrink-0 text-[var(--qv-text-secondary)]">{scorePercent(match.score)}</span>
            </span>
            <span className="block truncate text-[var(--qv-text-secondary)]">
              {formatDate(match.localDate)}
              {match.localCategoryName ? ` · ${match.localCategoryName}` : ""}
              {" · "}
              <span className={amountClass(match.localAmount)}>{formatMoney(match.localAmount)}</span>
            </span>
          </>
        ) : kind === "suggest" ? (
          <span className="text-[var(--qv-status-warning)]">{possibleMatches(row.allCandidates.length)}</span>
        ) : (
          <span className="text-[var(--qv-text-tertiary)]">No candidate</span>
        )}
      </span>
      <span role="cell" className="flex items-center justify-end gap-1">
        {kind === "match" && match ? (
          <Tooltip content={acceptTooltip(row, match, formatDate)}>
            <Button variant="primary" data-row-action disabled={disabled} onClick={() => onAccept(row)} size="sm">
              Accept
            </Button>
          </Tooltip>
        ) : kind === "suggest" ? (
          <Button data-row-action disabled={disabled} onClick={() => onReview(row)} size="sm">
            Review
          </Button>
        ) : (
          <Button data-row-action disabled={disabled} onClick={() => onAddNew(row)} size="sm">
            Add as new
          </Button>
        )}
        <IconButton
          icon={MoreVertical}
          label="More actions"
          size="sm"
          disabled={disabled}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            onMenu(row, r.right - 4, r.bottom + 2);
          }}
        />
      </span>
    </div>
  );
});
