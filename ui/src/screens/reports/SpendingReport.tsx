// "Spending by Category": the category tree with shares, expansion, the dashboard's focus and
// the drill-down drawer of one row's transactions.
import { useQuery } from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { X } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { categoryColor } from "../../components/pickers";
import { IconButton } from "../../components/IconButton";
import { DialogFrame } from "../../components/ui/dialog";
import { formatDate, formatMoney } from "../../lib/format";
import { drillQuery, spendingQuery } from "./api/reports";
import { expandKey, failureText, findFocus, plural, share, shareText, treeTotal, type SpendingFocus } from "./reportLogic";
import { Money, NEG, Note, Panel, td, th } from "./widgets";

export interface DrillTarget {
  categoryId: number | null;
  name: string;
  amount: number;
  count: number;
  withChildren: boolean;
}

const PULSE_MS = 3000;

export function SpendingReport({
  from,
  to,
  accountId,
  focus,
  onFocusApplied,
}: {
  from: string;
  to: string;
  accountId: number | null;
  focus?: SpendingFocus["category"];
  onFocusApplied?: () => void;
}) {
  const q = useQuery(spendingQuery(from, to, accountId));
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [drill, setDrill] = useState<DrillTarget | null>(null);
  const [flash, setFlash] = useState<string | null>(null);
  const focusDone = useRef(false);
  const nodes = q.data ?? [];
  const total = treeTotal(nodes);

  useEffect(() => {
    if (focusDone.current || nodes.length === 0 || focus === undefined) return;
    focusDone.current = true;
    onFocusApplied?.();
    const m = findFocus(nodes, focus);
    if (!m) return;
    if (m.kind === "top") {
      if (m.expand) setExpanded((s) => new Set(s).add(m.key));
      setFlash(`top:${m.key}`);
    } else {
      setExpanded((s) => new Set(s).add(m.parentKey));
      setFlash(`child:${m.parentKey}:${m.childIndex}`);
    }
  }, [nodes, focus, onFocusApplied]);

  useEffect(() => {
    if (!flash) return;
    const frame = requestAnimationFrame(() => {
      document.querySelector(`[data-flash="${CSS.escape(flash)}"]`)?.scrollIntoView({ block: "center", behavior: "smooth" });
    });
    const t = setTimeout(() => setFlash(null), PULSE_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(t);
    };
  }, [flash]);

  const allOpen = nodes.length > 0 && nodes.every((n) => expanded.has(expandKey(n)));
  const toggle = (key: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const link = "text-left text-[var(--qv-text-primary)] hover:text-[var(--qv-text-link)] hover:underline";
  let body;
  if (q.isPending) body = <Note>Loading…</Note>;
  else if (q.isError) body = <Note>Failed to load spending: {failureText(q.error)}</Note>;
  else if (nodes.length === 0)
    body = <Note>No spending in the selected date range. Widen the range, or add transactions if this account is new.</Note>;
  else
    body = (
      <div className="overflow-x-auto">
        <table className="w-full border-collapse" data-testid="spending-table">
          <thead>
            <tr>
              <th className={th}>Category</th>
              <th className={`${th} text-right`}>Transactions</th>
              <th className={`${th} text-right`}>Amount</th>
              <th className={`${th} w-[34%]`}>% of Total</th>
            </tr>
          </thead>
          <tbody>
            {nodes.map((n) => {
              const key = expandKey(n);
              const open = expanded.has(key);
              const colour = categoryColor(n.categoryName).bar;
              const pct = share(n.amount, total);
              return (
                <Fragment key={key}>
                  <tr
                    data-testid="spending-row"
                    data-flash={`top:${key}`}
                    className={`border-t border-[var(--qv-border-subtle)] ${flash === `top:${key}` ? "qr-pulse" : ""}`}
                  >
                    <td className={td}>
                      <span className="flex items-center gap-1">
                        {n.children.length > 0 ? (
                          <button
                            type="button"
                            aria-label={open ? "Collapse" : "Expand"}
                            aria-expanded={open}
                            onClick={() => toggle(key)}
                            className="inline-flex h-5 w-5 items-center justify-center rounded-[3px] text-[var(--qv-text-secondary)] hover:bg-[var(--qv-bg-sunken)]"
                          >
                            <span className={`inline-block transition-transform ${open ? "rotate-90" : ""}`}>▸</span>
                          </button>
                        ) : (
                          <span className="inline-block w-5" />
                        )}
                        <button
                          type="button"
                          className={`${link} font-medium`}
                          onClick={() =>
                            setDrill({ categoryId: n.categoryId, name: n.categoryName, amount: n.amount, count: n.txnCount, withChildren: n.children.length > 0 })
                          }
                        >
                          {n.categoryName}
                        </button>
                      </span>
                    </td>
                    <td className={`${td} text-right tabular-nums`}>{n.txnCount}</td>
                    <td className={`${td} text-right`}>
                      <Money value={n.amount} tone="neg" />
                    </td>
                    <td className={td}>
                      <span className="flex items-center gap-2">
                        <span className="h-2 flex-1 overflow-hidden rounded-full bg-[var(--qv-bg-sunken)]">
                          <span className="block h-full rounded-full" style={{ width: `${pct}%`, background: `var(${colour})` }} />
                        </span>
                        <span className="w-12 text-right text-[12px] tabular-nums">{shareText(n.amount, total)}</span>
                      </span>
                    </td>
                  </tr>
                  {open && n.children.length > 0 && n.directAmount > 0 ? (
                    <tr className="text-[var(--qv-text-secondary)]">
                      <td className={`${td} pl-12 italic`}>(directly in {n.categoryName})</td>
                      <td className={`${td} text-right tabular-nums`}>{n.directTxnCount}</td>
                      <td className={`${td} text-right`}>
                        <Money value={n.directAmount} tone="neg" />
                      </td>
                      <td className={td}>
                        <button
                          type="button"
                          className="text-[12px] text-[var(--qv-text-link)] hover:underline"
                          onClick={() =>
                            setDrill({
                              categoryId: n.categoryId,
                              name: `${n.categoryName} (direct only)`,
                              amount: n.directAmount,
                              count: n.directTxnCount,
                              withChildren: false,
                            })
                          }
                        >
                          View →
                        </button>
                      </td>
                    </tr>
                  ) : null}
                  {open
                    ? n.children.map((c, i) => {
                        const f = `child:${key}:${i}`;
                        return (
                          <tr key={`${c.categoryId ?? "null"}-${c.categoryName}`} data-flash={f} data-testid="spending-child" className={flash === f ? "qr-pulse" : ""}>
                            <td className={`${td} pl-12`}>
                              <button
                                type="button"
                                className={link}
                                onClick={() => setDrill({ categoryId: c.categoryId, name: c.categoryName, amount: c.amount, count: c.txnCount, withChildren: false })}
                              >
                                {c.categoryName}
                              </button>
                            </td>
                            <td className={`${td} text-right tabular-nums`}>{c.txnCount}</td>
                            <td className={`${td} text-right`}>
                              <Money value={c.amount} tone="neg" />
                            </td>
                            <td className={td}>
                              <span className="flex items-center gap-2">
                                <span className="h-1 flex-1 overflow-hidden rounded-full bg-[var(--qv-bg-sunken)]">
                                  <span
                                    className="block h-full rounded-full"
                                    style={{ width: `${share(c.amount, total)}%`, background: `var(${colour})`, opacity: 0.7 }}
                                  />
                                </span>
                                <span className="w-12 text-right text-[12px] tabular-nums">{shareText(c.amount, total)}</span>
                              </span>
                            </td>
                          </tr>
                        );
                      })
                    : null}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
    );

  return (
    <>
      <Panel
        testId="spending-report"
        title="Spending by Category"
        right={
          nodes.length > 0 ? (
            <>
              <button
                type="button"
                className="text-[var(--qv-text-link)] hover:underline"
                onClick={() => setExpanded(allOpen ? new Set() : new Set(nodes.map(expandKey)))}
              >
                {allOpen ? "Collapse all" : "Expand all"}
              </button>
              <span>
                Total: <Money value={total} className="font-semibold text-[var(--qv-text-primary)]" tone="none" />
              </span>
            </>
          ) : null
        }
      >
        {body}
      </Panel>
      {drill ? <CategoryDrillDrawer target={drill} from={from} to={to} accountId={accountId} onClose={() => setDrill(null)} /> : null}
    </>
  );
}

const DRILL_ROW = 44;

function CategoryDrillDrawer({
  target,
  from,
  to,
  accountId,
  onClose,
}: {
  target: DrillTarget;
  from: string;
  to: string;
  accountId: number | null;
  onClose: () => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  const q = useQuery(drillQuery(target.categoryId, target.withChildren, from, to, accountId));
  const rows = q.data?.transactions ?? [];
  const sum = rows.reduce((s, r) => s + Math.abs(r.amount), 0);
  const virtualizer = useVirtualizer({ count: rows.length, getScrollElement: () => list.current, estimateSize: () => DRILL_ROW, overscan: 8 });
  const cols = target.withChildren ? "grid-cols-[88px_1fr_1.4fr_1fr_96px]" : "grid-cols-[88px_1fr_1.6fr_96px]";

  let body;
  if (q.isPending) body = <Note>Loading…</Note>;
  else if (q.isError) body = <Note>Failed to load transactions: {failureText(q.error)}</Note>;
  else if (rows.length === 0) body = <Note>No transactions in the selected date range. Widen the range, or import a QIF file to get started.</Note>;
  else
    body = (
      <div role="table" aria-label="Transactions" className="flex min-h-0 flex-1 flex-col">
        <div role="row" className={`grid ${cols} gap-2 bg-[var(--qv-bg-sunken)] px-4 py-1.5 text-[11px] font-semibold uppercase text-[var(--qv-text-secondary)]`}>
          <span role="columnheader">Date</span>
          <span role="columnheader">Account</span>
          <span role="columnheader">Payee / Memo</span>
          {target.withChildren ? <span role="columnheader">Category</span> : null}
          <span role="columnheader" className="text-right">
            Amount
          </span>
        </div>
        <div ref={list} className="min-h-0 flex-1 overflow-y-auto" data-testid="drill-list">
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((v) => {
              const r = rows[v.index];
              return (
                <div
                  key={r.id}
                  role="row"
                  data-testid="drill-row"
                  className={`absolute left-0 right-0 grid ${cols} items-center gap-2 border-b border-[var(--qv-border-subtle)] px-4 text-[13px]`}
                  style={{ top: v.start, height: DRILL_ROW }}
                >
                  <span role="cell">{formatDate(r.date)}</span>
                  <span role="cell" className="truncate">
                    {r.accountName}
                  </span>
                  <span role="cell" className="min-w-0">
                    <span className="block truncate">{r.payee}</span>
                    {r.memo ? <span className="block truncate text-[11px] text-[var(--qv-text-secondary)]">{r.memo}</span> : null}
                  </span>
                  {target.withChildren ? (
                    <span role="cell" className="truncate">
                      {r.categoryName ?? "(Uncategorized)"}
                    </span>
                  ) : null}
                  <span role="cell" className={`text-right tabular-nums ${NEG}`}>
                    {formatMoney(Math.abs(r.amount))}
                  </span>
                </div>
              );
            })}
          </div>
        </div>
      </div>
    );

  return (
    <DialogFrame variant="drawer" label={target.name} onClose={onClose} testId="drill-drawer">
      <div className="flex items-start gap-3 border-b border-[var(--qv-border-subtle)] px-4 py-3">
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-[16px] font-semibold">{target.name}</h2>
          <div className="text-[12px] text-[var(--qv-text-secondary)]">
            {formatDate(from)} → {formatDate(to)}
            {target.withChildren ? " · includes sub-categories" : ""}
          </div>
        </div>
        <div className="text-right">
          <Money value={target.amount} tone="neg" className="text-[15px] font-semibold" />
          <div className="text-[12px] text-[var(--qv-text-secondary)]">{plural(target.count, "txn", "txns")}</div>
        </div>
        <IconButton icon={X} label="Close" onClick={onClose} />
      </div>
      {body}
      <div className="flex items-center justify-between border-t border-[var(--qv-border-subtle)] px-4 py-2 text-[13px]" data-testid="drill-footer">
        <span>
          Sum of shown transactions
          {!q.isPending && !q.isError && Math.abs(sum - target.amount) > 0.01 ? (
            <span className="ml-2 text-[var(--qv-status-warning)]">⚠ doesn't match report row</span>
          ) : null}
        </span>
        <span className="font-semibold tabular-nums">{formatMoney(sum)}</span>
      </div>
    </DialogFrame>
  );
}
