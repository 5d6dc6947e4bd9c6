// The Calendar tab: one month of occurrences with the projected end-of-day balances, and a
// popover per day with the actions on its occurrences.
import { useQuery } from "@tanstack/react-query";
import { Check, ChevronLeft, ChevronRight, Zap } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { useClickOutside } from "../../components/useClickOutside";
import { Button } from "../../components/ui/button";
import { formatDate, formatMoney } from "../../lib/format";
import type { Account, UpcomingOccurrence } from "../../types/commands";
import { upcomingOptions } from "../../api/occurrences";
import { projectionOptions } from "./api/forecast";
import { parseIso } from "../../lib/dates";
import { calendarProjectionDays, chipState, monthGrid, occurrenceKey, transferLabel, type OccurrenceActions } from "./billsLogic";

export interface CalendarTabProps {
  accountId: number | null;
  allMode: boolean;
  today: string;
  accounts: readonly Account[];
  actions: OccurrenceActions;
}

const WEEKDAY_HEADS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const POPOVER_WIDTH = 320;

const CHIP_CLASS = {
  entered: "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-tertiary)]",
  overdue: "bg-[var(--qv-status-danger-bg)] text-[var(--qv-status-danger)]",
  income: "bg-[var(--qv-status-success-bg)] text-[var(--qv-amount-positive)]",
  bill: "bg-[var(--qv-accent-soft)] text-[var(--qv-text-primary)]",
} as const;

