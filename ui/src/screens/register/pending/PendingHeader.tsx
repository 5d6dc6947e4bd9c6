// The pane's header: the fold toggle, the count of each kind, and the bulk actions with what a
// running one is doing.
import { ChevronDown, ChevronRight, Loader2 } from "lucide-react";
import { Tooltip } from "../../../components/Tooltip";
import { Button } from "../../../components/ui/button";
import { Badge, KIND_TONE } from "./PendingBits";
import { acceptAllTooltip, addAllTooltip, bulkRunningText, KIND_BADGE, type PaneCounts } from "./pendingLogic";
import type { Bulk } from "./usePendingDecisions";

interface PendingHeaderProps {
  /** The rows in the pane. */
  count: number;
  counts: PaneCounts;
  collapsed: boolean;
  onToggle: () => void;
  /** The bulk action running, with the rows it works on, or null. */
  bulkRun: { kind: Bulk; n: number } | null;
  onAsk: (kind: Bulk) => void;
}

export function PendingHeader({ count, counts, collapsed, onToggle, bulkRun, onAsk }: PendingHeaderProps) {
  const bulkBusy = bulkRun !== null;
  const acceptTip = acceptAllTooltip(counts);
  return (
    <div
      className="flex cursor-pointer flex-wrap items-center gap-x-3 gap-y-1 px-3 py-1.5 text-[12px]"
      onClick={onToggle}
      data-testid="pending-header"
    >
      <Tooltip content={collapsed ? "Expand" : "Collapse"}>
        <button
          type="button"
          data-testid="pending-toggle"
          aria-label={collapsed ? "Expand" : "Collapse"}
          aria-expanded={!collapsed}
          onClick={(e) => {
            e.stopPropagation();
            onToggle();
          }}
          className="inline-flex h-5 w-5 items-center justify-center rounded-[3px] text-[var(--qv-text-secondary)] hover:bg-[var(--qv-bg-sunken)]"
        >
          {collapsed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
        </button>
      </Tooltip>
      <span className="font-semibold text-[var(--qv-text-primary)]" data-testid="pending-title">
        Downloaded transactions ({count})
      </span>
      <span className="flex items-center gap-1 text-[var(--qv-text-secondary)]" data-testid="pending-counts">
        {(
          [
            ["match", counts.m],
            ["suggest", counts.s],
            ["new", counts.n],
          ] as const
        )
          .filter(([, n]) => n > 0)
          .map(([kind, n], i) => (
            <span key={kind} className="inline-flex items-center gap-1">
              {i > 0 && <span aria-hidden> · </span>}
              <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
              <span className="tabular-nums">{n}</span>
            </span>
          ))}
      </span>
      <span className="ml-auto flex items-center gap-2" onClick={(e) => e.stopPropagation()}>
        <span role="status" className="inline-flex items-center gap-1 text-[var(--qv-text-secondary)]">
          {bulkRun ? (
            <>
              <Loader2 size={12} className="animate-spin" aria-hidden />
              {bulkRunningText(bulkRun.kind, bulkRun.n)}
            </>
          ) : null}
        </span>
        <Tooltip content={acceptTip}>
          <span className="inline-flex" tabIndex={counts.m === 0 ? 0 : undefined} aria-label={counts.m === 0 ? acceptTip : undefined}>
            <Button onClick={() => onAsk("accept")} disabled={bulkBusy || counts.m === 0} size="sm">
              Accept all matches
            </Button>
          </span>
        </Tooltip>
        {counts.n > 0 && (
          <Tooltip content={addAllTooltip(counts.n)}>
            <Button onClick={() => onAsk("new")} disabled={bulkBusy} size="sm">
              {`Add ${counts.n} as new`}
            </Button>
          </Tooltip>
        )}
      </span>
    </div>
  );
}
