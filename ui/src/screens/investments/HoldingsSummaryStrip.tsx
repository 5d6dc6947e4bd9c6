// Four tiles over an investment account's holdings: value, cost basis, unrealized gain and
// the number of open positions.
import { useQuery } from "@tanstack/react-query";
import { formatMoney } from "../../lib/format";
import type { Holding } from "../../types/commands";
import { holdingsQueryOptions } from "../../api/holdings";
import { gainClass, isCash, signedMoney } from "./investLogic";

export function holdingsSummary(rows: readonly Holding[]) {
  const tracked = rows.filter((h) => h.costBasis !== null);
  const cost = tracked.reduce((s, h) => s + (h.costBasis ?? 0), 0);
  const gain = tracked.reduce((s, h) => s + h.marketValue, 0) - cost;
  return {
    marketValue: rows.reduce((s, h) => s + h.marketValue, 0),
    costBasis: tracked.length > 0 ? cost : null,
    gain: tracked.length > 0 ? gain : null,
    gainPct: tracked.length > 0 && cost > 0.005 ? (gain / cost) * 100 : null,
    positions: rows.filter((h) => !isCash(h) && Math.abs(h.shares) >= 1e-9).length,
  };
}

export function HoldingsSummaryStrip({ accountId }: { accountId: number }) {
  const q = useQuery(holdingsQueryOptions(accountId));
  if (q.isError) return <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't load holdings summary.</p>;
  const s = holdingsSummary(q.data ?? []);
  const tile = "rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-4 py-2.5";
  const label = "text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]";
  const none = <span className="text-[var(--qv-text-tertiary)]">—</span>;
  return (
    <div className="grid grid-cols-2 gap-3 lg:grid-cols-4" data-testid="holdings-summary">
      <div className={tile}>
        <div className={label}>Market value</div>
        <div className="text-[16px] font-semibold tabular-nums">{formatMoney(s.marketValue)}</div>
      </div>
      <div className={tile}>
        <div className={label}>Cost basis</div>
        <div className="text-[16px] font-semibold tabular-nums">{s.costBasis === null ? none : formatMoney(s.costBasis)}</div>
      </div>
      <div className={tile}>
        <div className={label}>Unrealized gain</div>
        <div className={`text-[16px] font-semibold tabular-nums ${s.gain === null ? "" : gainClass(s.gain)}`}>
          {s.gain === null ? none : signedMoney(s.gain)}
          {s.gainPct !== null ? ` (${s.gainPct >= 0 ? "+" : ""}${s.gainPct.toFixed(1)}%)` : ""}
        </div>
      </div>
      <div className={tile}>
        <div className={label}>Positions</div>
        <div className="text-[16px] font-semibold tabular-nums">{s.positions}</div>
      </div>
    </div>
  );
}