export function CalendarTab({ accountId, allMode, today, accounts, actions }: CalendarTabProps) {
  const now = parseIso(today) ?? new Date();
  const [month, setMonth] = useState({ y: now.getFullYear(), m: now.getMonth() });
  const [open, setOpen] = useState<{ day: string; anchor: HTMLElement } | null>(null);
  const grid = monthGrid(month.y, month.m);
  const enabled = accountId !== null || allMode;
  const occ = useQuery({ ...upcomingOptions(allMode ? null : accountId, grid.start, grid.end), enabled });
  const projDays = !allMode && accountId !== null ? calendarProjectionDays(today, grid.end) : null;
  const proj = useQuery({ ...projectionOptions(accountId ?? 0, projDays ?? 0), enabled: projDays !== null });
  const current = month.y === now.getFullYear() && month.m === now.getMonth();
  const accountName = (id: number | null) => accounts.find((a) => a.id === id)?.name;

  if (!enabled) return <p className="text-[13px] text-[var(--qv-text-secondary)]">Add an account to see your bills calendar.</p>;

  const shown = (occ.data ?? []).filter((o) => !o.isSkipped && !o.isDismissed);
  const byDay = new Map<string, UpcomingOccurrence[]>();
  for (const o of shown) byDay.set(o.date, [...(byDay.get(o.date) ?? []), o]);
  const balances = new Map((proj.data ?? []).map((p) => [p.date, p.balance]));
  const monthPrefix = `${month.y}-${String(month.m + 1).padStart(2, "0")}`;
  const inMonth = shown.some((o) => o.date.startsWith(monthPrefix));
  const title = new Date(month.y, month.m, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" });

  const go = (delta: number) => {
    setOpen(null);
    setMonth((m) => {
      const d = new Date(m.y, m.m + delta, 1);
      return { y: d.getFullYear(), m: d.getMonth() };
    });
  };

  const label = (o: UpcomingOccurrence) => (o.isTransfer ? transferLabel(o.amount, accountName(o.transferToAccountId)) : o.payee);

  return (
    <div data-testid="bills-calendar">
      <div className="mb-2 flex items-center gap-2">
        <IconButton icon={ChevronLeft} label="Previous month" onClick={() => go(-1)} />
        <h2 className="min-w-[10rem] text-center text-[14px] font-semibold" aria-live="polite">
          {title}
        </h2>
        <IconButton icon={ChevronRight} label="Next month" onClick={() => go(1)} />
        <Tooltip content={current ? "Already showing the current month" : null}>
          <Button
            disabled={current}
            onClick={() => {
              setOpen(null);
              setMonth({ y: now.getFullYear(), m: now.getMonth() });
            }}
          >
            Today
          </Button>
        </Tooltip>
        {occ.isPending ? <span className="text-[12px] text-[var(--qv-text-secondary)]">Loading…</span> : null}
      </div>
      {occ.isError ? <p className="mb-2 text-[12px] text-[var(--qv-status-danger)]">Failed to load bills: {String(occ.error)}</p> : null}
      {proj.isError ? <p className="mb-2 text-[12px] text-[var(--qv-status-danger)]">Failed to load projected balances: {String(proj.error)}</p> : null}
      <div className="relative">
        <div role="grid" aria-label={title} className="grid grid-cols-7 overflow-hidden rounded-[8px] border border-[var(--qv-border-subtle)]">
          {WEEKDAY_HEADS.map((h) => (
            <div key={h} role="columnheader" className="border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] px-1 py-1 text-center text-[11px] font-medium text-[var(--qv-text-secondary)]">
              {h}
            </div>
          ))}
          {grid.days.map((day, i) => {
            const d = parseIso(day)!;
            const list = byDay.get(day) ?? [];
            const other = d.getMonth() !== month.m;
            const weekend = i % 7 === 0 || i % 7 === 6;
            const bal = balances.get(day);
            const cell = (
              <div
                role="gridcell"
                data-testid={`day-${day}`}
                tabIndex={list.length > 0 ? 0 : -1}
                aria-label={`${formatDate(day)}${list.length ? `, ${list.length} scheduled` : ""}`}
                onClick={(e) => list.length > 0 && setOpen({ day, anchor: e.currentTarget })}
                onKeyDown={(e) => {
                  if (list.length > 0 && (e.key === "Enter" || e.key === " ")) {
                    e.preventDefault();
                    setOpen({ day, anchor: e.currentTarget });
                  }
                }}
                className={`min-h-[72px] border-b border-r border-[var(--qv-border-subtle)] p-1 text-[11px] ${other ? "bg-[var(--qv-bg-app)]" : weekend ? "bg-[var(--qv-bg-sunken)]" : "bg-[var(--qv-bg-surface)]"} ${list.length ? "cursor-pointer hover:bg-[var(--qv-row-hover)]" : ""}`}
              >
                <div className="flex flex-wrap items-center justify-between gap-x-1">
                  <span className={day === today ? "rounded-full bg-[var(--qv-accent)] px-1.5 font-semibold text-white" : other ? "font-medium text-[var(--qv-text-tertiary)]" : "font-medium"}>{d.getDate()}</span>
                  {bal !== undefined ? <span className={`tabular-nums ${bal < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-text-tertiary)]"}`}>{formatMoney(bal)}</span> : null}
                </div>
                <div className="mt-0.5 space-y-0.5">
                  {list.slice(0, 3).map((o) => {
                    const st = chipState(o, today);
                    const transfer = o.isTransfer && !o.isEntered;
                    const tip = `${label(o)} ${formatMoney(o.amount)}${st === "entered" ? " (entered)" : st === "overdue" ? " (overdue)" : ""}`;
                    return (
                      <div key={occurrenceKey(o)} title={tip} className={`rounded-[3px] px-1 leading-tight ${CHIP_CLASS[st]} ${transfer ? "text-[var(--qv-status-info)]" : ""}`}>
                        <div className="flex min-w-0 items-center gap-0.5">
                          {st === "entered" ? <Check size={10} className="shrink-0" aria-hidden /> : null}
                          {o.autoEnter ? <Zap size={10} className="shrink-0" aria-hidden /> : null}
                          <span className="truncate">{label(o)}</span>
                        </div>
                        <div className="text-right tabular-nums">{formatMoney(o.amount)}</div>
                      </div>
                    );
                  })}
                  {list.length > 3 ? <div className="text-[var(--qv-text-tertiary)]">+{list.length - 3} more</div> : null}
                </div>
              </div>
            );
            return list.length > 0 ? (
              <Tooltip key={day} content="Click for details and actions">
                {cell}
              </Tooltip>
            ) : (
              <div key={day} className="contents">
                {cell}
              </div>
            );
          })}
        </div>
        {!occ.isPending && !occ.isError && !inMonth ? (
          <div className="pointer-events-none absolute inset-0 flex items-center justify-center">
            <p className="rounded-[6px] bg-[var(--qv-bg-surface)] px-3 py-2 text-[13px] text-[var(--qv-text-secondary)] shadow">
              No scheduled bills this month. Set up recurring bills in the Manage Bills tab.
            </p>
          </div>
        ) : null}
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-3 text-[11px] text-[var(--qv-text-secondary)]">
        {(["income", "bill", "overdue", "entered"] as const).map((k) => (
          <span key={k} className="inline-flex items-center gap-1">
            <span className={`inline-block h-2.5 w-2.5 rounded-[2px] ${CHIP_CLASS[k]}`} />
            {k === "income" ? "Income" : k === "bill" ? "Bill" : k === "overdue" ? "Overdue" : "Entered"}
          </span>
        ))}
        <span>{allMode ? "Showing bills for all accounts. Projected balances are per account." : "Balances shown are projected end-of-day."}</span>
      </div>
      {open ? (
        <DayPopover
          day={open.day}
          anchor={open.anchor}
          list={byDay.get(open.day) ?? []}
          allMode={allMode}
          label={label}
          accountName={accountName}
          onClose={() => setOpen(null)}
          actions={actions}
        />
      ) : null}
    </div>
  );
}

interface DayPopoverProps {
  day: string;
  anchor: HTMLElement;
  list: UpcomingOccurrence[];
  allMode: boolean;
  label: (o: UpcomingOccurrence) => string;
  accountName: (id: number | null) => string | undefined;
  onClose: () => void;
  actions: OccurrenceActions;
}

function DayPopover({ day, anchor, list, allMode, accountName, onClose, actions }: DayPopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useClickOutside([ref, { current: anchor }], true, onClose);
  useLayoutEffect(() => {
    const r = anchor.getBoundingClientRect();
    const h = ref.current?.offsetHeight ?? 0;
    const left = Math.max(8, Math.min(r.left, window.innerWidth - POPOVER_WIDTH - 8));
    const below = r.bottom + 4;
    const top = below + h > window.innerHeight ? Math.max(8, r.top - 4 - h) : below;
    setPos({ left, top });
    ref.current?.querySelector<HTMLElement>("button")?.focus();
  }, [anchor]);
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      onClose();
      if (anchor.isConnected) anchor.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [anchor, onClose]);

  const d = parseIso(day);
  const act = (fn: () => void) => () => {
    if (anchor.isConnected) anchor.focus();
    onClose();
    fn();
  };
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={formatDate(day)}
      style={{ left: pos?.left ?? -9999, top: pos?.top ?? 0, width: POPOVER_WIDTH }}
      className="fixed z-[700] rounded-[8px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] p-3 text-[12px] shadow-lg"
    >
      <div className="mb-2">
        <div className="text-[13px] font-semibold">{formatDate(day)}</div>
        <div className="text-[var(--qv-text-secondary)]">{d ? d.toLocaleDateString(undefined, { weekday: "long" }) : ""}</div>
      </div>
      <ul className="space-y-2">
        {list.map((o) => (
          <li key={occurrenceKey(o)} className="border-t border-[var(--qv-border-subtle)] pt-2">
            <div className="flex items-center justify-between gap-2">
              <span className="inline-flex items-center gap-1 font-medium">
                {o.payee}
                {o.autoEnter ? <Zap size={11} aria-label="Entered into the ledger automatically" /> : null}
              </span>
              <span className={`tabular-nums ${o.amount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]"}`}>{formatMoney(o.amount)}</span>
            </div>
            <div className="text-[var(--qv-text-secondary)]">
              {o.isTransfer ? transferLabel(o.amount, accountName(o.transferToAccountId)) : o.categoryName ?? "—"}
              {allMode ? ` · ${accountName(o.accountId) ?? "Unknown account"}` : ""}
            </div>
            {o.isEntered ? (
              <div className="mt-1 text-[var(--qv-text-tertiary)]">Entered</div>
            ) : (
              <div className="mt-1 flex flex-wrap gap-1">
                <Button variant="primary" onClick={act(() => actions.enter(o))}>
                  Enter into ledger
                </Button>
                <Button onClick={act(() => actions.skip(o))}>Skip this one</Button>
                <Button onClick={act(() => actions.edit(o))}>Edit this instance</Button>
              </div>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
